#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one fuzzer for SECONDS from its seeds in corpus/NAME/ (only read) and, when there are, with
# the dictionary NAME.dict and the libFuzzer options in NAME.options (one a line: the module
# fuzzer's input size limit). New inputs are kept in WORK/corpus, an input that fails in WORK/
# (crash-*, timeout-*, oom-*).
# Usage: run_fuzzer.sh FUZZER NAME WORK SECONDS [libFuzzer options...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$1 name=$2 work=$3 seconds=$4
shift 4
mkdir -p "$work/corpus"
if [ -f "$here/$name.dict" ]; then set -- -dict="$here/$name.dict" "$@"; fi
if [ -f "$here/$name.options" ]; then
  # shellcheck disable=SC2046 # one option a line, none with spaces
  set -- $(cat "$here/$name.options") "$@"
fi
# An input that takes 10 s, or 2 GiB, counts as a failure: a run must neither hang nor balloon.
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$@" "$work/corpus" "$here/corpus/$name"
