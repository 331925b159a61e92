#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows that two builds run the part the same, byte for byte: for each seed the frame hashes, the
# snapshots (.dump and .png) at several positions, run.wav and the per-refresh fingerprint
# (emulated time, music position, IRQ0 count, hash of picture and palette) must be identical, and
# seed 1's frame hashes must equal the golden run's. For checking that a speed change altered
# neither a pixel, nor an event time, nor a sample of sound.
#
# A PNG whose bytes differ (another encoder setting) counts as the same when its pictures decode
# to the same pixels. With --new-hash (the frame hash function changed) the frame hashes must
# agree in their frame numbers and positions only; every picture is still compared through the
# dumps, the PNGs and the fingerprint, which keeps a hash of its own.
#
# usage: tools/compare-runs.sh [--new-hash] BEFORE_BUILD AFTER_BUILD [SEED...]
#        tools/compare-runs.sh [--new-hash] --rev REV [SEED...]
# A build directory is one configured with -DMAZEPART_BENCH=ON (it holds src/app/mazepart and
# bench/mazepart_fingerprint). --rev builds REV in a scratch clone and this tree in build/bench,
# both in Release, then compares them. Seeds default to 1 and 7.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
POSITIONS=${POSITIONS:-22:63,23:16,24:40,25:32,26:32,27:32,28:32,29:32,30:40,31:8}
JOBS=${JOBS:-4}

configure_and_build() {  # SOURCE BUILD
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAZEPART_BENCH=ON \
        -DMAZEPART_TESTS=OFF >/dev/null
    cmake --build "$2" -j "$JOBS" --target mazepart mazepart_fingerprint >/dev/null
}

new_hash=false
if [[ ${1:-} == --new-hash ]]; then
    new_hash=true
    shift
fi

# The pixels a PNG decodes to (ffmpeg), for PNGs whose bytes differ.
png_pixels() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgb24 - | cksum; }

# Compares the two folders of one seed; prints the files that differ and returns 1 if any.
compare_dirs() {  # BEFORE_DIR AFTER_DIR
    local differ=0 name
    for name in $( (cd "$1" && ls; cd "$2" && ls) | sort -u); do
        [[ -e $1/$name && -e $2/$name ]] || { echo "  only in one run: $name"; differ=1; continue; }
        cmp -s "$1/$name" "$2/$name" && continue
        case $name in
            *.png)
                [[ $(png_pixels "$1/$name") == "$(png_pixels "$2/$name")" ]] && continue ;;
            frames.hashes)
                if $new_hash && cmp -s <(cut -d' ' -f1,2 "$1/$name") <(cut -d' ' -f1,2 "$2/$name"); then
                    continue
                fi ;;
        esac
        echo "  differs: $name"
        differ=1
    done
    return $differ
}

if [[ ${1:-} == --rev ]]; then
    [[ $# -ge 2 ]] || { echo "usage: $0 --rev REV [SEED...]" >&2; exit 2; }
    rev=$2
    shift 2
    scratch=$(mktemp -d /tmp/mazepart-before.XXXXXX)
    git clone -q "$ROOT" "$scratch/src"
    git -C "$scratch/src" checkout -q "$rev"
    configure_and_build "$scratch/src" "$scratch/build"
    configure_and_build "$ROOT" "$ROOT/build/bench"
    set -- "$scratch/build" "$ROOT/build/bench" "$@"
fi

[[ $# -ge 2 ]] || { echo "usage: $0 BEFORE_BUILD AFTER_BUILD [SEED...]" >&2; exit 2; }
before=$1
after=$2
shift 2
seeds=("$@")
[[ ${#seeds[@]} -gt 0 ]] || seeds=(1 7)
for build in "$before" "$after"; do
    for tool in src/app/mazepart bench/mazepart_fingerprint; do
        [[ -x $build/$tool ]] || { echo "$0: $build/$tool is missing" >&2; exit 2; }
    done
done

out=$(mktemp -d /tmp/mazepart-compare.XXXXXX)
failed=0
for seed in "${seeds[@]}"; do
    for side in before after; do
        build=${!side}
        dir=$out/$side-$seed
        "$build/src/app/mazepart" --headless --clock virtual --seed "$seed" \
            --snapshot-at "$POSITIONS" --out "$dir" --frame-hashes "$dir/frames.hashes" 2>/dev/null
        "$build/bench/mazepart_fingerprint" "$seed" "$dir/fingerprint.txt"
    done
    files=$(cd "$out/before-$seed" && ls | sort -u | wc -l)
    if report=$(compare_dirs "$out/before-$seed" "$out/after-$seed"); then
        echo "seed $seed: $files files the same ($(cd "$out/after-$seed" && ls *.dump | wc -l) dumps" \
            "and their PNGs' pixels, run.wav, frame hashes$($new_hash && echo "' frames and positions")," \
            "$(($(wc -l <"$out/after-$seed/fingerprint.txt") - 1)) refreshes)"
    else
        echo "seed $seed: DIFFERENT:"
        echo "$report"
        failed=1
    fi
    if [[ $seed == 1 ]] && ! $new_hash; then
        if cmp -s "$out/after-1/frames.hashes" "$ROOT/tests/app/golden/seed1.hashes"; then
            echo "seed 1: frame hashes equal tests/app/golden/seed1.hashes"
        else
            echo "seed 1: frame hashes DIFFER from tests/app/golden/seed1.hashes"
            failed=1
        fi
    fi
done
if [[ $failed == 0 ]]; then
    rm -rf "$out"
else
    echo "outputs kept in $out"
fi
exit $failed
