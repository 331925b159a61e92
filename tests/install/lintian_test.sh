#!/bin/sh
# SPDX-License-Identifier: MIT
# lintian --pedantic finds nothing to say about the .deb that package_test.sh made: no error,
# no warning, and no info or pedantic note either.
# Usage: lintian_test.sh WORK_DIR VERSION                        (77: lintian is missing)
set -eu
work=$1 version=$2
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }
deb="$work/mazepart_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no $deb (install.deb_files_and_dependencies makes it)"; exit 1; }
# Its findings go to stdout; stderr has its own trouble, and its note when it runs as root.
if findings=$(lintian -I --pedantic --fail-on error,warning,info,pedantic "$deb" \
  2>"$work/lintian.err") && [ -z "$findings" ]; then
  exit 0
fi
echo "lintian -I --pedantic $(basename "$deb"):"
echo "$findings"
grep -v 'running with root privileges' "$work/lintian.err" || true
exit 1
