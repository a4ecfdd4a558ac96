# Which of GCC's two C++ runtimes a target is built and linked with.
#
# Debian's MinGW-w64 GCC comes in two thread models, each with a runtime folder of its own
# (/usr/lib/gcc/<triplet>/<version>-posix and <version>-win32: the C++ headers, libstdc++,
# libgcc and the start-up objects). A DLL links its runtime statically, and the posix
# one costs a TLS slot at every load of an x86 DLL (its thread library is set up at each
# load and never gives the slot back), until a host that loads and unloads the DLL often
# runs out of slots. So what ships uses the win32 runtime; the tests keep the posix one,
# whose std::thread and std::mutex they need (GCC 12's win32 model has neither).
#
# A target's model is its property RYNAPI_THREAD_MODEL: "win32" for the modules that ship,
# the endpoint store's DLL (which the component runtime loads and unloads as it does
# rynapi.dll) and the static libraries they link (rynapi_module(<target> WIN32_THREADS)
# sets it), anything else for posix. The options below are given to every target of the
# project and act only on those with the property set, so one compiler serves both models:
#   GCC    -B<win32 folder>/ makes the driver take its headers, libraries and start-up
#          objects from the win32 folder, and -no-pthread drops the posix model's
#          -D_REENTRANT and -lpthread: the same command line as the win32 driver's.
#   clang  the C++ headers of the target's folder, and on linking that folder searched
#          first (the toolchain file names the posix one for every link).
# A library compiled against the win32 headers is linked into posix tests as well: the two
# folders' headers differ only in the thread facilities (c++config.h, gthr-default.h),
# which the win32 headers do not offer, so such a library cannot use them.
#
# RYNAPI_WIN32_RUNTIME_DIR is the win32 folder; without one (a toolchain with another C++
# runtime) every target keeps the toolchain's runtime.

set(rynapi_is_win32 "$<STREQUAL:$<TARGET_PROPERTY:RYNAPI_THREAD_MODEL>,win32>")

# GCC's posix folder: the GCC driver's own, or the one the clang toolchain file names.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE rynapi_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(rynapi_posix_dir "${rynapi_libgcc}" DIRECTORY)
elseif(DEFINED RYNAPI_MINGW_GCC_DIR)
  set(rynapi_posix_dir "${RYNAPI_MINGW_GCC_DIR}")
endif()

if(rynapi_posix_dir)
  string(REGEX REPLACE "-posix$" "-win32" RYNAPI_WIN32_RUNTIME_DIR "${rynapi_posix_dir}")
  if(NOT IS_DIRECTORY "${RYNAPI_WIN32_RUNTIME_DIR}/include/c++")
    message(FATAL_ERROR "No win32 thread-model GCC runtime at ${RYNAPI_WIN32_RUNTIME_DIR} "
      "(package g++-mingw-w64-x86-64-win32 or g++-mingw-w64-i686-win32)")
  endif()
endif()

if(RYNAPI_WIN32_RUNTIME_DIR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(rynapi_win32_options "-B${RYNAPI_WIN32_RUNTIME_DIR}/;-no-pthread")
  add_compile_options("$<$<AND:${rynapi_is_win32},$<COMPILE_LANGUAGE:C,CXX>>:${rynapi_win32_options}>")
  add_link_options("$<${rynapi_is_win32}:${rynapi_win32_options}>")
elseif(RYNAPI_WIN32_RUNTIME_DIR)
  set(rynapi_runtime_dir "$<IF:${rynapi_is_win32},${RYNAPI_WIN32_RUNTIME_DIR},${rynapi_posix_dir}>")
  # The C++ runtime's headers, searched before the Windows headers as GCC does. A command
  # that compiles outside the project's targets (a client built from the package) takes
  # the posix ones, RYNAPI_CXX_RUNTIME_INCLUDE_DIRECTORIES.
  set(RYNAPI_CXX_RUNTIME_INCLUDE_DIRECTORIES "")
  foreach(sub include/c++ include/c++/${RYNAPI_MINGW_PREFIX} include/c++/backward)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${rynapi_runtime_dir}/${sub}>")
    list(APPEND RYNAPI_CXX_RUNTIME_INCLUDE_DIRECTORIES ${rynapi_posix_dir}/${sub})
  endforeach()
  add_link_options("$<${rynapi_is_win32}:-L${RYNAPI_WIN32_RUNTIME_DIR}>")
endif()
