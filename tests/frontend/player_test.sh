#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The player's controls in the real window under a virtual X server, on the real clock:
# opened at 24:40 (--at) and paused there, the picture and the position hold; a seek to 27:0
# (PgDn) and a seek back to 27:0 from 29:0 (PgUp twice) each show the headless run's picture at
# 27:0, every pixel;
# F12 writes the PNG the headless snapshot writes, the overlay (Tab) not in it; closing the window
# quits with exit code 0 within a second.
# Usage: player_test.sh MAZEPART CLOSE_WINDOW [KEEP_DIR]. Exit 77 = skipped.
set -euo pipefail

mazepart=${1:?usage: $0 MAZEPART CLOSE_WINDOW [KEEP_DIR]}
close_window=${2:?usage: $0 MAZEPART CLOSE_WINDOW [KEEP_DIR]}
keep=${3:-}
SEED=1
OPENED=960x720

here=$(dirname "$0")
# shellcheck source=xvfb_support.sh
. "$here/xvfb_support.sh"
require Xvfb xdotool xwd convert identify od awk cmp

reference "$mazepart" $SEED 27 0
start_xvfb

# The sound goes through SDL's dummy device, so that pauses and seeks drive it as on a desktop.
SDL_AUDIODRIVER=dummy "$mazepart" --seed $SEED --scale 3 --at 24:40 --pause-at 24:40 --out "$tmp/shots" \
    >"$tmp/part.log" 2>&1 &
part_pid=$!

# The seek bar shows for two seconds after a key: the picture is whole once it has gone.
expect_reference() {
    for _ in $(seq 40); do
        screenshot "$id" "$tmp/$1.png" || fail "no screenshot of the window (did the program end?)"
        [ "$(size "$tmp/$1.png")" = $OPENED ] || fail "window is $(size "$tmp/$1.png")"
        result=$(compare "$tmp/$1.png" $OPENED+0+0 all)
        [ "${result##* }" = 0 ] && break
        sleep 0.1
    done
    [ "${result##* }" = 0 ] || fail "$1: the window does not show 27:0's picture: $result"
    echo "$1: the window shows the headless picture at 27:0, every pixel"
}

# --- a pause holds the picture and the position (the walkers and windows would move) ---
id=$(waitfor 'mazepart 24:40 .paused')
screenshot "$id" "$tmp/held1.png"
sleep 0.5
screenshot "$id" "$tmp/held2.png"
cmp -s <(convert "$tmp/held1.png" rgb:-) <(convert "$tmp/held2.png" rgb:-) ||
    fail "the paused picture changed"
xdotool search --name 'mazepart 24:40 .paused' >/dev/null || fail "the paused position moved"
echo "paused at 24:40: picture and position held"

# --- forward to 27:0, order by order ---
keys Next Next Next
id=$(waitfor 'mazepart 27:00 .paused')
expect_reference forward

# --- F12 with the overlay on: the headless PNG, without the overlay ---
keys Tab F12
for _ in $(seq 50); do [ -s "$tmp/shots/mazepart-27-0.png" ] && break; sleep 0.1; done
[ -s "$tmp/shots/mazepart-27-0.png" ] || fail "F12 wrote no mazepart-27-0.png: $(tail -1 "$tmp/part.log")"
sleep 0.2
cmp -s "$tmp/shots/mazepart-27-0.png" "$tmp/ref/27-0.png" ||
    fail "the screenshot differs from the headless snapshot at 27:0"
echo "F12 wrote the headless snapshot's PNG"
keys Tab

# --- back to 27:0 from 29:0 ---
keys Next Next
id=$(waitfor 'mazepart 29:00 .paused')
keys Prior Prior
id=$(waitfor 'mazepart 27:00 .paused')
expect_reference backward

# --- closing the window quits at once ---
"$close_window" "$id" || fail "cannot ask the window to close"
(sleep 1 && kill -KILL $part_pid 2>/dev/null) &
watchdog=$!
code=0
wait $part_pid || code=$?
part_pid=""
kill $watchdog 2>/dev/null || true
[ $code != 137 ] || fail "the program was still running a second after the close"
[ $code = 0 ] || fail "exit code $code after the close: $(tail -1 "$tmp/part.log")"
echo "the close quit at once with exit code 0"
