#!/bin/sh
# Prints the benchmark figures of a build tree (default: build), made by scripts/test.sh
# or cmake --build, and of its x86 and ARM64 trees (<build>/x86, <build>/arm64) where it
# has them: for each, the dispatch/class-object/instance benchmark, the registration
# benchmark and the reload benchmark (the time of a load plus an unload, and what each
# load/unload cycle leaves behind), run in that tree's Wine prefix, and the size of its
# rynapi.dll once stripped. The ARM64 tree's run under arm64 Wine through qemu-user,
# emulated: only their ratios to one another mean anything, not their times beside the
# others'.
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

  echo "Module"
  if [ "$2" = arm64 ]; then
    # The ARM64 tree's rynapi.dll is the ARM64X image (both views); the Arm64EC tree's,
    # the same code for Arm64EC alone, shows what the second view adds. MinGW's strip
    # does not read them; the tree's own (LLVM's) does.
    strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$tree/CMakeCache.txt")
    module_size "$strip" "$dll" "rynapi.dll (arm64, ARM64X)"
    ec_dll="$tree/../arm64ec/platform/apo/tools/rynapi/rynapi.dll"
    [ ! -f "$ec_dll" ] || module_size "$strip" "$ec_dll" "rynapi.dll (Arm64EC alone, unshipped)"
  else
    # MinGW's x86-64 strip reads the x86 DLL too.
    module_size x86_64-w64-mingw32-strip "$dll" "rynapi.dll ($2)"
  fi
}

# module_size <strip> <dll> <label>: the size of the DLL once stripped.
module_size() {
  stripped="$(mktemp)"
  "$1" -o "$stripped" "$2"
  size=$(wc -c < "$stripped")
  rm -f "$stripped"
  awk -v size="$size" -v label="$3" 'BEGIN { printf "  %-44s %9d bytes = %.1f KiB (target < 128 KiB)\n", label ", stripped", size, size / 1024 }'
}

# The ARM64 tree's figures, run by its arm64-tests.sh with the binfmt_misc handler that
# runs arm64 Wine registered for the time.
if [ "${1:-}" = --arm64-figures ]; then
  figures "$2" arm64
  exit 0
fi

echo "== x64: $BUILD_DIR"
figures "$BUILD_DIR" x64
if [ -x "$BUILD_DIR/x86/wine-run.sh" ]; then
  echo
  echo "== x86: $BUILD_DIR/x86"
  figures "$BUILD_DIR/x86" x86
fi
if [ -x "$BUILD_DIR/arm64/arm64-tests.sh" ]; then
  echo
  echo "== arm64: $BUILD_DIR/arm64 (emulated by qemu-user: compare its ratios only)"
  "$BUILD_DIR/arm64/arm64-tests.sh" --run benchmarks/run.sh --arm64-figures "$BUILD_DIR/arm64"
fi
