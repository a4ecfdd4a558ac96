// Helpers of the endpoint store's tests: the built rynstore.dll and rynstore.exe, an
// endpoint of the test's own, and the property the library keeps its state in.
#pragma once

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "control/policy_config.h"
#include "endpoint_registry.h"
#include "support/end_to_end.h"
#include "support/hresult_printer.h"
#include "support/malloc_spy.h"

namespace rynapi::test {

// PKEY_InboundNR: {62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},2531946496.
inline const PROPERTYKEY kInboundNrKey = {
    {0x62ED63E1, 0x4BA0, 0x45BA, {0xB9, 0xC5, 0x07, 0xA2, 0x0F, 0x57, 0xF1, 0xDD}}, 0x96EA7000};
inline constexpr wchar_t kInboundNrName[] = L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},2531946496";

// The built rynstore.dll and rynstore.exe, which the test's CMake rule names.
inline std::wstring StoreDllPath() { return BuiltFile("RYNSTORE_DLL"); }
inline std::wstring StoreToolPath() { return BuiltFile("RYNSTORE_EXE"); }

// An identifier no other test (nor another run of this one in parallel) uses.
inline std::wstring UniqueEndpointId(const wchar_t* pszTag) {
    return L"{0.0.1.00000000}.{rynstore-test-" + std::wstring(pszTag) + L"-" +
           std::to_wstring(GetCurrentProcessId()) + L"}";
}

// An endpoint added for the test's lifetime, removed with its data afterwards.
class TestEndpoint {
public:
    explicit TestEndpoint(const wchar_t* pszTag) : m_id(UniqueEndpointId(pszTag)) {
        rynapi::store::RemoveEndpoint(m_id.c_str());
        EXPECT_HR(S_OK, rynapi::store::AddEndpoint(m_id.c_str()));
    }
    ~TestEndpoint() { rynapi::store::RemoveEndpoint(m_id.c_str()); }
    TestEndpoint(const TestEndpoint&) = delete;
    TestEndpoint& operator=(const TestEndpoint&) = delete;

    LPCWSTR id() const { return m_id.c_str(); }

private:
    std::wstring m_id;
};

// rynstore.dll loaded into the test process, and objects made by its class object.
class LoadedStore {
public:
    LoadedStore() : m_module(LoadLibraryW(StoreDllPath().c_str())) {}

    HMODULE module() const { return m_module.get(); }

    template <class Fn>
    Fn Export(const char* pszName) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module.get(), pszName)));
    }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
        using Fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        const auto pfn = Export<Fn>("DllGetClassObject");
        return pfn ? pfn(rclsid, riid, ppv) : E_UNEXPECTED;
    }
    HRESULT CanUnloadNow() const {
        using Fn = HRESULT(STDAPICALLTYPE*)();
        const auto pfn = Export<Fn>("DllCanUnloadNow");
        return pfn ? pfn() : E_UNEXPECTED;
    }

    // A new store object through the DLL's class object; null (with a failure reported)
    // when it cannot be made.
    ComPtr<IEndpointPolicyConfig> Create() const {
        ComPtr<IClassFactory> factory;
        ComPtr<IEndpointPolicyConfig> store;
        const HRESULT hr = GetClassObject(CLSID_EndpointPolicyConfig, IID_PPV_ARGS(factory.put()));
        EXPECT_HR(S_OK, hr);
        if (SUCCEEDED(hr)) {
            EXPECT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(store.put())));
        }
        return store;
    }

private:
    UniqueModule m_module;
};

// Whether the registered spy's FailNextAllocations really makes the task allocator fail.
// Wine's allocator ignores the size a spy's PreAlloc returns unless it is 0, so a spy that
// asks for an impossible size there does not make the allocation fail.
inline bool SpyFailsAllocations(MallocSpy& spy) {
    spy.FailNextAllocations(1);
    const UniqueCoTaskMem<void> p(CoTaskMemAlloc(1));
    spy.FailNextAllocations(0);
    return !p;
}

// Runs rynstore.exe with the arguments and waits for it.
inline ChildResult RunTool(std::initializer_list<std::wstring> args) {
    return RunProgram(StoreToolPath(), args);
}

}  // namespace rynapi::test
