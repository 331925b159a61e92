#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real window under a virtual X server: the maze scene shows with its frame's greys where the
# picture has them, at 4:3, letterboxed when the window is wider; Esc typed into the window ends
# the part and the program exits with 0.
#
# The reference is a headless run with the same seed: its dump holds the video window and the
# DAC. The window runs on the virtual clock and pauses at the reference's very refresh
# (--pause-at), so every pixel is compared.
# Usage: window_test.sh MAZEPART [KEEP_DIR]. Exit 77 = skipped.
set -euo pipefail

mazepart=${1:?usage: $0 MAZEPART [KEEP_DIR]}
keep=${2:-}
SEED=1
AT_ORDER=25       # the maze has faded in; the three windows are running
AT_ROW=0
OPENED=960x720    # 3 x 320x240 on the 1280x1024 virtual screen
WIDE=1200x720     # a wider window: the picture keeps 960x720 and gets black bars

here=$(dirname "$0")
# shellcheck source=xvfb_support.sh
. "$here/xvfb_support.sh"
require Xvfb xdotool xwd convert identify od awk

# --- the reference picture, headless ---
reference "$mazepart" $SEED $AT_ORDER $AT_ROW

# --- a virtual X server on a free display ---
start_xvfb

"$mazepart" --clock virtual --seed $SEED --pause-at $AT_ORDER:$AT_ROW >"$tmp/part.log" 2>&1 &
part_pid=$!

name='mazepart .*paused'
id=$(timeout 60 xdotool search --sync --name "$name" | head -1) ||
    fail "no window named '$name' appeared: $(tail -1 "$tmp/part.log")"

# --- the opened window ---
region=all
screenshot "$id" "$tmp/opened.png" || fail "no screenshot of the window (did the program end?)"
[ "$(size "$tmp/opened.png")" = $OPENED ] || fail "window is $(size "$tmp/opened.png"), expected $OPENED"
result=$(compare "$tmp/opened.png" $OPENED+0+0 $region)
[ "${result##* }" = 0 ] || fail "the window does not show the maze scene: $result"
echo "window $OPENED shows the paused refresh, every pixel"

# --- wider: same picture size, centred, black bars left and right ---
xdotool windowmove --sync "$id" 0 0 || true
xdotool windowsize --sync "$id" ${WIDE%x*} ${WIDE#*x}
bars=$(((${WIDE%x*} - ${OPENED%x*}) / 2))
matched=""
left=unknown
right=unknown
for _ in $(seq 50); do
    sleep 0.1
    screenshot "$id" "$tmp/wide.png" || fail "no screenshot of the wide window"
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
