#!/bin/sh
# Prints the benchmark figures of a build tree (default: build), made by scripts/test.sh
# or cmake --build: the benchmark program, run in the tree's Wine prefix, and the size of
# rynapi.dll once stripped.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"

"$BUILD_DIR/wine-run.sh" "$BUILD_DIR/benchmarks/rynapi_benchmark.exe"

dll="$BUILD_DIR/platform/apo/tools/rynapi/rynapi.dll"
stripped="$(mktemp)"
trap 'rm -f "$stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" "$dll"
size=$(wc -c < "$stripped")
printf 'Module\n  %-44s %9d bytes = %.1f KiB (target < 128 KiB)\n' "rynapi.dll, stripped" "$size" "$(echo "$size / 1024" | bc -l)"
