#!/bin/sh
# Prints the benchmark figures of a build tree (default: build), made by scripts/test.sh
# or cmake --build: the dispatch/class-object/instance benchmark and the registration
# benchmark, both run in the tree's Wine prefix, and the size of rynapi.dll once stripped.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"

dll="$BUILD_DIR/platform/apo/tools/rynapi/rynapi.dll"
dll_windows="Z:$(realpath "$dll" | sed 's|/|\\|g')"

"$BUILD_DIR/wine-run.sh" "$BUILD_DIR/benchmarks/rynapi_benchmark.exe"
"$BUILD_DIR/wine-run.sh" "$BUILD_DIR/benchmarks/registration/registration_benchmark.exe" "$dll_windows"

stripped="$(mktemp)"
trap 'rm -f "$stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" "$dll"
size=$(wc -c < "$stripped")
awk -v size="$size" 'BEGIN { printf "Module\n  %-44s %9d bytes = %.1f KiB (target < 128 KiB)\n", "rynapi.dll, stripped", size, size / 1024 }'
