// Hundreds of thousands of create/call/release cycles on rynapi.dll, early-bound through
// IRynAPI and late-bound through IDispatch, under the task-allocator spy: every block the
// cycles allocate (the values written and read, what late binding converts) is freed
// again, and the module can unload at the end. The type library is registered from the
// built module for the test and removed again.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "common/unique_resource.h"
#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/malloc_spy.h"
#include "support/module_path.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"
#include "support/round_trip.h"
#include "support/variants.h"

namespace rynapi::test {
namespace {

constexpr int kCycles = 200000;  // of each binding

class LeakTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        ASSERT_HR(S_OK, m_registration.Result());
        ASSERT_TRUE(m_server);
        m_factory = m_server.ClassFactory();
        ASSERT_TRUE(m_factory);
        m_store->SetStoreMode(true);
        m_store->SetRecording(false);
        m_endpoint.reset(SysAllocString(L"{0.0.1.00000000}.{leak}"));
    }

    // One cycle of each binding; false on the first call that does not answer as it should.
    bool EarlyBoundCycle(bool bOn) {
        ComPtr<IRynAPI> object;
        if (FAILED(m_factory->CreateInstance(nullptr, IID_PPV_ARGS(object.put())))) return false;
        return EarlyBoundRoundTrip(object.get(), m_endpoint.get(), bOn);
    }
    bool LateBoundCycle(bool bOn) {
        ComPtr<IDispatch> object;
        if (FAILED(m_factory->CreateInstance(nullptr, IID_PPV_ARGS(object.put())))) return false;
        return LateBoundRoundTrip(object.get(), m_endpoint.get(), bOn);
    }

    ApartmentScope m_apartment;
    ComPtr<PolicyConfigDouble> m_store = PolicyConfigDouble::Create();
    PolicyConfigRegistration m_registration{m_store.get()};
    TypeLibraryScope m_typeLibrary{WindowsPath(RYNAPI_DLL_PATH)};
    LoadedServer m_server{WindowsPath(RYNAPI_DLL_PATH)};
    ComPtr<IClassFactory> m_factory;
    UniqueBstr m_endpoint;
};

TEST_F(LeakTest, CreateCallReleaseCyclesLeaveNothingBehind) {
    // The first late-bound call loads the type information, which stays for the life of
    // the module: it is loaded before the spy counts.
    ASSERT_TRUE(LateBoundCycle(true));
    ASSERT_TRUE(EarlyBoundCycle(true));

    MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    int earlyFailures = 0;
    int lateFailures = 0;
    for (int i = 0; i < kCycles; ++i) {
        if (!EarlyBoundCycle(i % 2 == 0)) ++earlyFailures;
        if (!LateBoundCycle(i % 3 == 0)) ++lateFailures;
    }
    EXPECT_EQ(0, earlyFailures);
    EXPECT_EQ(0, lateFailures);
    EXPECT_LE(static_cast<size_t>(2 * kCycles), spy.Allocations()) << "the spy saw the values come and go";
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());

    m_factory.reset();
    EXPECT_HR(S_OK, m_server.CanUnloadNow());
}

}  // namespace
}  // namespace rynapi::test
