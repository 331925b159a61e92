#!/usr/bin/env bash
# The real window under a virtual X server: the maze scene shows with its frame's greys where the
# picture has them, at 4:3, letterboxed when the window is wider; Esc typed into the window ends
# the part and the program exits with 0.
#
# The reference is a headless run with the same seed: its dump holds the video window and the
# DAC. When the program can pause the window at a music position (--pause-at), the window runs on
# the virtual clock and holds the reference's very refresh, so every pixel is compared. Otherwise
# it runs on the real clock, where the maze stands for most of a minute, and the frame is compared.
# Usage: window_test.sh MAZEPART [KEEP_DIR]. Exit 77 = skipped.
set -euo pipefail

mazepart=${1:?usage: $0 MAZEPART [KEEP_DIR]}
keep=${2:-}
SEED=1
AT_ORDER=25       # the maze has faded in; the three windows are running
AT_ROW=0
OPENED=960x720    # 3 x 320x240 on the 1280x1024 virtual screen
WIDE=1200x720     # a wider window: the picture keeps 960x720 and gets black bars

for tool in Xvfb xdotool xwd convert identify od awk; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (tools/install-deps.sh installs it)"
        exit 77
    fi
done

tmp=$(mktemp -d)
xvfb_pid=""
part_pid=""
cleanup() {
    [ -n "$part_pid" ] && kill "$part_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    if [ -n "$keep" ]; then mkdir -p "$keep" && cp "$tmp"/*.png "$keep"/ 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

# --- the reference picture, headless ---
"$mazepart" --headless --clock virtual --seed $SEED --snapshot-at $AT_ORDER:$AT_ROW \
    --esc-at $AT_ORDER:$((AT_ROW + 1)) --out "$tmp/ref" >"$tmp/ref.log" 2>&1 ||
    fail "headless reference run: $(tail -1 "$tmp/ref.log")"
dump=$(ls "$tmp"/ref/*.dump 2>/dev/null | head -1)
[ -n "$dump" ] || fail "the headless run wrote no dump"
od -An -tu1 -v "$dump" >"$tmp/ref.txt"

# --- a virtual X server on a free display ---
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(tail -1 "$tmp/xvfb.log")"
export DISPLAY=":$(head -1 "$tmp/display")"

pause=()
clock=real
if "$mazepart" --help 2>/dev/null | grep -q -- '--pause-at'; then
    pause=(--pause-at $AT_ORDER:$AT_ROW)
    clock=virtual
fi
"$mazepart" --clock $clock --seed $SEED "${pause[@]}" >"$tmp/part.log" 2>&1 &
part_pid=$!

name=mazepart
[ ${#pause[@]} -gt 0 ] && name='mazepart .*paused'
id=$(timeout 60 xdotool search --sync --name "$name" | head -1) ||
    fail "no window named '$name' appeared: $(tail -1 "$tmp/part.log")"

# Compares the screenshot's picture area, sampled back to 320x200 at each pixel's centre, with
# the reference run's pixels through its DAC. Region "all" or "frame" (the maze's frame less the
# two count fields). Prints the number of differing pixels and the first few.
compare() {
    local shot=$1 crop=$2 region=$3
    convert "$shot" -crop "$crop" +repage -sample '320x200!' -depth 8 rgb:- |
        od -An -tu1 -v >"$tmp/shot.txt"
    awk -v region="$region" '
        function dac8(c) { return c * 4 + int(c / 16) }
        function inFrame(x, y) {
            if (x > 251) return 0
            if (y >= 10 && y <= 178 && x >= 2 && x <= 249) return 0   # floor
            if (y >= 179 && y <= 197 && x >= 2 && x <= 193) return 0  # floor
            if (x >= 214 && y >= 186 && y <= 198) return 0            # the counts
            return 1
        }
        FNR == 1 { file++ }
        file == 1 { for (i = 1; i <= NF; i++) ref[n++] = $i; next }
        { for (i = 1; i <= NF; i++) shot[m++] = $i }
        END {
            bad = 0
            for (y = 0; y < 200; y++) for (x = 0; x < 320; x++) {
                if (region == "frame" && !inFrame(x, y)) continue
                p = y * 320 + x; c = ref[p]
                r = dac8(ref[65536 + c * 3]); g = dac8(ref[65537 + c * 3]); b = dac8(ref[65538 + c * 3])
                if (shot[p * 3] != r || shot[p * 3 + 1] != g || shot[p * 3 + 2] != b) {
                    if (bad < 5) printf "(%d,%d) shows %d,%d,%d, expected %d,%d,%d (index %d); ",
                        x, y, shot[p * 3], shot[p * 3 + 1], shot[p * 3 + 2], r, g, b, c
                    bad++
                }
            }
            print bad
        }' "$tmp/ref.txt" "$tmp/shot.txt"
}

size() { identify -format '%wx%h' "$1"; }

screenshot() {
    timeout 10 xwd -silent -id "$id" >"$tmp/shot.xwd" 2>/dev/null &&
        convert "xwd:$tmp/shot.xwd" "$1" 2>/dev/null
}

# --- the opened window ---
region=frame
[ ${#pause[@]} -gt 0 ] && region=all
matched=""
for attempt in $(seq 200); do
    screenshot "$tmp/opened.png" || fail "no screenshot of the window (did the program end?)"
    [ "$(size "$tmp/opened.png")" = $OPENED ] || fail "window is $(size "$tmp/opened.png"), expected $OPENED"
    result=$(compare "$tmp/opened.png" $OPENED+0+0 $region)
    if [ "${result##* }" = 0 ]; then matched=yes; break; fi
    [ ${#pause[@]} -gt 0 ] && break  # paused: the picture will not change
    sleep 0.2
done
[ -n "$matched" ] || fail "the window does not show the maze scene ($region): $result"
echo "window $OPENED shows the maze scene ($region pixels) after $attempt screenshots"

# --- wider: same picture size, centred, black bars left and right ---
xdotool windowmove --sync "$id" 0 0 || true
xdotool windowsize --sync "$id" ${WIDE%x*} ${WIDE#*x}
bars=$(((${WIDE%x*} - ${OPENED%x*}) / 2))
matched=""
left=unknown
right=unknown
for _ in $(seq 50); do
    sleep 0.1
    screenshot "$tmp/wide.png" || fail "no screenshot of the wide window"
    [ "$(size "$tmp/wide.png")" = $WIDE ] || continue
    result=$(compare "$tmp/wide.png" $OPENED+$bars+0 $region)
    left=$(convert "$tmp/wide.png" -crop ${bars}x${WIDE#*x}+0+0 +repage -format '%[fx:maxima]' info:)
    right=$(convert "$tmp/wide.png" -crop ${bars}x${WIDE#*x}+$((bars + ${OPENED%x*}))+0 +repage \
        -format '%[fx:maxima]' info:)
    if [ "${result##* }" = 0 ] && [ "$left" = 0 ] && [ "$right" = 0 ]; then matched=yes; break; fi
done
[ -n "$matched" ] ||
    fail "the $WIDE window ($(size "$tmp/wide.png")) is not the 4:3 picture between black bars:" \
        "$result; brightest in the bars: $left, $right"
echo "window $WIDE shows the picture at ${OPENED} between ${bars}-pixel black bars"

# --- Esc ends the part; the finale plays; exit code 0 ---
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key --clearmodifiers Escape
code=0
# The finale still plays after Esc (about 8 s of music on the real clock); without Esc the run
# would go on for a minute more.
timeout 30 tail --pid=$part_pid -f /dev/null || fail "the program did not end after Esc"
wait $part_pid || code=$?
part_pid=""
[ $code = 0 ] || fail "exit code $code after Esc: $(tail -1 "$tmp/part.log")"
echo "Esc ended the run with exit code 0"
