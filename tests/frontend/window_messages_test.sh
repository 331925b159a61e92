#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the window says, under a virtual X server of 1024x768: a --scale larger than the desktop
# is brought down to it with a line; an --at or --pause-at the part never reaches ends the run
# with a line naming the last picture and exit 1; a missing audio device is our one line, never
# the sound library's own; a --present-log that cannot be written is refused before the window.
# Usage: window_messages_test.sh MAZEPART. Exit 77 = skipped.
set -euo pipefail

mazepart=${1:?usage: $0 MAZEPART}
here=$(dirname "$0")
# shellcheck source=xvfb_support.sh
. "$here/xvfb_support.sh"
require Xvfb

# expect CODE ARGS...: runs the window on the virtual clock; its stderr in $tmp/err.
expect() {
    local code=$1 status=0
    shift
    timeout 60 "$mazepart" --clock virtual --seed 1 "$@" >/dev/null 2>"$tmp/err" || status=$?
    [ "$status" = "$code" ] || fail "$* exited $status, not $code: $(cat "$tmp/err")"
    if grep -qv '^mazepart: ' "$tmp/err"; then
        fail "$*: a line not of ours: $(grep -v '^mazepart: ' "$tmp/err" | head -3)"
    fi
}
says() { grep -qF -- "$1" "$tmp/err" || fail "stderr lacks '$1': $(cat "$tmp/err")"; }

# Refused before any window opens: no display needed.
touch "$tmp/file"
expect 2 --present-log "$tmp/file/presents.txt"
says "mazepart: --present-log: cannot use $tmp/file for presents.txt: Not a directory"
mkdir "$tmp/taken"
expect 2 --present-log "$tmp/taken"
says "mazepart: --present-log: cannot write $tmp/taken: Is a directory"

start_xvfb 1024x768
unset SDL_AUDIODRIVER  # whatever the computer has: no device here is one line of ours

expect 1 --scale 8 --at 31:63
says "--scale 8 (2560x1920) does not fit the 1024x768 desktop: the window opens at 960x720"
says "--at 31:63 was never reached: the part's last picture is at 31:62"

expect 1 --start-order 31 --pause-at 99:0 --present-log "$tmp/presents.txt"
says "--pause-at 99:0 was never reached: the part's last picture is at 31:62"
[ -s "$tmp/presents.txt" ] || fail "no present log written"
[ -z "$(find "$tmp" -maxdepth 1 -name '.presents.txt.*')" ] || fail "the log's temporary file is left"
echo "window messages: ok"
