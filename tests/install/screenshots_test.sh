#!/bin/sh
# SPDX-License-Identifier: MIT
# docs/ holds the run's pictures as the build makes them: the metainfo's screenshots (each image
# it names is in docs/screenshots/, where the repository serves them from) and the README's
# picture (each docs/ image the README shows). Every picture the build makes for docs/ is there,
# pixel for pixel, and docs/ holds no picture the build no longer makes. After an intended change
# of the pictures, make golden renews them.
# Usage: screenshots_test.sh METAINFO README BUILT_DOCS DOCS  (77: no ImageMagick)
set -eu
metainfo=$1 readme=$2 built=$3 docs=$4
command -v compare >/dev/null || { echo "ImageMagick is not installed: skipped"; exit 77; }
status=0
names=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
[ -n "$names" ] || { echo "$metainfo names no screenshot"; exit 1; }
shown=$(sed -n 's|.*](docs/\([^)]*\.png\)).*|\1|p' "$readme")
[ -n "$shown" ] || { echo "$readme shows no picture from docs/"; exit 1; }
for path in $(printf 'screenshots/%s\n' $names) $shown; do
  [ -f "$built/$path" ] || { echo "the build makes no docs/$path"; status=1; }
done
for path in $(cd "$built" && find . -name '*.png' | sort); do
  path=${path#./}
  if [ ! -f "$docs/$path" ]; then
    echo "docs/$path is missing (make golden copies the run's pictures there)"; status=1; continue
  fi
  differing=$(compare -metric AE "$docs/$path" "$built/$path" null: 2>&1) || true
  if [ "$differing" != 0 ]; then
    echo "docs/$path is not the run's picture ($differing pixels differ; make golden renews it)"
    status=1
  fi
done
for path in $(cd "$docs" && find . -name '*.png' | sort); do
  path=${path#./}
  [ -f "$built/$path" ] || { echo "docs/$path is no picture the build makes"; status=1; }
done
exit $status
