// rynstore.dll: the in-process server exports of the endpoint store.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include "class_registration.h"
#include "common/error_macros.h"
#include "common/runtime_unload.h"
#include "endpoint_store_object.h"

// The image base of the module this file is linked into: the DLL's own handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

HMODULE ThisModule() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }

}  // namespace

// The DLL entry point: the C++ runtime gives back at unload what it took at load.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*hInstance*/, DWORD dwReason, LPVOID pReserved) noexcept {
    rynapi::ReleaseRuntimeOnUnload(dwReason, pReserved);
    return TRUE;
}

// The store's class object; CLASS_E_CLASSNOTAVAILABLE for any other class.
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return rynapi::store::GetEndpointStoreClassObject(rclsid, riid, ppv);
}

// S_OK while no object, class-object reference or server lock remains; else S_FALSE.
STDAPI DllCanUnloadNow() { return rynapi::store::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

// Registers the class for this module, unless another module serves it
// (HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), nothing changed).
STDAPI DllRegisterServer() {
    rynapi::store::ByteBuffer path;
    RETURN_IF_FAILED(rynapi::store::GetModulePath(ThisModule(), &path));
    return rynapi::store::RegisterStoreClass(reinterpret_cast<LPCWSTR>(path.data()));
}

// Removes the class registration when it names this module; another module's
// registration is left as it is. S_OK in both cases.
STDAPI DllUnregisterServer() {
    rynapi::store::ByteBuffer path;
    RETURN_IF_FAILED(rynapi::store::GetModulePath(ThisModule(), &path));
    const HRESULT hrRemoved = rynapi::store::UnregisterStoreClass(reinterpret_cast<LPCWSTR>(path.data()));
    // Converted: S_FALSE (another module's registration, left alone) is a success here.
    return FAILED(hrRemoved) ? hrRemoved : S_OK;
}
