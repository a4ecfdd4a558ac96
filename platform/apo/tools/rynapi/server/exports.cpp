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

// No exception leaves a method or export of the library, so the C++ runtime's terminate
// handler is never reached. Its default form prints the exception's demangled type and
// brings the demangler and the C runtime's stream output into the module; this plain one
// keeps the module small. (It is defined here, in the object the module's exports pull
// in, so that the linker takes it before the runtime's own.)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
