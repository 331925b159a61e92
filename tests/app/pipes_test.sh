#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Standard output as a stream: "-" sends the .y4m video or the frame hashes down a pipe with
# nothing else on it; a reader that goes away, or a standard output that takes nothing, ends in one
# line on stderr and a non-zero exit.
# Usage: pipes_test.sh MAZEPART
set -uo pipefail

mazepart=${1:?usage: $0 MAZEPART}
run=(--headless --seed 1 --start-order 31)  # the finale alone: one pattern, 535 frames
HEADER="YUV4MPEG2 W320 H200 F125875:1796 Ip A5:6 C444"
FRAME_BYTES=$((6 + 320 * 200 * 3))

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
one_line() {  # file, what it must say
    [ "$(wc -l <"$1")" -eq 1 ] || fail "expected one line on stderr, got: $(cat "$1")"
    grep -qF -- "$2" "$1" || fail "stderr lacks '$2': $(cat "$1")"
}

# The whole video through a pipe, the part's invalid-argument warning beside it on stderr.
"$mazepart" "${run[@]}" --record - -- 12a 2>"$tmp/err" | cat >"$tmp/stream"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "--record - exited ${PIPESTATUS[0]}: $(cat "$tmp/err")"
[ "$(head -c ${#HEADER} "$tmp/stream")" = "$HEADER" ] || fail "the stream does not start with the y4m header"
frames=$(sed -n 's/.*wrote the video to standard output (\([0-9]*\) frames)/\1/p' "$tmp/err")
[ -n "$frames" ] || fail "no frame count on stderr: $(cat "$tmp/err")"
[ "$(stat -c %s "$tmp/stream")" -eq $((${#HEADER} + 1 + frames * FRAME_BYTES)) ] ||
    fail "the stream is not the header and $frames frames"
grep -q "Warning: invalid timer-tick number (12a)" "$tmp/err" || fail "the part's warning is not on stderr"

# A reader that decodes it.
if command -v ffmpeg >/dev/null 2>&1; then
    "$mazepart" "${run[@]}" --record - 2>"$tmp/err" | ffmpeg -v error -f yuv4mpegpipe -i - -f null - ||
        fail "ffmpeg could not read the stream"
fi

# The hashes down a pipe are the hashes in a file.
"$mazepart" "${run[@]}" --frame-hashes - 2>"$tmp/err" | cat >"$tmp/piped.hashes"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "--frame-hashes - failed: $(cat "$tmp/err")"
"$mazepart" "${run[@]}" --frame-hashes "$tmp/file.hashes" 2>/dev/null || fail "--frame-hashes FILE failed"
cmp -s "$tmp/piped.hashes" "$tmp/file.hashes" || fail "piped hashes differ from the file's"

# A reader that stops early: the run stops with one line and exit 1, never a signal.
"$mazepart" "${run[@]}" --record - 2>"$tmp/err" | head -c 1000 >/dev/null
status=${PIPESTATUS[0]}
[ "$status" -eq 1 ] || fail "a closed pipe gave exit $status"
one_line "$tmp/err" "cannot write to standard output: Broken pipe (the run stopped at"

# Two streams cannot share standard output.
"$mazepart" "${run[@]}" --record - --frame-hashes - 2>"$tmp/err" >/dev/null
[ $? -eq 2 ] || fail "both to - was not refused"
one_line "$tmp/err" "cannot both go to standard output"

# The help on a full standard output.
"$mazepart" --help >/dev/full 2>"$tmp/err"
[ $? -ne 0 ] || fail "--help >/dev/full exited 0"
one_line "$tmp/err" "cannot write the help to standard output: No space left on device"

# The machines' list on a full standard output.
"$mazepart" --machine list >/dev/full 2>"$tmp/err"
[ $? -eq 1 ] || fail "--machine list >/dev/full did not exit 1"
one_line "$tmp/err" "cannot write the list of machines to standard output: No space left on device"

# The part's own warning on a full standard output.
"$mazepart" "${run[@]}" -- 12a >/dev/full 2>"$tmp/err"
[ $? -eq 1 ] || fail "the part's warning to /dev/full was not an error"
one_line "$tmp/err" "cannot write the part's text to standard output: No space left on device"

echo "pipes: ok"
