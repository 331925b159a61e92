#!/bin/sh
# SPDX-License-Identifier: MIT
# make_strip on small pictures: each frame is scaled to the strip's height at its own shape, the
# average of black and white taken in linear light (sRGB 188, not 128), the frames laid left to
# right with clear columns between them; a picture or a number it cannot use gives one line,
# exit 1 and no strip.
# Usage: make_strip_test.sh MAKE_STRIP        (77: ImageMagick, which reads the strip, is missing)
set -eu
tool=$1
command -v convert >/dev/null || { echo "ImageMagick is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "$*"; status=1; }
# pixels FILE: "R,G,B,A" of each pixel of a one-row picture, space-separated
pixels() { convert "$1" -depth 8 txt:- | sed -n 's/^[0-9]*,0: (\([0-9,]*\)).*/\1/p' | tr '\n' ' '; }

# 2x2, white then black column: one pixel at height 1. 4x2 red: two pixels at height 1.
convert -size 2x2 xc:black -fill white -draw "point 0,0 point 0,1" "$tmp/half.png"
convert -size 4x2 xc:red "$tmp/red.png"
"$tool" "$tmp/strip.png" 1 3 "$tmp/half.png" "$tmp/red.png" || fail "make_strip failed"
shape=$(identify -format '%wx%h' "$tmp/strip.png")
[ "$shape" = 6x1 ] || fail "the strip is $shape, not 1 + 3 + 2 pixels by 1"
expected="188,188,188,255 0,0,0,0 0,0,0,0 0,0,0,0 255,0,0,255 255,0,0,255 "
[ "$(pixels "$tmp/strip.png")" = "$expected" ] ||
  fail "the strip's pixels are $(pixels "$tmp/strip.png"), not $expected"

for args in "1 0 $tmp/missing.png" "x 0 $tmp/red.png" "1 -1 $tmp/red.png" "0 0 $tmp/red.png"; do
  # shellcheck disable=SC2086
  if "$tool" "$tmp/bad.png" $args 2>"$tmp/err"; then fail "accepted: $args"; fi
  [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q '^make_strip: ' "$tmp/err" ||
    fail "'$args' gives: $(cat "$tmp/err")"
  [ ! -e "$tmp/bad.png" ] && [ ! -e "$tmp/bad.png.tmp" ] || fail "'$args' left a file"
done
exit $status
