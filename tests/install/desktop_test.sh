#!/bin/sh
# SPDX-License-Identifier: MIT
# The menu entry and the AppStream metainfo pass their validators (desktop-file-validate,
# appstreamcli validate --pedantic), and the release they name is the project's: the newest
# entry of the changelog and of the metainfo's releases, with the same date.
# Usage: desktop_test.sh DESKTOP_FILE METAINFO CHANGELOG VERSION    (77: a validator is missing)
set -eu
desktop=$1 metainfo=$2 changelog=$3 version=$4
for tool in desktop-file-validate appstreamcli; do
  command -v $tool >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "$*"; status=1; }

out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] ||
  fail "desktop-file-validate $desktop: $out"
# Not even a pedantic note (P:) or an info (I:).
appstreamcli validate --pedantic --no-net --no-color "$metainfo" >"$tmp/validate" 2>&1 &&
  ! grep -q '^[EWIP]: ' "$tmp/validate" ||
  fail "appstreamcli validate --pedantic $metainfo: $(cat "$tmp/validate")"

# The changelog's first line "mazepart (VERSION) ...", its first trailer " -- WHO  DATE".
logged=$(sed -n '1s/^mazepart (\([^)]*\)).*/\1/p' "$changelog")
logged_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$changelog" | head -1)" +%F)
released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
released_date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
[ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the project $version"
[ "$released" = "$version" ] ||
  fail "the metainfo's newest release is $released, the project $version"
[ "$logged_date" = "$released_date" ] ||
  fail "the changelog dates $version $logged_date, the metainfo $released_date"
exit $status
