# The x86 build of the same sources, for 32-bit clients (an in-process server loads only
# into a process of its own bitness). An x86-64 tree with RYNAPI_WITH_X86 makes it as a
# second tree of its own, <build>/x86, configured with cmake/toolchain-mingw-w64-i686.cmake
# and built with this tree's build (target rynapi_x86), with the same build type, the same
# warnings and, with RYNAPI_BUILD_TESTS, its own tests and Wine prefix:
#   ctest --test-dir <build>/x86
# This tree's package, demo and side-by-side tests take the x86 files from there:
#   RYNAPI_X86_DLL, RYNAPI_X86_STORE_DLL, RYNAPI_X86_RYNCTL_EXE
include(SubTree)

set(RYNAPI_X86_BINARY_DIR ${CMAKE_BINARY_DIR}/x86)

rynapi_sub_tree(rynapi_x86 ${RYNAPI_X86_BINARY_DIR}
  ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-w64-i686.cmake
  OPTIONS -DRYNAPI_BUILD_TESTS=${RYNAPI_BUILD_TESTS}
          -DRYNAPI_WARNINGS_AS_ERRORS=${RYNAPI_WARNINGS_AS_ERRORS})

rynapi_sub_tree_file(RYNAPI_X86_DLL ${RYNAPI_X86_BINARY_DIR} rynapi)
rynapi_sub_tree_file(RYNAPI_X86_STORE_DLL ${RYNAPI_X86_BINARY_DIR} rynstore)
rynapi_sub_tree_file(RYNAPI_X86_RYNCTL_EXE ${RYNAPI_X86_BINARY_DIR} rynctl)
