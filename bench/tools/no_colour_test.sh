#!/bin/sh
# SPDX-License-Identifier: MIT
# The benchmark table written to a file is plain text, even where TERM names a colour terminal.
# Usage: no_colour_test.sh MAZEPART_BENCH
set -eu
log=$(mktemp)
trap 'rm -f "$log"' EXIT
TERM=xterm-256color "$1" --benchmark_filter=none --benchmark_min_time=0.001 >"$log"
grep -q BM_BaselineMemcpy64K "$log" || { echo "no table in the log:"; cat "$log"; exit 1; }
if grep -q "$(printf '\033')" "$log"; then
  echo "colour codes in the log:"; cat -v "$log"; exit 1
fi
