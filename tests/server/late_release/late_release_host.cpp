// A host process that ends while rynapi.dll's class object is still held, so that the
// reference is given back after the module's own unload work has run:
//   late_release_host plugin <plug-in DLL> <rynapi.dll>
//       the plug-in holds the class object and releases it in its DLL_PROCESS_DETACH;
//   late_release_host mta <plug-in DLL> <rynapi.dll>
//       a multithreaded-apartment client holds the class object and an instance through
//       the component runtime (which keeps both in an apartment of its own, the class
//       being apartment-threaded) and ends the process without releasing anything; the
//       plug-in, loaded first, watches the module.
// The plug-in writes what it saw at exit to standard output. Exits with kCleanExit when
// the process got that far; a failed set-up step exits with 1.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>

#include "rynapi.h"

namespace {

constexpr UINT kCleanExit = 7;

int Fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "%s: 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return 1;
}

int HoldThroughPlugin(LPCWSTR pszPlugin, LPCWSTR pszModule) {
    const HMODULE hPlugin = LoadLibraryW(pszPlugin);
    if (hPlugin == nullptr) return Fail("LoadLibraryW(plug-in)", HRESULT_FROM_WIN32(GetLastError()));
    using HoldFunction = HRESULT (*)(LPCWSTR);
    const auto pHold = reinterpret_cast<HoldFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(hPlugin, "HoldClassObject")));
    if (pHold == nullptr) return Fail("GetProcAddress(HoldClassObject)", HRESULT_FROM_WIN32(GetLastError()));
    const HRESULT hr = pHold(pszModule);
    if (FAILED(hr)) return Fail("HoldClassObject", hr);
    ExitProcess(kCleanExit);
}

int HoldFromMultithreadedApartment(LPCWSTR pszPlugin, LPCWSTR pszModule) {
    const HMODULE hPlugin = LoadLibraryW(pszPlugin);
    if (hPlugin == nullptr) return Fail("LoadLibraryW(plug-in)", HRESULT_FROM_WIN32(GetLastError()));
    using WatchFunction = void (*)(LPCWSTR);
    const auto pWatch =
        reinterpret_cast<WatchFunction>(reinterpret_cast<void (*)()>(GetProcAddress(hPlugin, "WatchModule")));
    if (pWatch == nullptr) return Fail("GetProcAddress(WatchModule)", HRESULT_FROM_WIN32(GetLastError()));
    pWatch(pszModule);
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return Fail("CoInitializeEx", hr);
    IClassFactory* pClassObject = nullptr;
    hr = CoGetClassObject(CLSID_RynAPI, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                          reinterpret_cast<void**>(&pClassObject));
    if (FAILED(hr)) return Fail("CoGetClassObject", hr);
    // The class is apartment-threaded: the component runtime keeps the class object and
    // the instance in an apartment of its own and hands this one proxies.
    IUnknown* pObject = nullptr;
    hr = pClassObject->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&pObject));
    if (FAILED(hr)) return Fail("CreateInstance", hr);
    // Neither the instance nor the class object is released, and the apartment stays.
    ExitProcess(kCleanExit);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"plugin") == 0) return HoldThroughPlugin(argv[2], argv[3]);
    if (argc == 4 && std::wcscmp(argv[1], L"mta") == 0)
        return HoldFromMultithreadedApartment(argv[2], argv[3]);
    std::fprintf(stderr, "usage: late_release_host plugin|mta <plug-in> <module>\n");
    return 2;
}
