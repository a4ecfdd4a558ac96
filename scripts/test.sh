#!/bin/sh
# The test command: sets up what a fresh machine lacks, builds every tree through its
# preset and runs its tests under Wine, then prints one verdict line over all of them;
# exits non-zero when anything fails. README.md ("Building and testing from source")
# describes the trees and the run.
# Exits non-zero too when the ARM64X toolchain could not be had, or the Wine that runs the
# Arm64EC test tree: the other trees are then built and tested all the same, and the
# verdict says why the package has no ARM64 files or which tree did not run.
#   BUILD_DIR        the GCC build tree (default: build, the preset's); its x86, ARM64 and
#                    Arm64EC test trees are $BUILD_DIR/x86, $BUILD_DIR/arm64 and
#                    $BUILD_DIR/arm64ec-tests
#   CLANG_BUILD_DIR  the clang build tree (default: $BUILD_DIR-clang)
#   JOBS             parallel build and test jobs (default: the number of processors), for
#                    every build this run starts: the trees, the ARM64 sysroot, the Wine of
#                    the Arm64EC test tree, and the second tree of the reproducibility test
set -eu
cd "$(dirname "$0")/.."
started=$(date +%s)

BUILD_DIR="${BUILD_DIR:-build}"
CLANG_BUILD_DIR="${CLANG_BUILD_DIR:-$BUILD_DIR-clang}"
JOBS="${JOBS:-$(nproc)}"
# The sysroot script and the tests that build (package_reproducible) read it too.
export JOBS
scripts/install-deps.sh --with-clang --with-arm64

# The trees, one a line: <folder> <configure preset>, or "-" for a tree that another
# tree's build makes (an x86 or ARM64 tree is made by its x86-64 tree, listed before it).
trees="$BUILD_DIR check
$BUILD_DIR/x86 -
$BUILD_DIR/arm64 -
$BUILD_DIR/arm64ec-tests -
$CLANG_BUILD_DIR check-clang"

# Each tree's build output goes to <tree>/build.log; a failing build shows its end.
build_failed=""
while read -r tree preset; do
  [ "$preset" = - ] && continue
  echo "==> Build of $tree (preset $preset)"
  mkdir -p "$tree"
  if ! { cmake --preset "$preset" -B "$tree" && cmake --build "$tree" -j "$JOBS"; } </dev/null >"$tree/build.log" 2>&1; then
    tail -n 40 "$tree/build.log"
    echo "the build of $tree failed: $tree/build.log" >&2
    build_failed="$build_failed $tree"
  fi
done <<EOF
$trees
EOF

# One virtual display for each tree's whole run: the tests that show message boxes read
# and dismiss them on it, and every Wine process of the tree's prefixes shares it. The
# trees run one after the other; all run even when one fails.
passed=""
failed=""
skipped=""
while read -r tree preset; do
  if [ ! -f "$tree/CTestTestfile.cmake" ]; then
    # Where the ARM64X toolchain cannot be had, the x86-64 tree makes no ARM64 tree.
    if [ "$tree" = "$BUILD_DIR/arm64" ] && [ ! -d "$tree" ]; then
      continue
    fi
    # Nor an Arm64EC test tree where its Wine cannot be had: the verdict says why.
    if [ "$tree" = "$BUILD_DIR/arm64ec-tests" ] &&
      { [ -f "$BUILD_DIR/arm64ec-tests-unavailable.txt" ] || [ ! -d "$BUILD_DIR/arm64" ]; }; then
      continue
    fi
    failed="$failed, $tree (not built)"
    continue
  fi
  echo "==> Tests of $tree"
  # An ARM64 tree's tests run through its runner, which registers the binfmt_misc
  # handler for arm64 programs for the run alone; at most 6 jobs, as every Wine process
  # of it runs emulated.
  run_tests="ctest --test-dir $tree"
  # The tree's own temporary folder, where its Wine servers keep their folders (which
  # Wine leaves behind); a passing run takes it back below.
  case $tree in /*) tree_tmp=$tree/tmp ;; *) tree_tmp=$(pwd)/$tree/tmp ;; esac
  mkdir -p "$tree_tmp"
  jobs=$JOBS
  if [ -x "$tree/arm64-tests.sh" ]; then
    run_tests="$tree/arm64-tests.sh"
    [ "$jobs" -le 6 ] || jobs=6
  fi
  {
    status=0
    # shellcheck disable=SC2086
    TMPDIR=$tree_tmp xvfb-run -a -s "-screen 0 1024x768x24" $run_tests --output-on-failure -j "$jobs" </dev/null ||
      status=$?
    echo "$status" >"$tree/test.status"
  } 2>&1 | tee "$tree/test.log"
  status=$(cat "$tree/test.status")
  # "100% tests passed, 0 tests failed out of 64"
  summary=$(sed -n 's/^.*tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' "$tree/test.log" | tail -n 1)
  count_failed=${summary% *} count_all=${summary#* }
  # Where arm64 programs cannot run, the ARM64 runner runs the checks on the build
  # machine alone and writes why the rest did not run.
  skip_reason=""
  if [ -x "$tree/arm64-tests.sh" ] && [ -f "$tree/arm64-wine-skipped.txt" ]; then
    skip_reason=$(cat "$tree/arm64-wine-skipped.txt")
    skipped="$skipped, the tests of $tree under arm64 Wine ($skip_reason)"
  fi
  # A tree whose tests all ran and passed takes back what earlier runs left in it: the
  # prefixes of tests that failed then (1.3 GB each once the template is gone), and the
  # Wine servers' folders.
  if [ "$status" -eq 0 ] && [ -z "$skip_reason" ] && [ -x "$tree/wine-run.sh" ]; then
    TMPDIR=$tree_tmp "$tree/wine-run.sh" --sweep
  fi
  [ "$status" -ne 0 ] || rm -rf "$tree_tmp"
  if [ "$status" -eq 0 ] && [ -n "$skip_reason" ]; then
    passed="$passed, $tree (its $count_all checks on the build machine alone)"
  elif [ "$status" -eq 0 ]; then
    passed="$passed, $tree ($count_all tests)"
  else
    failed_tests=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$tree/test.log" |
      tr '\n' ' ')
    failed="$failed, $tree (${count_failed:-?} of ${count_all:-?} tests failed: ${failed_tests% })"
  fi
done <<EOF
$trees
EOF

# What the runs left of Wine prefixes (a folder with a system.reg), counted once however
# many prefixes hard-link a file.
prefixes=$(printf '%s\n' "$trees" | while read -r tree preset; do
  [ ! -d "$tree" ] || find "$tree" -name system.reg -not -path '*/drive_c/*' -exec dirname {} \;
done | sort -u)
left="no Wine prefixes left"
if [ -n "$prefixes" ]; then
  # shellcheck disable=SC2086
  left="Wine prefixes left: $(du -scm $prefixes | tail -n 1 | cut -f1) MiB in $(echo "$prefixes" | wc -l) ($(echo $prefixes))"
fi
# Why the x86-64 tree was made without the ARM64 files (cmake/Arm64Build.cmake).
no_arm64=""
if [ -f "$BUILD_DIR/arm64-unavailable.txt" ]; then
  no_arm64="no ARM64X rynapi.dll, so no ARM64 files in the package: the ARM64X toolchain $(cat "$BUILD_DIR/arm64-unavailable.txt")"
fi
# Why the x86-64 tree was made without the Arm64EC test tree (cmake/Arm64Build.cmake).
if [ -f "$BUILD_DIR/arm64ec-tests-unavailable.txt" ]; then
  no_arm64="${no_arm64:+$no_arm64; }no Arm64EC test tree ($BUILD_DIR/arm64ec-tests): the Wine that runs Arm64EC $(cat "$BUILD_DIR/arm64ec-tests-unavailable.txt")"
fi
elapsed=$(($(date +%s) - started))
took="$((elapsed / 60)) min $((elapsed % 60)) s"
passed=${passed#, }
failed=${failed#, }
failed=${failed# }
skipped=${skipped#, }
# A skip alone does not fail the run, but the verdict names it and its reason.
if [ -z "$failed" ] && [ -z "$build_failed" ] && [ -z "$no_arm64" ] && [ -z "$skipped" ]; then
  echo "==> Verdict: passed in every tree: $passed; $left; $took"
  exit 0
fi
if [ -z "$failed" ] && [ -z "$build_failed" ] && [ -z "$no_arm64" ]; then
  echo "==> Verdict: passed: $passed; skipped: $skipped; $left; $took"
  exit 0
fi
if [ -z "$failed" ] && [ -z "$build_failed" ]; then
  echo "==> Verdict: FAILED: $no_arm64; passed in every other tree: $passed${skipped:+; skipped: $skipped}; $left; $took" >&2
  exit 1
fi
echo "==> Verdict: FAILED in ${build_failed:+build of$build_failed; }${failed:-no tree's tests}${no_arm64:+; $no_arm64}; passed: ${passed:-none}${skipped:+; skipped: $skipped}; $left; $took" >&2
exit 1
