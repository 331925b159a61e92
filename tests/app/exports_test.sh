#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The files of a headless run as an archivist meets them: a stop signal in the middle of any
# output ends the run with exit 130 and one line, nothing unfinished left (no temporary file, no
# ffmpeg), snapshots already written kept; two runs into the same names leave each file whole from
# one of them; a disk that fills up leaves no file and no "wrote" for it, with the reason.
# Usage: exports_test.sh MAZEPART
set -uo pipefail

mazepart=$(realpath "${1:?usage: $0 MAZEPART}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
have_ffmpeg=false
command -v ffmpeg >/dev/null 2>&1 && have_ffmpeg=true
$have_ffmpeg || echo "SKIP (within): the .mp4 cases need ffmpeg, which is not installed"

# leftovers DIR: temporary files of ours left in DIR.
leftovers() { find "$1" -name '.*.*' -type f; }

# --- stop signals during each output ---
# Each run is caught as soon as it has started its files, held with SIGSTOP, sent the signal
# and let go, so that the signal lands in the middle of the run on any computer. A signal ignored
# when the run starts (nohup) stays ignored.
stop_case() {  # SIGNAL OUTPUT_ARGS...
    local signal=$1
    shift
    local dir=$tmp/stop-$signal-$RANDOM
    mkdir -p "$dir"
    # A background job of a script has SIGINT ignored, which the program keeps: not for this.
    (cd "$dir" && exec env --default-signal=INT,TERM,HUP "$mazepart" --headless --seed 1 "$@" \
        2>"$dir/err") &
    local pid=$!
    for _ in $(seq 500); do
        [ -n "$(leftovers "$dir")" ] && break
        sleep 0.01
    done
    [ -n "$(leftovers "$dir")" ] || fail "$*: no temporary file appeared"
    kill -STOP $pid
    kill "-$signal" $pid
    kill -CONT $pid
    wait $pid
    local status=$?
    [ $status -eq 130 ] || fail "$signal during $*: exit $status: $(cat "$dir/err")"
    [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "$signal during $*: not one line: $(cat "$dir/err")"
    grep -q "^mazepart: run stopped by SIG$signal at [0-9]*:[0-9]*\$" "$dir/err" ||
        fail "$signal during $*: $(cat "$dir/err")"
    [ -z "$(leftovers "$dir")" ] || fail "$signal during $*: left $(leftovers "$dir")"
    pgrep -f "$dir" >/dev/null && fail "$signal during $*: an encoder still runs"
    echo "$dir"
}

for signal in INT TERM HUP; do
    dir=$(stop_case $signal --record run.y4m) || exit 1
    [ -z "$(ls "$dir" | grep -v '^err$')" ] || fail "y4m: files left: $(ls "$dir")"
    dir=$(stop_case $signal --record run.gif) || exit 1
    [ -z "$(ls "$dir" | grep -v '^err$')" ] || fail "gif: files left: $(ls "$dir")"
    if $have_ffmpeg; then
        dir=$(stop_case $signal --record run.mp4) || exit 1
        [ -z "$(ls "$dir" | grep -v '^err$')" ] || fail "mp4: files left: $(ls "$dir")"
    fi
    dir=$(stop_case $signal --clock real --frame-hashes run.hashes) || exit 1
    [ -z "$(ls "$dir" | grep -v '^err$')" ] || fail "hashes: files left: $(ls "$dir")"
done
# The snapshot: written within the run's first refresh at 22:0, kept after a stop.
dir=$tmp/kept
mkdir -p "$dir"
(cd "$dir" && exec "$mazepart" --headless --seed 1 --clock real --snapshot-at 22:0 \
    --frame-hashes run.hashes --out . 2>"$dir/err") &
pid=$!
for _ in $(seq 200); do [ -e "$dir/22-0.dump" ] && break; sleep 0.05; done
[ -e "$dir/22-0.dump" ] || fail "the snapshot at 22:0 was not written within 10 s"
kill -TERM $pid
wait $pid
[ $? -eq 130 ] || fail "SIGTERM after a snapshot: not exit 130"
[ "$(ls "$dir" | sort | tr '\n' ' ')" = "22-0.dump 22-0.png err " ] ||
    fail "after SIGTERM: $(ls "$dir")"
# Under nohup a hangup is no stop.
dir=$tmp/nohup
mkdir -p "$dir"
(cd "$dir" && exec nohup "$mazepart" --headless --seed 1 --clock real --frame-hashes run.hashes \
    --start-order 31 >/dev/null 2>"$dir/err") &
pid=$!
for _ in $(seq 500); do [ -n "$(leftovers "$dir")" ] && break; sleep 0.01; done
kill -HUP $pid
kill -TERM $pid
wait $pid
[ $? -eq 130 ] || fail "nohup: SIGTERM did not stop the run"
grep -q "run stopped by SIGTERM" "$dir/err" || fail "nohup: SIGHUP stopped the run: $(cat "$dir/err")"
echo "stop signals: exit 130, one line, nothing unfinished left, snapshots kept"

# --- two runs into the same names at once: each file whole, from one of them ---
for seed in 1 5000; do
    "$mazepart" --headless --seed $seed --start-order 31 --snapshot-at 31:5 --out "$tmp/ref$seed" \
        --record "$tmp/ref$seed/v.y4m" 2>/dev/null || fail "reference run, seed $seed"
done
"$mazepart" --headless --seed 1 --start-order 31 --snapshot-at 31:5 --out "$tmp/same" \
    --record "$tmp/same/v.y4m" 2>"$tmp/err1" &
first=$!
"$mazepart" --headless --seed 5000 --start-order 31 --snapshot-at 31:5 --out "$tmp/same" \
    --record "$tmp/same/v.y4m" 2>"$tmp/err2" || fail "the second run at once: $(cat "$tmp/err2")"
wait $first || fail "the first run at once: $(cat "$tmp/err1")"
for name in 31-5.dump 31-5.png run.wav v.y4m v.wav; do
    cmp -s "$tmp/same/$name" "$tmp/ref1/$name" || cmp -s "$tmp/same/$name" "$tmp/ref5000/$name" ||
        fail "$name is neither run's"
done
[ -z "$(leftovers "$tmp/same")" ] || fail "two runs left $(leftovers "$tmp/same")"
echo "two runs into the same files: each file whole from one of them"

# --- a disk that fills up (a file size limit stands in for it) ---
if $have_ffmpeg; then
    mkdir -p "$tmp/full"
    (
        trap '' XFSZ
        ulimit -f 100  # kilobytes: the video does not fit
        exec "$mazepart" --headless --seed 1 --start-order 31 --record "$tmp/full/x.mp4" \
            --out "$tmp/full"
    ) 2>"$tmp/full.err"
    status=$?
    [ $status -eq 1 ] || fail "a full disk: exit $status: $(cat "$tmp/full.err")"
    grep -q "^mazepart: wrote" "$tmp/full.err" && fail "said it wrote x.mp4: $(cat "$tmp/full.err")"
    grep -q "^mazepart: cannot write $tmp/full/x.mp4: ffmpeg .*File too large" \
        "$tmp/full.err" || fail "no reason for x.mp4: $(cat "$tmp/full.err")"
    [ ! -e "$tmp/full/x.mp4" ] || fail "a full disk left x.mp4"
    [ -z "$(leftovers "$tmp/full")" ] || fail "a full disk left $(leftovers "$tmp/full")"
    echo "a full disk: no file, no \"wrote\", the reason given"
fi
echo "exports: ok"
