#!/bin/sh
# SPDX-License-Identifier: MIT
# Every option that `mazepart --help` lists has its entry in the manual page (a .TP tag, as the
# page renders) and a row in the README's table; the page renders without a groff warning.
# Usage: docs_test.sh MAZEPART MAN_PAGE README
set -eu
mazepart=$1 page=$2 readme=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

groff -man -Tascii -P-cbou -ww "$page" >"$tmp/page.txt" 2>"$tmp/warnings"
if [ -s "$tmp/warnings" ]; then
  echo "groff warns about $page:"; cat "$tmp/warnings"; exit 1
fi

"$mazepart" --help | sed -n 's/^ *\(-h,\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' >"$tmp/options"
[ -s "$tmp/options" ] || { echo "no options found in --help"; exit 1; }
status=0
while read -r option; do
  grep -Eq "^ {7}(-h, )?$option( |\$)" "$tmp/page.txt" ||
    { echo "$page has no entry for $option"; status=1; }
  grep -Fq "| \`$option" "$readme" || { echo "$readme has no row for $option"; status=1; }
done <"$tmp/options"
exit $status
