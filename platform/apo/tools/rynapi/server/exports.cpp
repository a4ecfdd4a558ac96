// The library's entry point and the class-object exports; the registration exports are in
// registration_exports.cpp.
#include <cstdlib>

#include <windows.h>
#include <objbase.h>

#include "common/runtime_unload.h"
#include "server/module.h"

using rynapi::ModuleInitFailed;
using rynapi::ModuleObject;

// By the time the loader calls this, the module records are constructed (the object-map
// record first); they are terminated after the DLL_PROCESS_DETACH call, also when the load
// is refused here.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*hInstance*/, DWORD dwReason, LPVOID pReserved) noexcept {
    if (dwReason == DLL_PROCESS_ATTACH && ModuleInitFailed) return FALSE;
    rynapi::ReleaseRuntimeOnUnload(dwReason, pReserved);
    return TRUE;
}

// S_OK once no instance, no client reference to a class object and no server lock remain;
// S_FALSE otherwise, also while unmatched LockServer(FALSE) calls keep the count negative.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return ModuleObject.DllCanUnloadNow(); }

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return ModuleObject.DllGetClassObject(rclsid, riid, ppv);
}

// Nothing in the library throws, so the C++ runtime's terminate handler is never reached.
// Its default form prints the exception's demangled type and brings the demangler and
// the C runtime's stream output into the module; this plain one keeps the module small.
// (These are defined here, in the object the module's exports pull in, so that the
// linker takes them before the runtime's own.)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// What a call of a pure virtual function reaches (none is made: the module records are
// never destroyed). The runtime's own calls std::terminate, which brings the exception
// machinery and the unwinder into a module built without exceptions, where clang refers
// to it; GCC's reference is weak and would leave a null address instead.
extern "C" void __cxa_pure_virtual() { std::abort(); }
