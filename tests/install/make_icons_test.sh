#!/bin/sh
# SPDX-License-Identifier: MIT
# make_icons on a small picture: the average of black and white is taken in linear light (sRGB
# 188, not 128), the square is the one asked for, the corners are rounded and the centre opaque,
# and a picture or square it cannot use gives one line, exit 1 and no icon.
# Usage: make_icons_test.sh MAKE_ICONS        (77: ImageMagick, which reads the icons, is missing)
set -eu
tool=$1
command -v convert >/dev/null || { echo "ImageMagick is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "$*"; status=1; }
# pixel FILE X Y: "R,G,B,A" of one pixel
pixel() { convert "$1" -depth 8 txt:- | sed -n "s/^$2,$3: (\([0-9,]*\)).*/\1/p"; }

# 4x2: white columns 0 and 1, black columns 2 and 3.
convert -size 4x2 xc:black -fill white -draw "rectangle 0,0 1,1" "$tmp/picture.png"
"$tool" "$tmp/picture.png" 1 0 2 "$tmp/half" 1 || fail "make_icons failed on a good picture"
[ "$(pixel "$tmp/half/1x1/apps/mazepart.png" 0 0)" = "188,188,188,255" ] ||
  fail "half white, half black gives $(pixel "$tmp/half/1x1/apps/mazepart.png" 0 0)"
"$tool" "$tmp/picture.png" 2 0 2 "$tmp/black" 16 || fail "make_icons failed on a good picture"
icon=$tmp/black/16x16/apps/mazepart.png
shape=$(identify -format '%wx%h' "$icon")
[ "$shape" = 16x16 ] || fail "the 16 px icon is $shape"
[ "$(pixel "$icon" 8 8)" = "0,0,0,255" ] || fail "the black square's centre is $(pixel "$icon" 8 8)"
corner=$(pixel "$icon" 0 0)
[ "${corner##*,}" -lt 128 ] || fail "the corner is not rounded off: $corner"

for args in "$tmp/missing.png 0 0 1" "$tmp/picture.png 3 0 2" "$tmp/picture.png 0 0 x"; do
  # shellcheck disable=SC2086
  if "$tool" $args "$tmp/bad" 16 2>"$tmp/err"; then fail "accepted: $args"; fi
  [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q '^make_icons: ' "$tmp/err" ||
    fail "'$args' gives: $(cat "$tmp/err")"
  [ ! -e "$tmp/bad" ] || fail "'$args' left $(find "$tmp/bad" -type f)"
done
exit $status
