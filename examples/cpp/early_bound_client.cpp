// A C++ client of rynapi.dll, early-bound: it calls IRynAPI through its virtual table.
// It needs only what the package ships for client developers: rynapi.h (the interface)
// and rynapi_i.c (CLSID_RynAPI and IID_IRynAPI), and rynapi.dll registered.
//
//   early_bound_client <endpoint-id>     (rynctl id default prints the default microphone's)
//
// switches the endpoint's inbound noise reduction on, reads it back, switches it off
// and reads it back again, printing each step. Exit code 0 when all went as asked.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "rynapi.h"

namespace {

bool Check(HRESULT hr, const char* step) {
    if (SUCCEEDED(hr)) return true;
    std::printf("%s failed: 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return false;
}

// Switches to `on` and reads the state back; true when it reads back as asked.
bool SwitchAndReadBack(IRynAPI* rynapi, wchar_t* endpointId, bool on) {
    const char* wanted = on ? "on" : "off";
    std::printf("EnableInboundNR(%s)\n", wanted);
    if (!Check(rynapi->EnableInboundNR(endpointId, on ? VARIANT_TRUE : VARIANT_FALSE), "EnableInboundNR")) {
        return false;
    }
    // IsInboundNREnabled answers 1 for on (not VARIANT_TRUE): test for nonzero.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    const HRESULT hr = rynapi->IsInboundNREnabled(endpointId, &enabled);
    if (!Check(hr, "IsInboundNREnabled")) return false;
    // S_FALSE: the endpoint's property store answered without a value.
    if (hr != S_OK) {
        std::printf("IsInboundNREnabled gave no state (0x%08lX)\n", static_cast<unsigned long>(hr));
        return false;
    }
    const char* state = enabled ? "on" : "off";
    std::printf("IsInboundNREnabled: %s\n", state);
    return (enabled != VARIANT_FALSE) == on;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: early_bound_client <endpoint-id>\n");
        return 2;
    }
    wchar_t* endpointId = argv[1];

    // RynAPI is apartment-threaded: create it in a single-threaded apartment.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!Check(hr, "CoInitializeEx")) return 1;

    bool ok = false;
    IRynAPI* rynapi = nullptr;
    hr = CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER, IID_IRynAPI,
                          reinterpret_cast<void**>(&rynapi));
    if (Check(hr, "CoCreateInstance(CLSID_RynAPI)")) {
        ok = SwitchAndReadBack(rynapi, endpointId, true) && SwitchAndReadBack(rynapi, endpointId, false);
        rynapi->Release();
    }
    CoUninitialize();
    std::printf("%s\n", ok ? "done" : "FAILED");
    return ok ? 0 : 1;
}
