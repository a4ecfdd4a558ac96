// Hundreds of thousands of create/call/release cycles on rynapi.dll, early-bound through
// IRynAPI and late-bound through IDispatch, under the task-allocator spy: every block the
// cycles allocate (the values written and read, what late binding converts) is freed
// again, and the module can unload at the end. The type library is registered from the
// built module for the test and removed again.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "support/late_binding_fixture.h"
#include "support/hresult_printer.h"
#include "support/malloc_spy.h"
#include "support/round_trip.h"

namespace rynapi::test {
namespace {

constexpr int kCycles = 200000;  // of each binding

class LeakTest : public LateBindingTest {
protected:
    LeakTest() : LateBindingTest(L"{0.0.1.00000000}.{leak}") {}
    void SetUp() override {
        LateBindingTest::SetUp();
        if (HasFatalFailure()) return;
        m_store->SetRecording(false);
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
