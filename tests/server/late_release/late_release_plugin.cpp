// A plug-in of a host process that takes rynapi.dll's class object and gives it back only
// in its own DLL_PROCESS_DETACH. At process exit the loader detaches rynapi.dll first
// (it was loaded after the plug-in), so the release reaches a module that has already
// gone through its unload.
#include <windows.h>
#include <unknwn.h>

#include "rynapi.h"

namespace {

IClassFactory* g_pClassObject = nullptr;

}  // namespace

// Loads the module at pszPath and keeps its class object. S_OK, or the failed step's code.
// Not stdcall, so that the x86 export is undecorated too.
extern "C" __declspec(dllexport) HRESULT HoldClassObject(LPCWSTR pszPath) {
    const HMODULE hModule = LoadLibraryW(pszPath);
    if (hModule == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto pGetClassObject = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, "DllGetClassObject")));
    if (pGetClassObject == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    return pGetClassObject(CLSID_RynAPI, IID_IClassFactory, reinterpret_cast<void**>(&g_pClassObject));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_DETACH && g_pClassObject != nullptr) g_pClassObject->Release();
    return TRUE;
}
