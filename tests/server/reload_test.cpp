// A host loads and unloads rynapi.dll thousands of times in one process, as a long-running
// host does whose component runtime frees idle servers and loads them again: the process
// lives, and each unload gives back the TLS slots, memory, threads and handles its load
// took.
#include <windows.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/apartment.h"
#include "support/handle_table.h"
#include "support/hresult_printer.h"
#include "support/module_path.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"
#include "support/reload_cycles.h"

namespace rynapi::test {
namespace {

constexpr int kCycles = 2000;
constexpr int kWarmUpCycles = 200;

void ExpectEverythingGivenBack(const ReloadRun& run) {
    ASSERT_EQ("", run.failure);
    EXPECT_EQ(kCycles, run.nCompleted);
    EXPECT_LE(std::labs(run.TlsSlotsMoved()), 2) << "lowest free TLS slot " << run.before.dwLowestFreeTlsSlot
                                                 << " before, " << run.after.dwLowestFreeTlsSlot << " after";
    EXPECT_LT(run.KiBPerCycleAfterWarmUp(), 1.0)
        << run.afterWarmUp.cbPrivateCommitted << " private bytes after warm-up, "
        << run.after.cbPrivateCommitted << " at the end";
    EXPECT_EQ(run.afterWarmUp.dwThreads, run.after.dwThreads);
    ASSERT_NE(kHandleCountUnknown, run.after.dwHandles);
    EXPECT_LE(std::labs(run.HandlesMovedAfterWarmUp()), 2)
        << run.afterWarmUp.dwHandles << " handles after warm-up, " << run.after.dwHandles << " at the end";
}

class ReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        ASSERT_HR(S_OK, m_registration.Result());
        m_store->SetRecording(false);
        m_store->ScriptRead({S_OK, PropertyValue::BlobWithoutData(8)});
        ASSERT_EQ(nullptr, GetModuleHandleW(m_path.c_str()));
    }

    ApartmentScope m_apartment;
    ComPtr<PolicyConfigDouble> m_store = PolicyConfigDouble::Create();
    PolicyConfigRegistration m_registration{m_store.get()};
    const std::wstring m_path = WindowsPath(RYNAPI_DLL_PATH);
};

TEST_F(ReloadTest, ThroughItsExports) {
    ExpectEverythingGivenBack(
        RunReloadCycles(kCycles, kWarmUpCycles, [this] { return ExportsReloadCycle(m_path); }));
}

TEST_F(ReloadTest, ThroughTheComponentRuntime) {
    ClassKeyScope classKey(m_path);
    ASSERT_EQ(ERROR_SUCCESS, classKey.Result());
    ExpectEverythingGivenBack(
        RunReloadCycles(kCycles, kWarmUpCycles, [this] { return ActivationReloadCycle(m_path); }));
}

// Loads in which an allocation of the module fails give back what they took too: nothing
// of the module raises an exception on that path.
TEST_F(ReloadTest, FailingAnAllocationInEveryLoad) {
    ExpectEverythingGivenBack(
        RunReloadCycles(kCycles, kWarmUpCycles, [this] { return FailedAllocationReloadCycle(m_path); }));
}

// The component runtime loads and unloads the endpoint store's DLL as it does rynapi.dll.
TEST_F(ReloadTest, TheEndpointStoreThroughItsExports) {
    const std::wstring path = WindowsPath(RYNSTORE_DLL_PATH);
    ExpectEverythingGivenBack(
        RunReloadCycles(kCycles, kWarmUpCycles, [&] { return StoreReloadCycle(path); }));
}

// The same through the component runtime, from an apartment in which the store's class is
// its registered DLL (not the double of the other tests).
TEST(StoreReloadTest, TheEndpointStoreThroughTheComponentRuntime) {
    ApartmentScope apartment;
    ASSERT_HR(S_OK, apartment.Result());
    const std::wstring path = WindowsPath(RYNSTORE_DLL_PATH);
    ASSERT_EQ(nullptr, GetModuleHandleW(path.c_str()));
    ClassKeyScope classKey(path, CLSID_EndpointPolicyConfig);
    ASSERT_EQ(ERROR_SUCCESS, classKey.Result());
    ExpectEverythingGivenBack(
        RunReloadCycles(kCycles, kWarmUpCycles, [&] { return StoreActivationReloadCycle(path); }));
}

// An install keeps its journal where each thread finds its own: a slot taken at the first
// install and given back at unload.
TEST_F(ReloadTest, InstallingThroughItsExports) {
    constexpr int kInstallCycles = 300;
    const ReloadRun run =
        RunReloadCycles(kInstallCycles, kWarmUpCycles / 4, [this] { return InstallReloadCycle(m_path); });
    ASSERT_EQ("", run.failure);
    EXPECT_EQ(kInstallCycles, run.nCompleted);
    EXPECT_LE(std::labs(run.TlsSlotsMoved()), 2) << "lowest free TLS slot " << run.before.dwLowestFreeTlsSlot
                                                 << " before, " << run.after.dwLowestFreeTlsSlot << " after";
}

}  // namespace
}  // namespace rynapi::test
