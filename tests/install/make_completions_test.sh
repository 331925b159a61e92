#!/bin/sh
# SPDX-License-Identifier: MIT
# make_completions refuses a list it cannot turn into completions: one line naming the file and
# line, exit 1, and no completion written.
# Usage: make_completions_test.sh MAKE_COMPLETIONS
set -eu
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
# Each case: a list's one line, and what the message must say.
while IFS='^' read -r line message; do
  printf '# a list\n%s\n' "$line" >"$tmp/options"
  rm -rf "$tmp/out" && mkdir "$tmp/out"
  if "$tool" "$tmp/options" "$tmp/out" 2>"$tmp/err"; then
    echo "accepted: $line"; status=1; continue
  fi
  [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -Fq "$tmp/options:2: $message" "$tmp/err" ||
    { echo "'$line' gives: $(cat "$tmp/err") (expected '$message')"; status=1; }
  [ -z "$(ls -A "$tmp/out")" ] || { echo "'$line' left files: $(ls -A "$tmp/out")"; status=1; }
done <<'CASES'
--clock  colour red|blue  Pace^unknown kind 'colour'
--clock  word^word needs its values
--clock  word real|virtual^no description
--record file y4m|.mp4  Video^'.mp4' is not a plain extension
--machine word 386sx-16|a;b  PC^'a;b' is not a plain word
clock  flag  Pace^'clock' is not an option
(module)  flag  Module^(module) takes a value
--help,--help  flag  Help^--help is listed twice
CASES
printf '# nothing but comments\n\n' >"$tmp/options"
"$tool" "$tmp/options" "$tmp/out" 2>"$tmp/err" && { echo "an empty list was accepted"; status=1; }
grep -Fq "no options" "$tmp/err" || { echo "an empty list gives: $(cat "$tmp/err")"; status=1; }
exit $status
