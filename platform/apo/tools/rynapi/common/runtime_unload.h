// What a DLL of ours does at DLL_PROCESS_DETACH so that its statically linked C++ runtime
// gives back what it took at load.
#pragma once

#include <windows.h>

#include <cstddef>  // the C++ runtime's own macros (__GLIBCXX__)

// GCC's libstdc++ clean-up: frees the emergency exception pool that the runtime allocates
// when the module is loaded (some 73 KiB on x64, 19 KiB on x86) and otherwise keeps. The
// clang x64 build links the same runtime. The ARM64 build's libc++ keeps its emergency
// memory in a static buffer, which goes with the module: nothing to free there. A module
// built without exceptions has no pool, and must not name the clean-up: it lives beside
// the pool, and would bring the pool, the exception machinery and the unwinder in.
#if defined(__GLIBCXX__) && defined(__cpp_exceptions)
#define RYNAPI_FREES_EXCEPTION_POOL 1
#endif

#if defined(RYNAPI_FREES_EXCEPTION_POOL)
namespace __gnu_cxx {
void __freeres() noexcept;
}  // namespace __gnu_cxx
#endif

namespace rynapi {

// For the DLL entry point: on FreeLibrary (DLL_PROCESS_DETACH with pReserved null) frees
// the runtime's pool, which a host that unloads and loads the module again would
// otherwise lose at every load. At process exit (pReserved set) the process frees
// everything anyway. Any other call does nothing.
inline void ReleaseRuntimeOnUnload(DWORD dwReason, LPVOID pReserved) noexcept {
#if defined(RYNAPI_FREES_EXCEPTION_POOL)
    if (dwReason == DLL_PROCESS_DETACH && pReserved == nullptr) __gnu_cxx::__freeres();
#else
    (void)dwReason;
    (void)pReserved;
#endif
}

}  // namespace rynapi
