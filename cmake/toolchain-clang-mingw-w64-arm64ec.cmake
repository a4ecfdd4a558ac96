# Cross-builds the Arm64EC half of the ARM64X rynapi.dll (the code that Arm64EC and
# emulated x64 processes run): clang for arm64ec-w64-mingw32 from the toolchain that
# scripts/build-arm64x-toolchain.sh makes (cmake/WindowsOnArm.cmake).
set(CMAKE_SYSTEM_PROCESSOR ARM64EC)
set(RYNAPI_CLANG_TARGET arm64ec-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsOnArm.cmake)
