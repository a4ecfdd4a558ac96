# What both MinGW-w64 GCC toolchain files share: the posix thread-model driver, so that
# std::thread and std::mutex work in the tests; what ships takes the win32 model's runtime
# through the same driver (cmake/ThreadModel.cmake). The including file sets CMAKE_SYSTEM_PROCESSOR and
# RYNAPI_MINGW_PREFIX, the target triplet of Debian's cross tools, first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${RYNAPI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RYNAPI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RYNAPI_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RYNAPI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
