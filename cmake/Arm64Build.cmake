# The Windows-on-ARM build of the same sources. Its rynapi.dll is one ARM64X image: a
# native ARM64 view for native ARM64 processes (the System32 script hosts, PowerShell for
# ARM64) and an Arm64EC view for Arm64EC processes (64-bit Microsoft 365 apps and their
# VBA) and emulated x64 ones, loaded from the same path, so that one InprocServer32 value
# of the 64-bit registry view, which all three read, serves them all. Its rynctl.exe is a
# native ARM64 program.
#
# An x86-64 tree with RYNAPI_WITH_ARM64 makes two trees of its own, built with this
# tree's build, with the same build type and warnings as errors, with clang, lld and the
# sysroots of the toolchain that scripts/build-arm64x-toolchain.sh makes from Debian's
# newer suites, once, into its cache:
#   <build>/arm64ec  cmake/toolchain-clang-mingw-w64-arm64ec.cmake: the Arm64EC objects
#                    and libraries of rynapi.dll alone (target rynapi_arm64ec)
#   <build>/arm64    cmake/toolchain-clang-mingw-w64-aarch64.cmake: everything for
#                    native ARM64, rynapi.dll linked as ARM64X with the Arm64EC tree's
#                    half (cmake/Arm64xLink.cmake), and with RYNAPI_BUILD_TESTS its tests,
#                    which run under Debian 13's arm64 Wine through qemu-user
#                    (cmake/Arm64WineTesting.cmake): <build>/arm64/arm64-tests.sh
#   <build>/arm64ec-tests  with RYNAPI_BUILD_TESTS: the Arm64EC test tree (below):
#                    <build>/arm64ec-tests/arm64-tests.sh
# This tree's package takes the ARM64 files from there:
#   RYNAPI_ARM64_DLL, RYNAPI_ARM64_RYNCTL_EXE, RYNAPI_ARM64_STRIP, RYNAPI_ARM64_LLVM_BIN
# Where the toolchain cannot be had (a suite lacks a release, a download or a build step
# fails), this tree is built and tested without the ARM64 files: RYNAPI_WITH_ARM64 is
# turned off for it, the reason is in <build>/arm64-unavailable.txt, and the test
# command's verdict names it. No plain ARM64 image ever takes the ARM64X one's place.
include(SubTree)

set(RYNAPI_ARM64_BINARY_DIR ${CMAKE_BINARY_DIR}/arm64)
set(RYNAPI_ARM64EC_BINARY_DIR ${CMAKE_BINARY_DIR}/arm64ec)
set(arm64_unavailable ${CMAKE_BINARY_DIR}/arm64-unavailable.txt)
file(REMOVE ${arm64_unavailable})

# rynapi_arm64_cache_script(<script> <folder variable> <reason variable> [NAME=value...]):
# runs a script of this project that makes (or finds) something in the ARM64 cache and
# prints its folder on its last line, with the given environment; its standard error is
# shown. Where it fails the folder is empty and the reason is the script's own line
# ("cannot be had: ..."), else its exit code; where it succeeds the reason is empty.
function(rynapi_arm64_cache_script script folder_variable reason_variable)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${PROJECT_SOURCE_DIR}/${script}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(errors)
    message(STATUS "${errors}")
  endif()
  set(folder "")
  set(reason "")
  if(result EQUAL 0)
    string(STRIP "${output}" output)
    string(REGEX REPLACE ".*\n" "" folder "${output}")
  else()
    string(REGEX MATCH "cannot be had: [^\n]*" reason "${errors}")
    if(NOT reason)
      set(reason "${script} failed (${result})")
    endif()
  endif()
  set(${folder_variable} "${folder}" PARENT_SCOPE)
  set(${reason_variable} "${reason}" PARENT_SCOPE)
endfunction()

# The toolchain: the one given, or the one the script makes now (or finds in its cache,
# at once), so that a missing release or a failed step shows when this tree is
# configured, and a toolchain of a later recipe replaces an earlier one.
set(RYNAPI_ARM64X_TOOLCHAIN "" CACHE PATH "Toolchain of the Windows-on-ARM build; empty: the one scripts/build-arm64x-toolchain.sh makes into its cache")
set(arm64x_toolchain "${RYNAPI_ARM64X_TOOLCHAIN}")
if(NOT arm64x_toolchain)
  rynapi_arm64_cache_script(scripts/build-arm64x-toolchain.sh arm64x_toolchain reason)
  if(reason)
    file(WRITE ${arm64_unavailable} "${reason}\n")
    message(WARNING "No Windows-on-ARM build: the ARM64X toolchain ${reason}. This tree is "
                    "built and tested without the ARM64 files (${arm64_unavailable}).")
    set(RYNAPI_WITH_ARM64 OFF)
    return()
  endif()
endif()
set(RYNAPI_ARM64_LLVM_BIN ${arm64x_toolchain}/bin)
set(RYNAPI_ARM64_STRIP ${RYNAPI_ARM64_LLVM_BIN}/llvm-strip)

# Each tree keeps its compiler's flags (the toolchain's folders) in its cache and its
# compiler checks: another toolchain needs them made again.
foreach(tree arm64 arm64ec arm64ec-tests)
  set(dir ${CMAKE_BINARY_DIR}/${tree})
  string(REPLACE "-" "_" project rynapi_${tree})
  set(record ${dir}/arm64x-toolchain.txt)
  if(EXISTS ${record})
    file(READ ${record} recorded)
    if(NOT recorded STREQUAL arm64x_toolchain)
      file(REMOVE_RECURSE ${dir}/CMakeCache.txt ${dir}/CMakeFiles
                          ${CMAKE_BINARY_DIR}/${project}-prefix/src/${project}-stamp/${project}-configure)
    endif()
  endif()
  file(WRITE ${record} "${arm64x_toolchain}")
endforeach()

# The Arm64EC half: rynapi.dll's objects and libraries, and the Arm64EC DLL itself,
# whose link keeps its inputs for the ARM64X link.
rynapi_sub_tree(rynapi_arm64ec ${RYNAPI_ARM64EC_BINARY_DIR}
  ${PROJECT_SOURCE_DIR}/cmake/toolchain-clang-mingw-w64-arm64ec.cmake
  OPTIONS -DRYNAPI_ARM64X_TOOLCHAIN=${arm64x_toolchain}
          -DRYNAPI_BUILD_TESTS=OFF
          -DRYNAPI_WARNINGS_AS_ERRORS=ON)

rynapi_sub_tree(rynapi_arm64 ${RYNAPI_ARM64_BINARY_DIR}
  ${PROJECT_SOURCE_DIR}/cmake/toolchain-clang-mingw-w64-aarch64.cmake
  DEPENDS rynapi_arm64ec
  OPTIONS -DRYNAPI_ARM64X_TOOLCHAIN=${arm64x_toolchain}
          -DRYNAPI_ARM64EC_TREE=${RYNAPI_ARM64EC_BINARY_DIR}
          -DRYNAPI_BUILD_TESTS=${RYNAPI_BUILD_TESTS}
          -DRYNAPI_WARNINGS_AS_ERRORS=ON)

rynapi_sub_tree_file(RYNAPI_ARM64_DLL ${RYNAPI_ARM64_BINARY_DIR} rynapi)
rynapi_sub_tree_file(RYNAPI_ARM64_RYNCTL_EXE ${RYNAPI_ARM64_BINARY_DIR} rynctl)
rynapi_sub_tree_file(RYNAPI_ARM64EC_DLL ${RYNAPI_ARM64EC_BINARY_DIR} rynapi)

# The Arm64EC test tree, <build>/arm64ec-tests: the library's tests that load rynapi.dll,
# built as Arm64EC programs, whose rynapi.dll is the ARM64 tree's ARM64X image, run under
# the Wine that scripts/build-arm64ec-wine.sh builds with both PE architectures (once,
# into the toolchain's cache; Debian's arm64 Wine runs no Arm64EC program). Where that
# Wine cannot be had, every other tree goes on as usual, the reason is in
# <build>/arm64ec-tests-unavailable.txt, and the test command's verdict names it.
set(RYNAPI_ARM64EC_TESTS_BINARY_DIR ${CMAKE_BINARY_DIR}/arm64ec-tests)
set(arm64ec_tests_unavailable ${CMAKE_BINARY_DIR}/arm64ec-tests-unavailable.txt)
file(REMOVE ${arm64ec_tests_unavailable})
# The test command runs the Arm64EC tests of its GCC tree alone; its clang tree (preset
# check-clang) builds the same Arm64EC programs with the same clang, so it makes none.
option(RYNAPI_WITH_ARM64EC_TESTS "Also build the Arm64EC test tree <build>/arm64ec-tests and its Wine" ON)
if(RYNAPI_BUILD_TESTS AND RYNAPI_WITH_ARM64EC_TESTS)
  set(RYNAPI_ARM64EC_WINE "" CACHE PATH "Wine of the Arm64EC test tree; empty: the one scripts/build-arm64ec-wine.sh makes into its cache")
  set(arm64ec_wine "${RYNAPI_ARM64EC_WINE}")
  if(NOT arm64ec_wine)
    rynapi_arm64_cache_script(scripts/build-arm64ec-wine.sh arm64ec_wine reason
      RYNAPI_ARM64X_TOOLCHAIN=${arm64x_toolchain})
    if(reason)
      file(WRITE ${arm64ec_tests_unavailable} "${reason}\n")
      message(WARNING "No Arm64EC test tree: the Wine that runs Arm64EC ${reason}. The other "
                      "trees are built and tested as usual (${arm64ec_tests_unavailable}).")
    endif()
  endif()
  if(arm64ec_wine)
    rynapi_sub_tree(rynapi_arm64ec_tests ${RYNAPI_ARM64EC_TESTS_BINARY_DIR}
      ${PROJECT_SOURCE_DIR}/cmake/toolchain-clang-mingw-w64-arm64ec.cmake
      DEPENDS rynapi_arm64
      OPTIONS -DRYNAPI_ARM64X_TOOLCHAIN=${arm64x_toolchain}
              -DRYNAPI_ARM64X_IMAGE=${RYNAPI_ARM64_DLL}
              -DRYNAPI_ARM64EC_WINE=${arm64ec_wine}
              -DRYNAPI_BUILD_TESTS=ON
              -DRYNAPI_WARNINGS_AS_ERRORS=ON)
  endif()
endif()
