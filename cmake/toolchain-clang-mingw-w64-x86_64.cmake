# Cross-builds for Windows x86-64 with Debian's clang and lld, against what Debian ships
# for MinGW-w64's GCC: the Windows headers and import libraries, and GCC's posix-thread
# C++ runtime (libstdc++, libgcc, winpthread), linked statically as in the GCC build; what
# ships takes GCC's win32 thread-model runtime instead (cmake/ThreadModel.cmake).
# Resources are still compiled by MinGW's windres, type libraries by widl.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RYNAPI_MINGW_PREFIX x86_64-w64-mingw32)
set(RYNAPI_CLANG_TARGET x86_64-w64-windows-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${RYNAPI_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${RYNAPI_CLANG_TARGET})
set(CMAKE_RC_COMPILER ${RYNAPI_MINGW_PREFIX}-windres)
# MinGW's binary tools, which read clang's objects (LLVM's own are not installed with
# clang on Debian, and the build machine's ar and strip do not know Windows objects).
foreach(tool AR RANLIB NM OBJDUMP OBJCOPY STRIP DLLTOOL ADDR2LINE READELF)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/${RYNAPI_MINGW_PREFIX}-${name})
endforeach()

# MinGW's headers and libraries. Without a sysroot clang would also search the build
# machine's own /usr/include.
set(CMAKE_SYSROOT /usr/${RYNAPI_MINGW_PREFIX})

# GCC's runtime folder (/usr/lib/gcc/x86_64-w64-mingw32/<version>-posix). Clang does not
# find it by itself: it cannot read the "-posix" suffix of the version.
file(GLOB RYNAPI_MINGW_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${RYNAPI_MINGW_PREFIX}/*-posix)
list(SORT RYNAPI_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET RYNAPI_MINGW_GCC_DIRS 0 RYNAPI_MINGW_GCC_DIR)
if(NOT IS_DIRECTORY "${RYNAPI_MINGW_GCC_DIR}/include/c++")
  message(FATAL_ERROR "No posix-thread MinGW-w64 GCC runtime under /usr/lib/gcc/${RYNAPI_MINGW_PREFIX} (package g++-mingw-w64-x86-64-posix)")
endif()

# The C++ runtime's headers are chosen per target, from this folder or from the win32
# thread model's beside it (cmake/ThreadModel.cmake).

# lld: the GNU MinGW linker does not take clang's objects. -pthread links winpthread,
# which GCC's posix runtime needs and GCC's driver adds by itself (the win32 runtime does
# not refer to it, so nothing of it is linked there).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -L${RYNAPI_MINGW_GCC_DIR}")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${RYNAPI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
