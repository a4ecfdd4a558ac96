// Calls on instances of rynapi.dll from many single-threaded apartments at once: each
// apartment with instances of its own (early- and late-bound, the module freshly loaded
// so that the first loads of the class object and of the type information race), and
// one instance shared by many apartments through the platform's marshaling. Every call
// answers as it should and reads back what its own apartment wrote; the module can
// unload at the end. The type library is registered from the built module meanwhile.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "common/unique_resource.h"
#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/platform_probes.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"
#include "support/round_trip.h"
#include "support/variants.h"

namespace rynapi::test {
namespace {

constexpr int kApartments = 8;
constexpr int kRounds = 5;
constexpr int kCalls = 2000;

UniqueBstr EndpointOf(int apartment) {
    return UniqueBstr(
        SysAllocString((L"{0.0.1.00000000}.{apartment " + std::to_wstring(apartment) + L"}").c_str()));
}

class InstanceConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        m_store->SetStoreMode(true);
        m_store->SetRecording(false);
    }

    ApartmentScope m_apartment;
    TypeLibraryScope m_typeLibrary{WindowsPath(RYNAPI_DLL_PATH)};
    ComPtr<PolicyConfigDouble> m_store = PolicyConfigDouble::Create();
};

TEST_F(InstanceConcurrencyTest, SeparateInstancesInManyApartments) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        LoadedServer server(WindowsPath(RYNAPI_DLL_PATH));
        ASSERT_TRUE(server);
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kApartments; ++t) {
            threads.emplace_back([&, t] {
                ApartmentScope apartment;
                PolicyConfigRegistration registration(m_store.get());
                UniqueBstr endpoint = EndpointOf(t);
                ++ready;
                while (ready.load() < kApartments) {
                }
                ComPtr<IClassFactory> factory = server.ClassFactory();
                ComPtr<IRynAPI> early;
                ComPtr<IDispatch> late;
                if (FAILED(apartment.Result()) || FAILED(registration.Result()) || !factory ||
                    FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(early.put()))) ||
                    FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(late.put())))) {
                    ++failures;
                    return;
                }
                for (int i = 0; i < kCalls; ++i) {
                    if (!EarlyBoundRoundTrip(early.get(), endpoint.get(), (i + t) % 2 == 0)) ++failures;
                    if (!LateBoundRoundTrip(late.get(), endpoint.get(), (i + t) % 3 == 0)) ++failures;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(0, failures.load());
        EXPECT_HR(S_OK, server.CanUnloadNow());
    }
}

// The instance lives in an apartment of its own, which serves the calls that the others
// make through the platform's proxies (the type library's marshaling of the dual
// interface) until they are done.
TEST_F(InstanceConcurrencyTest, OneInstanceSharedByManyApartments) {
    // Wine's type-library marshaling cannot make the stub of an interface with LPWSTR
    // parameters.
    if (DualInterfacesWithTextParametersCannotBeMarshaled())
        GTEST_SKIP() << "the platform cannot marshal a dual interface whose methods take an LPWSTR";
    LoadedServer server(WindowsPath(RYNAPI_DLL_PATH));
    ASSERT_TRUE(server);
    std::vector<IStream*> streams(kApartments, nullptr);
    UniqueHandle published(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HRESULT ownerResult = E_UNEXPECTED;
    std::thread owner([&] {
        ApartmentScope apartment;
        PolicyConfigRegistration registration(m_store.get());
        ComPtr<IClassFactory> factory = server.ClassFactory();
        ComPtr<IRynAPI> object;
        ownerResult = factory ? factory->CreateInstance(nullptr, IID_PPV_ARGS(object.put())) : E_FAIL;
        for (int t = 0; t < kApartments && SUCCEEDED(ownerResult); ++t)
            ownerResult = CoMarshalInterThreadInterfaceInStream(IID_IRynAPI, object.get(), &streams[t]);
        SetEvent(published.get());
        // The apartment serves its callers until they are done.
        HANDLE waitFor = done.get();
        while (MsgWaitForMultipleObjects(1, &waitFor, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
    });
    WaitForSingleObject(published.get(), INFINITE);
    if (FAILED(ownerResult)) {
        SetEvent(done.get());
        owner.join();
        FAIL() << "the instance could not be made or marshaled: " << HrText(ownerResult);
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kApartments; ++t) {
        callers.emplace_back([&, t] {
            ApartmentScope apartment;
            UniqueBstr endpoint = EndpointOf(t);
            ComPtr<IRynAPI> proxy;
            if (FAILED(CoGetInterfaceAndReleaseStream(streams[t], IID_PPV_ARGS(proxy.put())))) {
                ++failures;
                return;
            }
            ComPtr<IDispatch> dispatch;
            if (FAILED(proxy.QueryTo(&dispatch))) ++failures;
            for (int i = 0; i < kCalls / 10 && dispatch; ++i) {
                if (!EarlyBoundRoundTrip(proxy.get(), endpoint.get(), (i + t) % 2 == 0)) ++failures;
                if (!LateBoundRoundTrip(dispatch.get(), endpoint.get(), (i + t) % 3 == 0)) ++failures;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    SetEvent(done.get());
    owner.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_HR(S_OK, server.CanUnloadNow());
}

}  // namespace
}  // namespace rynapi::test
