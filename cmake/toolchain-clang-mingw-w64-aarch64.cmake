# Cross-builds for Windows on ARM64, native ARM64 processes: clang for aarch64-w64-mingw32
# from the toolchain that scripts/build-arm64x-toolchain.sh makes (cmake/WindowsOnArm.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RYNAPI_CLANG_TARGET aarch64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsOnArm.cmake)
