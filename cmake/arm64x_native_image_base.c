/* A directive for the native side of the ARM64X link of rynapi.dll (cmake/Arm64xLink.cmake):
   MinGW-w64's native C runtime refers to __image_base__, which lld's MinGW driver names as
   another name of __ImageBase for the Arm64EC side alone; a directive in a native object
   gives the native side the same. */
__asm__(
    ".section .drectve,\"yni\"\n"
    ".ascii \" -alternatename:__image_base__=__ImageBase\"\n"
    ".text\n");
