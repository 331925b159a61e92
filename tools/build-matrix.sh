#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every target (tests and benchmarks included) with GCC and clang in Debug, RelWithDebInfo
# and Release, warnings as errors, each in build/matrix/<compiler>-<type>. Usage:
#   tools/build-matrix.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
failed=()
mkdir -p build/matrix
for compiler in g++ clang++; do
  for type in Debug RelWithDebInfo Release; do
    dir=build/matrix/${compiler%++}-$type
    echo "== $compiler $type ($dir)"
    if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
             -DMAZEPART_WERROR=ON -DMAZEPART_BENCH=ON >"$dir.log" 2>&1 &&
           cmake --build "$dir" -j "$jobs" -- -k 0 >>"$dir.log" 2>&1; }; then
      failed+=("$compiler $type")
      grep -E 'error|warning' "$dir.log" | head -20
    fi
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all six builds are clean"
