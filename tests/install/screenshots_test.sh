#!/bin/sh
# The metainfo's screenshots are the run's pictures: each image it names is in docs/screenshots/
# (where the repository serves them from) and shows, pixel for pixel, the picture the build took
# of the run at that moment. After an intended change of the pictures, make golden renews them.
# Usage: screenshots_test.sh METAINFO RUN_PICTURES_DIR SCREENSHOTS_DIR  (77: no ImageMagick)
set -eu
metainfo=$1 run=$2 shots=$3
command -v compare >/dev/null || { echo "ImageMagick is not installed: skipped"; exit 77; }
status=0
names=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
[ -n "$names" ] || { echo "$metainfo names no screenshot"; exit 1; }
for name in $names; do
  if [ ! -f "$shots/$name" ]; then
    echo "$shots/$name is missing (make golden copies the run's pictures there)"; status=1; continue
  fi
  differing=$(compare -metric AE "$shots/$name" "$run/$name" null: 2>&1) || true
  if [ "$differing" != 0 ]; then
    echo "$shots/$name is not the run's picture ($differing pixels differ; make golden renews it)"
    status=1
  fi
done
exit $status
