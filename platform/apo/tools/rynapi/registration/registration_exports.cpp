// The registration entry points of the library, called by regsvr32 and installers.
#include <windows.h>

#include "registration/per_user_registration.h"
#include "server/module.h"

// Registers the class and the type library, machine-wide or, once DllInstall has been
// called with "user" in this process, for the current user.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept {
    return rynapi::ModuleObject.ApplyRegistration(true);
}

// Removes what DllRegisterServer wrote.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept {
    return rynapi::ModuleObject.RemoveRegistration(true);
}

// bInstall registers, else removes. The command "user" (in any case, with nothing after
// it) makes this and every later registration of the process per user. A registration
// that fails is removed again, and its failure returned.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) noexcept {
    if (pszCmdLine != nullptr && _wcsnicmp(pszCmdLine, L"user", 5) == 0) {
        rynapi::PerUserRegistration = true;
    }
    rynapi::CrynapiModule& module = rynapi::ModuleObject;
    if (!bInstall) return module.RemoveRegistration(true);
    const HRESULT hr = module.ApplyRegistration(true);
    if (SUCCEEDED(hr)) return hr;
    (void)module.RemoveRegistration(true);
    return hr;
}
