#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The timeline in the real window under a virtual X server, on the real clock, opened paused at
# 27:0 with seed 1:
#   , shows the frame before 27:0's first, by its frame hash in the golden run;
#   ten . and then ten , show that frame again, every pixel;
#   dragging the seek bar to a point and letting go shows that frame: the golden run's frame of
#   that refresh (by hash), every pixel of it on the screen;
#   the sound's level (SDL's disk driver writes what is heard): 9 makes it quieter, m silent,
#   m and 0 loud again;
#   in a second window, --rate 0.5 plays half as much emulated time as wall time;
#   and a window opened at a moment after the part's end says so and exits 1.
# Usage: timeline_test.sh MAZEPART PNG_FRAME GOLDEN_HASHES [KEEP_DIR]. Exit 77 = skipped.
set -euo pipefail

mazepart=${1:?usage: $0 MAZEPART PNG_FRAME GOLDEN_HASHES [KEEP_DIR]}
png_frame=${2:?usage: $0 MAZEPART PNG_FRAME GOLDEN_HASHES [KEEP_DIR]}
golden=${3:?usage: $0 MAZEPART PNG_FRAME GOLDEN_HASHES [KEEP_DIR]}
keep=${4:-}
OPENED=960x720
BAR_Y=705          # the seek bar's track, 960x720 window: its units are 2 pixels
BAR_HIDES=2.4      # seconds after the last key or move
REFRESH_HZ=70.086  # mode 13h

here=$(dirname "$0")
# shellcheck source=xvfb_support.sh
. "$here/xvfb_support.sh"
require Xvfb xdotool xwd convert identify od awk cmp

start_xvfb

# The golden run's hashes of a frame by refresh (the golden file numbers frames from 0).
golden_hashes() { awk -v n=$(($1 - 1)) '$1 == n { print $3, $4 }' "$golden"; }
# F12, then the frame its PNG holds: "PICTURE PALETTE" hashes; the dump in $tmp/NAME.dump.
shot_frame() {
    local before after file
    before=$(ls "$tmp/shots" 2>/dev/null | wc -l)
    keys F12
    for _ in $(seq 50); do
        after=$(ls "$tmp/shots" 2>/dev/null | wc -l)
        [ "$after" -gt "$before" ] && break
        sleep 0.1
    done
    file=$(ls -t "$tmp/shots"/*.png 2>/dev/null | head -1)
    [ -n "$file" ] || fail "F12 wrote no screenshot: $(tail -1 "$tmp/part.log")"
    sleep 0.2
    "$png_frame" "$file" 320 200 "$tmp/$1.dump"
}
# The number of the refresh the title's position has first, in the golden run.
first_refresh_at() { awk -v p="$1" '$2 == p { print $1 + 1; exit }' "$golden"; }

# --- one window, opened paused at 27:0, its sound into a file ---
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/sound.raw" \
    "$mazepart" --seed 1 --scale 3 --at 27:0 --pause-at 27:0 --out "$tmp/shots" \
    >"$tmp/part.log" 2>&1 &
part_pid=$!
id=$(waitfor 'mazepart 27:00 .paused')
at27=$(first_refresh_at 27:00)

# --- , from 27:0: the frame before ---
keys comma
waitfor 'mazepart 26:63 .paused' >/dev/null
before=$(shot_frame before)
[ "$before" = "$(golden_hashes $((at27 - 1)))" ] ||
    fail ", from 27:0 shows $before, not refresh $((at27 - 1))'s $(golden_hashes $((at27 - 1)))"
echo ", from 27:0 shows the frame before it (refresh $((at27 - 1)), by its hash)"

# --- ten . then ten , ---
sleep $BAR_HIDES
screenshot "$id" "$tmp/held.png"
for _ in $(seq 10); do keys period; done
for _ in $(seq 10); do keys comma; done
sleep $BAR_HIDES
screenshot "$id" "$tmp/again.png"
cmp -s <(convert "$tmp/held.png" rgb:-) <(convert "$tmp/again.png" rgb:-) ||
    fail "ten . and ten , do not show the frame held again"
[ "$(shot_frame again)" = "$before" ] || fail "ten . and ten , hold another frame"
echo "ten . and ten , show the frame held again, every pixel"

# --- a scrub: the pointer onto the bar (which shows), press, drag, let go ---
xdotool mousemove --window "$id" 290 $BAR_Y
sleep 0.1
xdotool mousemove --window "$id" 300 $BAR_Y
sleep 0.1
xdotool mousedown 1
for x in 360 420 480 540 600; do
    xdotool mousemove --window "$id" $x $BAR_Y
    sleep 0.05
done
xdotool mouseup 1
sleep 0.3
title=$(xdotool getwindowname "$id")
[[ "$title" =~ mazepart\ ([0-9]+:[0-9]+)\ .paused ]] || fail "after the scrub the title is '$title'"
scrubbed=$(shot_frame scrubbed)
refresh=$(awk -v h="$scrubbed" '$3 " " $4 == h { print $1 + 1; exit }' "$golden")
[ -n "$refresh" ] || fail "the scrub shows a frame the golden run has not: $scrubbed"
[ "$(awk -v n=$((refresh - 1)) '$1 == n { print $2 }' "$golden")" = "${BASH_REMATCH[1]}" ] ||
    fail "the scrub shows refresh $refresh, which the golden run shows at another position"
xdotool mousemove --window "$id" 480 300  # off the bar, so that it goes
sleep 0.1
xdotool mousemove --window "$id" 481 300
sleep $BAR_HIDES
screenshot "$id" "$tmp/scrubbed.png"
cp "$tmp/scrubbed.dump" "$tmp/ref.dump"
od -An -tu1 -v "$tmp/ref.dump" >"$tmp/ref.txt"
result=$(compare "$tmp/scrubbed.png" $OPENED+0+0 all)
[ "${result##* }" = 0 ] || fail "the window does not show the scrubbed frame: $result"
echo "the scrub shows refresh $refresh (${BASH_REMATCH[1]}), the golden run's frame, every pixel"

# --- the sound's level: playing, 9 quieter, m silent, m and 0 loud again ---
size_now() { stat -c %s "$tmp/sound.raw"; }
keys space
sleep 0.5
marks=("$(size_now)")
phase() {  # KEYS...: press them, let a second of sound be written
    [ $# -gt 0 ] && keys "$@"
    sleep 0.3
    marks+=("$(size_now)")
    sleep 0.9
    marks+=("$(size_now)")
}
phase
phase 9 9 9 9 9 9 9 9
phase m
phase m 0 0 0 0 0 0 0 0
# rms FROM TO: the level of the 16-bit samples between two byte offsets of the sound file.
rms() {
    local from=$(($1 / 4 * 4)) to=$(($2 / 4 * 4))
    od -An -td2 -v -j "$from" -N $((to - from)) "$tmp/sound.raw" |
        awk '{ for (i = 1; i <= NF; i++) { sum += $i * $i; n++ } }
            END { printf "%.1f", n ? sqrt(sum / n) : 0 }'
}
loud=$(rms "${marks[1]}" "${marks[2]}")
quieter=$(rms "${marks[3]}" "${marks[4]}")
muted=$(rms "${marks[5]}" "${marks[6]}")
again=$(rms "${marks[7]}" "${marks[8]}")
awk -v l="$loud" -v q="$quieter" -v m="$muted" -v a="$again" \
    'BEGIN { exit !(l > 300 && q < 0.6 * l && m == 0 && a > 1.5 * q) }' ||
    fail "the sound's level (RMS) was $loud, then $quieter after 9, $muted after m, $again after m and 0"
echo "the sound's level: $loud, $quieter after 9, $muted after m, $again after m and 0"

kill -TERM "$part_pid" 2>/dev/null || true
wait "$part_pid" 2>/dev/null || true
part_pid=""

# --- --rate 0.5: half the emulated time of the wall's ---
SDL_AUDIODRIVER=dummy "$mazepart" --seed 1 --scale 1 --at 24:0 --rate 0.5 \
    --present-log "$tmp/present.log" >"$tmp/rate.log" 2>&1 &
part_pid=$!
sleep 4
kill -TERM "$part_pid"
wait "$part_pid" || true
part_pid=""
# From half a second in (after the opening seek) to the last present.
ratio=$(awk -v hz=$REFRESH_HZ '!/^#/ && NF >= 5 {
        if ($1 < 500) { t0 = $1; f0 = $4 } t1 = $1; f1 = $4 }
    END { if (t1 > t0) printf "%.3f", (f1 - f0) / hz / ((t1 - t0) / 1000) }' "$tmp/present.log")
[ -n "$ratio" ] || fail "--rate 0.5 presented nothing: $(tail -1 "$tmp/rate.log")"
awk -v r="$ratio" 'BEGIN { exit !(r > 0.49 && r < 0.51) }' ||
    fail "--rate 0.5 played $ratio emulated seconds a wall second"
echo "--rate 0.5 played $ratio emulated seconds a wall second"

# --- --at past the part's end: a line naming the last picture, exit 1 ---
code=0
SDL_AUDIODRIVER=dummy timeout 60 "$mazepart" --seed 1 --scale 1 --clock virtual --at 40:0 \
    >"$tmp/past.log" 2>&1 || code=$?
[ $code = 1 ] || fail "--at 40:0 exited with $code: $(tail -1 "$tmp/past.log")"
grep -q "\-\-at 40:0 was never reached: the part's last picture is at 31:62" "$tmp/past.log" ||
    fail "--at 40:0 said: $(tail -1 "$tmp/past.log")"
echo "--at 40:0 names the last picture, 31:62, and exits 1"
