# Cross-builds for Windows on ARM64 (native ARM64 processes) with Debian's clang 14 and
# lld, against a sysroot that scripts/build-arm64-sysroot.sh builds from Debian's source
# packages: MinGW-w64's headers, C runtime and import libraries for aarch64-w64-mingw32,
# compiler-rt's builtins and a static libc++ (libc++abi and libunwind inside). The C++
# runtime is therefore libc++, not GCC's libstdc++ as in the x86-64 and x86 builds.
# Resources are compiled by llvm-windres (binutils' windres has no ARM64 target), type
# libraries by the same widl as in the other builds.
#   RYNAPI_ARM64_SYSROOT  the sysroot; when unset, the script is run at every configure
#                         (it returns at once when its cache already holds one)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RYNAPI_CLANG_TARGET aarch64-w64-mingw32)
# try_compile runs this file again in a project of its own: hand it the sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RYNAPI_ARM64_SYSROOT)
if(NOT RYNAPI_ARM64_SYSROOT)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-arm64-sysroot.sh
    OUTPUT_VARIABLE sysroot_output
    RESULT_VARIABLE sysroot_result)
  if(NOT sysroot_result EQUAL 0)
    message(FATAL_ERROR "The arm64 sysroot could not be built (scripts/build-arm64-sysroot.sh)")
  endif()
  string(STRIP "${sysroot_output}" sysroot_output)
  string(REGEX REPLACE ".*\n" "" sysroot_output "${sysroot_output}")
  set(RYNAPI_ARM64_SYSROOT "${sysroot_output}")
endif()
if(NOT EXISTS "${RYNAPI_ARM64_SYSROOT}/.complete")
  message(FATAL_ERROR "${RYNAPI_ARM64_SYSROOT} is not a complete arm64 sysroot (scripts/build-arm64-sysroot.sh)")
endif()

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${RYNAPI_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${RYNAPI_CLANG_TARGET})
set(CMAKE_SYSROOT ${RYNAPI_ARM64_SYSROOT})
# The sysroot's resource folder holds clang's own headers and compiler-rt's builtins
# for this target, which Debian's clang package does not have.
set(resource_dir "-resource-dir=${RYNAPI_ARM64_SYSROOT}/clang")
# The C++ flags reach the link of C++ modules too, which so gets libc++. The sysroot's
# libc++abi headers would declare their functions dllimport otherwise, as for a DLL
# runtime; here it is linked in statically.
set(CMAKE_C_FLAGS_INIT "${resource_dir}")
set(CMAKE_CXX_FLAGS_INIT "${resource_dir} -stdlib=libc++ -D_LIBCXXABI_DISABLE_VISIBILITY_ANNOTATIONS")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -rtlib=compiler-rt -unwindlib=libunwind")
endforeach()

set(CMAKE_RC_COMPILER llvm-windres-14)
set(CMAKE_RC_FLAGS_INIT "--target=${RYNAPI_CLANG_TARGET} -I${RYNAPI_ARM64_SYSROOT}/include")
foreach(tool AR RANLIB NM OBJDUMP OBJCOPY STRIP DLLTOOL ADDR2LINE READELF)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/llvm-${name}-14)
endforeach()

set(CMAKE_FIND_ROOT_PATH ${RYNAPI_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
