#!/bin/sh
# Sets up what a fresh machine lacks, builds everything and runs every test under Wine on
# four trees: the GCC x86-64 build (the one that ships), the x86 build of the same
# sources, which the first tree makes in <tree>/x86 (cmake/X86Build.cmake) and whose
# programs run under Wine's 32-bit side, the clang build (clang and lld for x86-64,
# warnings as errors), and the ARM64 build that the first tree makes in <tree>/arm64
# (cmake/Arm64Build.cmake), whose programs run under arm64 Wine through qemu-user.
# Exits non-zero when anything fails.
#   BUILD_DIR        the GCC build tree (default: build); its x86 tree is $BUILD_DIR/x86
#   CLANG_BUILD_DIR  the clang build tree (default: $BUILD_DIR-clang)
# Each tree has its own Wine prefix (<tree>/wine-prefix).
set -eu
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
CLANG_BUILD_DIR="${CLANG_BUILD_DIR:-$BUILD_DIR-clang}"
scripts/install-deps.sh --with-clang --with-arm64

cmake -S . -B "$BUILD_DIR" -DRYNAPI_BUILD_TESTS=ON -DRYNAPI_WITH_X86=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
cmake -S . -B "$CLANG_BUILD_DIR" -DRYNAPI_BUILD_TESTS=ON -DRYNAPI_WARNINGS_AS_ERRORS=ON -DRYNAPI_WITH_X86=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/toolchain-clang-mingw-w64-x86_64.cmake"
cmake --build "$CLANG_BUILD_DIR" -j "$(nproc)"

# One virtual display for each tree's whole run: the tests that show message boxes read
# and dismiss them on it, and every Wine process of the tree's prefix shares it. The
# trees run one after the other; all run even when one fails.
failed=""
for tree in "$BUILD_DIR" "$BUILD_DIR/x86" "$CLANG_BUILD_DIR"; do
  echo "==> Tests of $tree"
  xvfb-run -a -s "-screen 0 1024x768x24" \
    ctest --test-dir "$tree" --output-on-failure -j "$(nproc)" || failed="$failed $tree"
done
# The ARM64 tree that the first tree makes (cmake/Arm64Build.cmake), under arm64 Wine
# through qemu-user; its runner registers the binfmt_misc handler for the run alone. At
# most 6 jobs: every Wine process of it runs emulated.
if [ -x "$BUILD_DIR/arm64/arm64-tests.sh" ]; then
  echo "==> Tests of $BUILD_DIR/arm64"
  xvfb-run -a -s "-screen 0 1024x768x24" \
    "$BUILD_DIR/arm64/arm64-tests.sh" --output-on-failure -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" || failed="$failed $BUILD_DIR/arm64"
fi
if [ -n "$failed" ]; then
  echo "Tests failed in:$failed" >&2
  exit 1
fi
