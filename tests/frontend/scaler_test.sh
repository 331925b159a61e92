#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's scalers under a virtual X server, on the paused frame of 25:0 with seed 1: at
# 960x720 (3.6 screen rows per source row) sharp gives each source row of the title bar's
# stripes the same share of the screen, and crt has scan lines and keeps sharp's brightness; at
# 1600x1200 (whole multiples, 5 across and 6 down) sharp is nearest to the bit; with
# --screenshot-scaled F12 writes the picture as the window shows it. Without shaders (SDL's
# software renderer) sharp is still even.
# Usage: scaler_test.sh MAZEPART [KEEP_DIR]. Exit 77 = skipped.
set -euo pipefail

mazepart=${1:?usage: $0 MAZEPART [KEEP_DIR]}
keep=${2:-}
SCREEN=1920x1280  # room for the 1600x1200 window

here=$(dirname "$0")
measure="$here/../support/scaled_picture.py"
# shellcheck source=xvfb_support.sh
. "$here/xvfb_support.sh"
require Xvfb xdotool xwd convert identify cmp python3

start_xvfb $SCREEN

# shot NAME SCALE ARGS...: the window opened at SCALE x 320x240, paused at 25:0, as $tmp/NAME.png;
# the window is left open (its id in $id) until the next shot.
shot() {
    local name=$1 scale=$2
    shift 2
    [ -z "$part_pid" ] || { kill "$part_pid" && wait "$part_pid" || true; }
    "$mazepart" --clock virtual --seed 1 --pause-at 25:0 --scale "$scale" --out "$tmp/shots" "$@" \
        >"$tmp/$name.log" 2>&1 &
    part_pid=$!
    id=$(timeout 60 xdotool search --sync --name 'mazepart 25:00 .paused' | head -1) ||
        fail "$name: no paused window: $(tail -1 "$tmp/$name.log")"
    sleep 0.3  # the first present after the title
    screenshot "$id" "$tmp/$name.png" || fail "$name: no screenshot of the window"
    [ "$(size "$tmp/$name.png")" = "$((scale * 320))x$((scale * 240))" ] ||
        fail "$name: the window is $(size "$tmp/$name.png")"
    if grep -q "scaler cannot draw here" "$tmp/$name.log"; then
        fail "$name: $(grep "scaler cannot draw here" "$tmp/$name.log")"
    fi
}

same_pixels() { cmp -s <(convert "$1" -depth 8 rgb:-) <(convert "$2" -depth 8 rgb:-); }

shot sharp-960x720 3
python3 "$measure" sharp "$tmp/sharp-960x720.png" || fail "sharp at 960x720"

SDL_RENDER_DRIVER=software shot sharp-software-960x720 3
python3 "$measure" sharp "$tmp/sharp-software-960x720.png" ||
    fail "sharp at 960x720 without shaders"

shot crt-960x720 3 --scaler crt --screenshot-scaled
python3 "$measure" crt "$tmp/crt-960x720.png" "$tmp/sharp-960x720.png" || fail "crt at 960x720"
xdotool key --window "$id" F12
for _ in $(seq 50); do [ -s "$tmp/shots/mazepart-25-0.png" ] && break; sleep 0.1; done
[ -s "$tmp/shots/mazepart-25-0.png" ] || fail "F12 wrote nothing: $(tail -1 "$tmp/crt-960x720.log")"
sleep 0.2
same_pixels "$tmp/shots/mazepart-25-0.png" "$tmp/crt-960x720.png" ||
    fail "--screenshot-scaled did not write the picture the window shows"
echo "crt at 960x720: F12 with --screenshot-scaled wrote the window's picture"

shot sharp-1600x1200 5
shot nearest-1600x1200 5 --scaler nearest
same_pixels "$tmp/sharp-1600x1200.png" "$tmp/nearest-1600x1200.png" ||
    fail "sharp and nearest differ at 1600x1200, whole multiples of the source"
echo "sharp and nearest at 1600x1200: the same picture"
