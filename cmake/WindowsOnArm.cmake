# What the Windows-on-ARM toolchain files share (toolchain-clang-mingw-w64-aarch64.cmake,
# toolchain-clang-mingw-w64-arm64ec.cmake, which set RYNAPI_CLANG_TARGET): clang, lld and
# LLVM's tools of the toolchain that scripts/build-arm64x-toolchain.sh makes from Debian's
# newer suites, and its sysroot for the target: MinGW-w64's headers, C runtime (the
# Universal C Runtime) and import libraries, compiler-rt's builtins and a static libc++
# (libc++abi and libunwind inside). The C++ runtime is therefore libc++, not GCC's
# libstdc++ as in the x86-64 and x86 builds. Resources are compiled by llvm-windres
# (binutils' windres has no ARM target), type libraries by the same widl as in the other
# builds.
#   RYNAPI_ARM64X_TOOLCHAIN  the toolchain's folder; when unset, the script is run at
#                            every configure (it returns at once when its cache already
#                            holds one)
set(CMAKE_SYSTEM_NAME Windows)

# try_compile runs this file again in a project of its own: hand it the toolchain.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RYNAPI_ARM64X_TOOLCHAIN RYNAPI_CLANG_TARGET)
if(NOT RYNAPI_ARM64X_TOOLCHAIN)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-arm64x-toolchain.sh
    OUTPUT_VARIABLE toolchain_output
    RESULT_VARIABLE toolchain_result)
  if(NOT toolchain_result EQUAL 0)
    message(FATAL_ERROR "The Windows-on-ARM toolchain could not be made (scripts/build-arm64x-toolchain.sh)")
  endif()
  string(STRIP "${toolchain_output}" toolchain_output)
  string(REGEX REPLACE ".*\n" "" toolchain_output "${toolchain_output}")
  set(RYNAPI_ARM64X_TOOLCHAIN "${toolchain_output}")
endif()
if(NOT EXISTS "${RYNAPI_ARM64X_TOOLCHAIN}/.complete")
  message(FATAL_ERROR "${RYNAPI_ARM64X_TOOLCHAIN} is not a complete Windows-on-ARM toolchain (scripts/build-arm64x-toolchain.sh)")
endif()
set(sysroot ${RYNAPI_ARM64X_TOOLCHAIN}/${RYNAPI_CLANG_TARGET})
set(bin ${RYNAPI_ARM64X_TOOLCHAIN}/bin)

set(CMAKE_C_COMPILER ${bin}/clang)
set(CMAKE_CXX_COMPILER ${bin}/clang++)
set(CMAKE_C_COMPILER_TARGET ${RYNAPI_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${RYNAPI_CLANG_TARGET})
set(CMAKE_SYSROOT ${sysroot})
# The toolchain's resource folder holds clang's own headers and compiler-rt's builtins
# for both targets.
set(resource_dir "-resource-dir=${RYNAPI_ARM64X_TOOLCHAIN}/clang")
# The C++ flags reach the link of C++ modules too, which so gets libc++. The sysroot's
# libc++abi headers would declare their functions dllimport otherwise, as for a DLL
# runtime; here it is linked in statically.
set(CMAKE_C_FLAGS_INIT "${resource_dir}")
set(CMAKE_CXX_FLAGS_INIT "${resource_dir} -stdlib=libc++ -D_LIBCXXABI_DISABLE_VISIBILITY_ANNOTATIONS")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -rtlib=compiler-rt -unwindlib=libunwind")
endforeach()

set(CMAKE_RC_COMPILER ${bin}/llvm-windres)
set(CMAKE_RC_FLAGS_INIT "--target=${RYNAPI_CLANG_TARGET} -I${sysroot}/include")
foreach(tool AR RANLIB NM OBJDUMP OBJCOPY STRIP DLLTOOL READOBJ)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} ${bin}/llvm-${name})
endforeach()
set(RYNAPI_LLD ${bin}/ld.lld)

set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
