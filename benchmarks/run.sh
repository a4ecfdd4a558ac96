#!/bin/sh
# Prints the benchmark figures of a build tree (default: build), made by scripts/test.sh
# or cmake --build, and of its x86 tree (<build>/x86) where it has one: for each, the
# dispatch/class-object/instance benchmark, the registration benchmark and the reload
# benchmark (the time of a load plus an unload, and what each load/unload cycle leaves
# behind), run in that tree's Wine prefix, and the size of its rynapi.dll once stripped.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"

figures() {
  tree=$1
  dll="$tree/platform/apo/tools/rynapi/rynapi.dll"
  dll_windows="Z:$(realpath "$dll" | sed 's|/|\\|g')"

  "$tree/wine-run.sh" "$tree/benchmarks/rynapi_benchmark.exe"
  "$tree/wine-run.sh" "$tree/benchmarks/registration/registration_benchmark.exe" "$dll_windows"
  "$tree/wine-run.sh" "$tree/benchmarks/reload/reload_benchmark.exe"

  stripped="$(mktemp)"
  # MinGW's x86-64 strip reads the x86 DLL too.
  x86_64-w64-mingw32-strip -o "$stripped" "$dll"
  size=$(wc -c < "$stripped")
  rm -f "$stripped"
  awk -v size="$size" -v bitness="$2" 'BEGIN { printf "Module\n  %-44s %9d bytes = %.1f KiB (target < 128 KiB)\n", "rynapi.dll (" bitness "), stripped", size, size / 1024 }'
}

echo "== x64: $BUILD_DIR"
figures "$BUILD_DIR" x64
if [ -x "$BUILD_DIR/x86/wine-run.sh" ]; then
  echo
  echo "== x86: $BUILD_DIR/x86"
  figures "$BUILD_DIR/x86" x86
fi
