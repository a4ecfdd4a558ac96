#!/bin/sh
# Prints the benchmark figures of a build tree (default: build), made by scripts/test.sh
# or cmake --build, and of its x86 and ARM64 trees (<build>/x86, <build>/arm64) where it
# has them: for each, the dispatch/class-object/instance benchmark, the registration
# benchmark and the reload benchmark (the time of a load plus an unload, and what each
# load/unload cycle leaves behind), run in that tree's Wine prefix, and the size of its
# rynapi.dll once stripped, beside its target. The ARM64 tree's run under arm64 Wine
# through qemu-user, emulated: only their ratios to one another mean anything, not their
# times beside the others'.
#   benchmarks/run.sh --sizes [build-dir]   the sizes alone, without running anything
set -eu
cd "$(dirname "$0")/.."
sizes_only=""
if [ "${1:-}" = --sizes ]; then
  sizes_only=yes
  shift
fi
BUILD_DIR="${1:-build}"

figures() {
  tree=$1
  dll="$tree/platform/apo/tools/rynapi/rynapi.dll"
  dll_windows="Z:$(realpath "$dll" | sed 's|/|\\|g')"

  "$tree/wine-run.sh" "$tree/benchmarks/rynapi_benchmark.exe"
  "$tree/wine-run.sh" "$tree/benchmarks/registration/registration_benchmark.exe" "$dll_windows"
  "$tree/wine-run.sh" "$tree/benchmarks/reload/reload_benchmark.exe"
}

# sizes <tree> <machine>: the tree's rynapi.dll once stripped, against its target: 96 KiB
# on x64, 128 on x86, 192 for the ARM64X image, which holds the library twice (ARM64 and
# Arm64EC, each with libc++).
sizes() {
  tree=$1
  dll="$tree/platform/apo/tools/rynapi/rynapi.dll"
  echo "Module"
  case $2 in
  arm64)
    # The Arm64EC tree's DLL, the same code for Arm64EC alone, shows what the second
    # view adds. MinGW's strip does not read them; the toolchain's (LLVM's) does.
    strip="$(cat "$tree/arm64x-toolchain.txt")/bin/llvm-strip"
    module_size "$strip" "$dll" "rynapi.dll (arm64, ARM64X)" 192
    ec_dll="$tree/../arm64ec/platform/apo/tools/rynapi/rynapi.dll"
    [ ! -f "$ec_dll" ] || module_size "$strip" "$ec_dll" "rynapi.dll (Arm64EC alone, unshipped)" "" ;;
  # MinGW's x86-64 strip reads the x86 DLL too.
  x86) module_size x86_64-w64-mingw32-strip "$dll" "rynapi.dll (x86)" 128 ;;
  *) module_size x86_64-w64-mingw32-strip "$dll" "rynapi.dll ($2)" 96 ;;
  esac
}

# module_size <strip> <dll> <label> <target KiB, or empty>: the size of the DLL once
# stripped, and whether it is within its target.
module_size() {
  stripped="$(mktemp)"
  "$1" -o "$stripped" "$2"
  size=$(wc -c < "$stripped")
  rm -f "$stripped"
  awk -v size="$size" -v label="$3" -v target="$4" 'BEGIN {
    verdict = target == "" ? "" : sprintf(" (target <= %d KiB: %s)", target, size <= target * 1024 ? "met" : "MISSED")
    printf "  %-50s %9d bytes = %.1f KiB%s\n", label ", stripped", size, size / 1024, verdict
  }'
}

# The ARM64 tree's figures, run by its arm64-tests.sh with the binfmt_misc handler that
# runs arm64 Wine registered for the time.
if [ "${1:-}" = --arm64-figures ]; then
  figures "$2"
  exit 0
fi

echo "== x64: $BUILD_DIR"
[ -n "$sizes_only" ] || figures "$BUILD_DIR"
sizes "$BUILD_DIR" x64
if [ -x "$BUILD_DIR/x86/wine-run.sh" ]; then
  echo
  echo "== x86: $BUILD_DIR/x86"
  [ -n "$sizes_only" ] || figures "$BUILD_DIR/x86"
  sizes "$BUILD_DIR/x86" x86
fi
if [ -x "$BUILD_DIR/arm64/arm64-tests.sh" ]; then
  echo
  echo "== arm64: $BUILD_DIR/arm64 (emulated by qemu-user: compare its ratios only)"
  [ -n "$sizes_only" ] ||
    "$BUILD_DIR/arm64/arm64-tests.sh" --run benchmarks/run.sh --arm64-figures "$BUILD_DIR/arm64"
  sizes "$BUILD_DIR/arm64" arm64
fi
