// A plug-in of a host process that reaches rynapi.dll after the module's own unload work
// has run. At process exit the loader detaches rynapi.dll before this plug-in whenever
// rynapi.dll was loaded after it, so what this plug-in does in its DLL_PROCESS_DETACH
// meets a module that has already gone through its unload. It writes what it saw to
// its standard output, one line a step, so that a step that did not return (a crash
// that the loader swallows at exit) shows as a missing line:
//   class object released: <count>
//   DllCanUnloadNow: 0x<HRESULT>
#include <windows.h>
#include <unknwn.h>

#include <cwchar>

#include "rynapi.h"

namespace {

IClassFactory* g_pClassObject = nullptr;
wchar_t g_szWatched[MAX_PATH] = {};

void WriteLine(const char* pszFormat, unsigned long value) {
    char line[64];
    const int cch = wsprintfA(line, pszFormat, value);
    DWORD cbWritten = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(cch), &cbWritten, nullptr);
}

template <class F>
F ExportOf(HMODULE hModule, const char* pszName) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, pszName)));
}

}  // namespace

// Watches the module at pszPath, loaded now or later: its DllCanUnloadNow is called in
// this plug-in's DLL_PROCESS_DETACH. Not stdcall, so that the x86 export is undecorated too.
extern "C" __declspec(dllexport) void WatchModule(LPCWSTR pszPath) {
    lstrcpynW(g_szWatched, pszPath, MAX_PATH);
}

// Loads and watches the module at pszPath and keeps its class object, released in this
// plug-in's DLL_PROCESS_DETACH. S_OK, or the failed step's code.
extern "C" __declspec(dllexport) HRESULT HoldClassObject(LPCWSTR pszPath) {
    WatchModule(pszPath);
    const HMODULE hModule = LoadLibraryW(pszPath);
    if (hModule == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    const auto pGetClassObject =
        ExportOf<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(hModule, "DllGetClassObject");
    if (pGetClassObject == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    return pGetClassObject(CLSID_RynAPI, IID_IClassFactory, reinterpret_cast<void**>(&g_pClassObject));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
    if (dwReason != DLL_PROCESS_DETACH) return TRUE;
    if (g_pClassObject != nullptr) WriteLine("class object released: %lu\n", g_pClassObject->Release());
    // At process exit the module is still mapped, whether or not it was detached.
    const HMODULE hModule = g_szWatched[0] != L'\0' ? GetModuleHandleW(g_szWatched) : nullptr;
    if (hModule != nullptr) {
        const auto pCanUnloadNow = ExportOf<HRESULT(STDAPICALLTYPE*)()>(hModule, "DllCanUnloadNow");
        if (pCanUnloadNow != nullptr)
            WriteLine("DllCanUnloadNow: 0x%08lX\n", static_cast<unsigned long>(pCanUnloadNow()));
    }
    return TRUE;
}
