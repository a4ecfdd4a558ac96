# Cross-builds for Windows x86 (32-bit) with Debian's MinGW-w64 (posix thread model),
# from the same sources as the x86-64 build. Its programs run under Wine's 32-bit side,
# in a 64-bit prefix (WoW64).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(RYNAPI_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-gcc.cmake)
