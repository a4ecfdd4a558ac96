# The ARM64 build of the same sources, for native ARM64 processes on Windows on ARM (the
# System32 script hosts, PowerShell for ARM64, every ARM64 program), which load only ARM64
# in-process servers. An x86-64 tree with RYNAPI_WITH_ARM64 makes it as a tree of its
# own, <build>/arm64, configured with cmake/toolchain-clang-mingw-w64-aarch64.cmake
# (clang, lld and the sysroot that scripts/build-arm64-sysroot.sh builds from Debian's
# source packages, once, into its cache) and built with this tree's build (target
# rynapi_arm64), with the same build type, warnings as errors and, with
# RYNAPI_BUILD_TESTS, its own tests, which run under Debian 13's arm64 Wine through
# qemu-user (cmake/Arm64WineTesting.cmake):
#   <build>/arm64/arm64-tests.sh
# This tree's package takes the ARM64 files from there:
#   RYNAPI_ARM64_DLL, RYNAPI_ARM64_RYNCTL_EXE, RYNAPI_ARM64_STRIP
include(ExternalProject)

set(RYNAPI_ARM64_BINARY_DIR ${CMAKE_BINARY_DIR}/arm64)

# The sysroot: the one given, or the one the script builds now (or finds in its cache,
# at once) so that a missing package or a failed step shows when this tree is
# configured, and a sysroot of a later recipe replaces an earlier one.
set(RYNAPI_ARM64_SYSROOT "" CACHE PATH "Sysroot of the ARM64 build; empty: the one scripts/build-arm64-sysroot.sh builds into its cache")
set(arm64_sysroot "${RYNAPI_ARM64_SYSROOT}")
if(NOT arm64_sysroot)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-arm64-sysroot.sh
    OUTPUT_VARIABLE sysroot_output
    RESULT_VARIABLE sysroot_result)
  if(NOT sysroot_result EQUAL 0)
    message(FATAL_ERROR "The arm64 sysroot could not be built (scripts/build-arm64-sysroot.sh); "
                        "configure with -DRYNAPI_WITH_ARM64=OFF to build without the ARM64 tree")
  endif()
  string(STRIP "${sysroot_output}" sysroot_output)
  string(REGEX REPLACE ".*\n" "" arm64_sysroot "${sysroot_output}")
endif()

# The ARM64 tree keeps its compiler's flags (the sysroot's resource folder) in its cache
# and its compiler checks: another sysroot needs them made again.
set(sysroot_record ${RYNAPI_ARM64_BINARY_DIR}/arm64-sysroot.txt)
if(EXISTS ${sysroot_record})
  file(READ ${sysroot_record} recorded_sysroot)
  if(NOT recorded_sysroot STREQUAL arm64_sysroot)
    file(REMOVE_RECURSE ${RYNAPI_ARM64_BINARY_DIR}/CMakeCache.txt ${RYNAPI_ARM64_BINARY_DIR}/CMakeFiles
                        ${CMAKE_BINARY_DIR}/rynapi_arm64-prefix/src/rynapi_arm64-stamp/rynapi_arm64-configure)
  endif()
endif()
file(WRITE ${sysroot_record} "${arm64_sysroot}")

ExternalProject_Add(rynapi_arm64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${RYNAPI_ARM64_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-clang-mingw-w64-aarch64.cmake
    -DRYNAPI_ARM64_SYSROOT=${arm64_sysroot}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DRYNAPI_BUILD_TESTS=${RYNAPI_BUILD_TESTS}
    -DRYNAPI_WARNINGS_AS_ERRORS=ON
  # The ARM64 tree tracks its own sources: it is built whenever this tree is.
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

include(SubTreeFile)
rynapi_sub_tree_file(RYNAPI_ARM64_DLL ${RYNAPI_ARM64_BINARY_DIR} rynapi)
rynapi_sub_tree_file(RYNAPI_ARM64_RYNCTL_EXE ${RYNAPI_ARM64_BINARY_DIR} rynctl)
# This tree's strip (binutils for x86-64) does not read ARM64 modules; LLVM's does.
find_program(RYNAPI_ARM64_STRIP NAMES llvm-strip-14 llvm-strip REQUIRED)
