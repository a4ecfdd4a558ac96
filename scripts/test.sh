#!/bin/sh
# Sets up what a fresh machine lacks, builds everything and runs every test under Wine.
# Exits non-zero when anything fails. BUILD_DIR chooses the build tree (default: build).
set -eu
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -DRYNAPI_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
# One virtual display for the whole run: the tests that show message boxes read and
# dismiss them on it, and every Wine process of the prefix shares it.
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
