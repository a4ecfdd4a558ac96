// Figures of rynapi.dll's costs, measured side by side in one run under the platform:
// the name cache against the platform's lookup, Invoke against the early-bound call over
// two stores (the tests' recording double and a fast one that answers as quickly as a
// store can), the early-bound call against the store's own read, the cached DllGetClassObject against
// a QueryInterface, CreateInstance plus Release; and the instance sizes.
//
//   benchmarks/run.sh [build-dir]          (the figures, and the stripped module's size)
//   rynapi_benchmark.exe --smoke           (a quick run that only checks that it works)
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rynapi.h"

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "control/tq_rynapi.h"
#include "server/object_wrappers.h"
#include "support/apartment.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"
#include "support/variants.h"

using namespace rynapi;
using namespace rynapi::test;

namespace {

struct Options {
    int repetitions = 15;
    int calls = 20000;
};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart);
}

// Nanoseconds per call of each body, the best of all repetitions; the bodies take turns
// within each repetition so that they meet the same machine.
std::vector<double> Measure(const Options& options, const std::vector<std::function<bool()>>& bodies) {
    std::vector<double> best(bodies.size(), 1e30);
    for (int r = 0; r < options.repetitions; ++r) {
        for (size_t b = 0; b < bodies.size(); ++b) {
            const double start = Now();
            for (int i = 0; i < options.calls; ++i) {
                if (!bodies[b]()) {
                    std::fprintf(stderr, "measurement %zu failed\n", b);
                    return {};
                }
            }
            best[b] = std::min(best[b], (Now() - start) / options.calls);
        }
    }
    return best;
}

// The fastest store a read can meet: one blob, allocated for the caller as every store's
// must be, and nothing else (no lock, no record). The early-bound call costs little more
// than its read here, so what late binding adds shows in full.
class FastStore final : public IEndpointPolicyConfig, public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEndpointPolicyConfig)) {
            *ppv = static_cast<IEndpointPolicyConfig*>(this);
        } else if (IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // A static of the benchmark: nothing to count.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
        if (pOuter != nullptr) return CLASS_E_NOAGGREGATION;
        return QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadEndpointProperty(LPCWSTR, int, const PROPERTYKEY*,
                                                   PROPVARIANT* pValue) override {
        static constexpr BYTE kOn[8] = {1, 0, 0, 0, 1, 0, 0, 0};
        auto* pBytes = static_cast<BYTE*>(CoTaskMemAlloc(sizeof kOn));
        if (pBytes == nullptr) return E_OUTOFMEMORY;
        std::memcpy(pBytes, kOn, sizeof kOn);
        pValue->vt = VT_BLOB;
        pValue->blob.cbSize = sizeof kOn;
        pValue->blob.pBlobData = pBytes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteEndpointProperty(LPCWSTR, int, const PROPERTYKEY*,
                                                    const PROPVARIANT*) override {
        return S_OK;
    }
};

bool Report(const char* name, const std::vector<double>& ns, const char* first, const char* second,
            const char* ratioText, double ratio, const char* target) {
    if (ns.empty()) return false;
    std::printf("%s\n  %-44s %9.1f ns\n  %-44s %9.1f ns\n  %-44s %9.2f  (target %s)\n", name, first, ns[0],
                second, ns[1], ratioText, ratio, target);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) options = Options{1, 50};

    ApartmentScope apartment;
    const std::wstring path = WindowsPath(RYNAPI_DLL_PATH);
    TypeLibraryScope typeLibrary(path);
    LoadedServer server(path);
    ComPtr<IClassFactory> factory = server.ClassFactory();
    if (!factory) {
        std::fprintf(stderr, "no class object from %ls\n", path.c_str());
        return 1;
    }
    // One instance over each store: the store's class object stands in for the platform's
    // while the instance is created, which keeps the store.
    static FastStore fastStore;
    ComPtr<IRynAPI> fastObject;
    {
        DWORD cookie = 0;
        if (FAILED(CoRegisterClassObject(CLSID_EndpointPolicyConfig, static_cast<IClassFactory*>(&fastStore),
                                         CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
            return 1;
        const HRESULT hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(fastObject.put()));
        CoRevokeClassObject(cookie);
        if (FAILED(hr)) {
            std::fprintf(stderr, "cannot create the object over the fast store\n");
            return 1;
        }
    }
    auto store = PolicyConfigDouble::Create();
    store->SetRecording(false);
    store->ScriptRead({S_OK, PropertyValue::Blob({1, 0, 0, 0, 1, 0, 0, 0})});
    PolicyConfigRegistration registration(store.get());
    ComPtr<IRynAPI> object;
    if (FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(object.put())))) {
        std::fprintf(stderr, "cannot create the object from %ls\n", path.c_str());
        return 1;
    }
    ComPtr<ITypeInfo> info;
    if (FAILED(object->GetTypeInfo(0, 0, info.put()))) {
        std::fprintf(stderr, "no type information (is the type library registered?)\n");
        return 1;
    }
    UniqueBstr endpoint(SysAllocString(L"{0.0.1.00000000}.{benchmark}"));
    LPOLESTR name = const_cast<LPOLESTR>(L"IsInboundNREnabled");
    bool ok = true;

#if defined(__aarch64__)
    const char* const machine = "arm64";
#else
    const char* const machine = sizeof(void*) == 8 ? "x64" : "x86";
#endif
    std::printf("rynapi.dll benchmark, %s (%d repetitions of %d calls; best repetition)\n\n", machine,
                options.repetitions, options.calls);

    // GetIDsOfNames of one name: the cache against the platform's lookup.
    {
        auto ns =
            Measure(options, {[&] {
                                  DISPID id = 0;
                                  return object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id) == S_OK && id == 2;
                              },
                              [&] {
                                  DISPID id = 0;
                                  return info->GetIDsOfNames(&name, 1, &id) == S_OK && id == 2;
                              }});
        ok &= Report("GetIDsOfNames(\"IsInboundNREnabled\")", ns, "name cache", "ITypeInfo::GetIDsOfNames",
                     "platform / cache", ns.empty() ? 0 : ns[1] / ns[0], ">= 50");
    }

    // Invoke of DISPID 2 as a script host makes it, the early-bound call, the store's read,
    // over each store.
    const PROPERTYKEY key = {{0x62ED63E1, 0x4BA0, 0x45BA, {0xB9, 0xC5, 0x07, 0xA2, 0x0F, 0x57, 0xF1, 0xDD}},
                             0x96EA7000u};
    struct Store {
        const char* name;
        IRynAPI* object;
        IEndpointPolicyConfig* store;
    };
    for (const Store& over : {Store{"the tests' recording double", object.get(), store.get()},
                              Store{"a fast store", fastObject.get(), &fastStore}}) {
        VARIANT variable = Bstr(endpoint.get());
        VARIANTARG args[] = {Ref(&variable)};
        DISPPARAMS params{args, nullptr, 1, 0};
        IRynAPI* const target = over.object;
        auto ns = Measure(
            options, {[&] {
                          VARIANT result;
                          V_VT(&result) = VT_EMPTY;
                          return target->Invoke(2, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                                &params, &result, nullptr, nullptr) == S_OK &&
                                 V_BOOL(&result) == 1;
                      },
                      [&] {
                          VARIANT_BOOL bEnable = 0;
                          return target->IsInboundNREnabled(endpoint.get(), &bEnable) == S_OK && bEnable == 1;
                      },
                      [&] {
                          // What any reader of the store does: read, then release the value
                          // (its owner does, on the way out).
                          UniquePropVariant value;
                          return over.store->ReadEndpointProperty(endpoint.get(), 1, &key, value.get()) ==
                                 S_OK;
                      }});
        const std::string title = std::string("IsInboundNREnabled, over ") + over.name;
        ok &= Report(title.c_str(), ns, "Invoke(2), a variable by reference", "early-bound call",
                     "Invoke / early-bound", ns.empty() ? 0 : ns[0] / ns[1], "<= 1.1");
        if (!ns.empty()) {
            std::printf("  %-44s %9.1f ns\n  %-44s %9.2f  (target <= 1.1)\n", "the store's read and release",
                        ns[2], "early-bound / store", ns[1] / ns[2]);
        }
    }

    // DllGetClassObject on the cached path against a QueryInterface of the class object,
    // both with a client reference held, so that neither touches the module lock.
    {
        using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
        const auto getClassObject = server.ExportAs<GetClassObjectFunction>("DllGetClassObject");
        auto ns = Measure(options, {[&] {
                                        // The owner's Release, on the way out, is part of what is measured.
                                        ComPtr<IClassFactory> classObject;
                                        return getClassObject(CLSID_RynAPI,
                                                              IID_PPV_ARGS(classObject.put())) == S_OK;
                                    },
                                    [&] {
                                        ComPtr<IClassFactory> classObject;
                                        return factory.QueryTo(&classObject) == S_OK;
                                    }});
        ok &= Report("Class object", ns, "DllGetClassObject + Release (cached)", "QueryInterface + Release",
                     "DllGetClassObject / QueryInterface", ns.empty() ? 0 : ns[0] / ns[1], "<= 1.1");
    }

    // CreateInstance and Release of a plain instance (its final construction creates the
    // policy-configuration object through the platform's CoCreateInstance).
    {
        auto ns = Measure(options, {[&] {
                              ComPtr<IRynAPI> instance;
                              return factory->CreateInstance(nullptr, IID_PPV_ARGS(instance.put())) == S_OK;
                          }});
        if (ns.empty()) {
            ok = false;
        } else {
            std::printf("CreateInstance + Release\n  %-44s %9.1f ns\n", "plain instance", ns[0]);
        }
    }

    // Three and five pointers' room: 24 and 40 bytes on x64, 12 and 20 on x86.
    std::printf("Memory\n  %-44s %9zu bytes (target %zu)\n  %-44s %9zu bytes (target %zu)\n",
                "CStandaloneObject<CTqRynAPI>", sizeof(CStandaloneObject<CTqRynAPI>), 3 * sizeof(void*),
                "CAggregatedObject<CTqRynAPI>", sizeof(CAggregatedObject<CTqRynAPI>), 5 * sizeof(void*));
    return ok ? 0 : 1;
}
