// The module records of a module built from the library like rynapi.dll (the probe),
// whose extra exports show the lock count and add term functions, and whose platform
// lock initialisation can be made to fail.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"

namespace rynapi::test {
namespace {

using GetLockCountFunction = LONG(WINAPI*)();
using AddTermFunctionFunction = HRESULT(WINAPI*)(void (*)(DWORD_PTR), DWORD_PTR);
using IsClassObjectCachedFunction = BOOL(WINAPI*)();
using FailLockFunction = void(WINAPI*)(int, DWORD);

struct TermRun {
    DWORD_PTR argument;
    BOOL bClassObjectCached;
};
std::vector<TermRun> g_runs;
IsClassObjectCachedFunction g_isClassObjectCached = nullptr;

void RecordTermRun(DWORD_PTR argument) { g_runs.push_back({argument, g_isClassObjectCached()}); }

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HR(S_OK, m_apartment.Result()); }

    static std::wstring ProbePath() { return WindowsPath(RYNAPI_PROBE_PATH); }

    ApartmentScope m_apartment;
};

TEST_F(ProbeTest, LockCountFollowsLockServer) {
    LoadedServer probe(ProbePath());
    ASSERT_TRUE(probe);
    auto getLockCount = probe.ExportAs<GetLockCountFunction>("ProbeGetLockCount");
    ASSERT_NE(nullptr, getLockCount);
    EXPECT_EQ(0, getLockCount());
    ComPtr<IClassFactory> factory = probe.ClassFactory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(1, getLockCount());  // one lock while a client holds the class object
    IClassFactory* raw = factory.get();
    factory.reset();
    EXPECT_EQ(0, getLockCount());

    struct Step {
        BOOL fLock;
        LONG expected;
        HRESULT canUnload;
    };
    const Step steps[] = {{TRUE, 1, S_FALSE}, {TRUE, 2, S_FALSE},   {FALSE, 1, S_FALSE},
                          {FALSE, 0, S_OK},   {FALSE, -1, S_FALSE}, {TRUE, 0, S_OK}};
    for (const Step& step : steps) {
        EXPECT_HR(S_OK, raw->LockServer(step.fLock));
        EXPECT_EQ(step.expected, getLockCount());
        EXPECT_HR(step.canUnload, probe.CanUnloadNow());
    }
}

TEST_F(ProbeTest, TermFunctionsRunAtUnloadNewestFirstWhileTheClassObjectStillExists) {
    g_runs.clear();
    {
        LoadedServer probe(ProbePath());
        ASSERT_TRUE(probe);
        auto addTermFunction = probe.ExportAs<AddTermFunctionFunction>("ProbeAddTermFunction");
        g_isClassObjectCached = probe.ExportAs<IsClassObjectCachedFunction>("ProbeIsClassObjectCached");
        ASSERT_NE(nullptr, addTermFunction);
        ASSERT_NE(nullptr, g_isClassObjectCached);
        ASSERT_TRUE(probe.ClassFactory());  // now cached by the object map
        for (DWORD_PTR argument : {DWORD_PTR{'A'}, DWORD_PTR{'B'}, DWORD_PTR{'C'}})
            EXPECT_HR(S_OK, addTermFunction(&RecordTermRun, argument));
        EXPECT_TRUE(g_runs.empty());
    }
    ASSERT_EQ(3u, g_runs.size());
    const DWORD_PTR order[] = {'C', 'B', 'A'};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(order[i], g_runs[i].argument);
        EXPECT_TRUE(g_runs[i].bClassObjectCached) << "class objects are released after the term functions";
    }
}

TEST_F(ProbeTest, ALockThatCannotBeInitialisedRefusesTheLoad) {
    struct Case {
        const char* script;  // the failing call and its last error
        bool bLoads;
    };
    const Case cases[] = {
        {"1 8", false},   // ObjectMapLock, constructed first
        {"2 14", false},  // StaticDataLock
        {"1 0", true},    // a failure without an error code counts as success
        {"2 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(SetEnvironmentVariableA("RYNAPI_FAIL_LOCK", c.script));
        LoadedServer probe(ProbePath());
        SetEnvironmentVariableA("RYNAPI_FAIL_LOCK", nullptr);
        EXPECT_EQ(c.bLoads, static_cast<bool>(probe));
        if (!c.bLoads) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_DLL_INIT_FAILED), probe.LoadError());
            EXPECT_EQ(nullptr, GetModuleHandleW(ProbePath().c_str()));
        }
    }
    LoadedServer probe(ProbePath());  // and the next load is a normal one
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe.ClassFactory());
}

TEST_F(ProbeTest, AClassFactoryWhoseLockFailsIsNotCached) {
    LoadedServer probe(ProbePath());
    ASSERT_TRUE(probe);
    auto failLock = probe.ExportAs<FailLockFunction>("ProbeFailLock");
    ASSERT_NE(nullptr, failLock);
    failLock(1, ERROR_NOT_ENOUGH_MEMORY);
    void* pv = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
              probe.GetClassObject(CLSID_RynAPI, IID_IClassFactory, &pv));
    EXPECT_EQ(nullptr, pv);
    auto isCached = probe.ExportAs<IsClassObjectCachedFunction>("ProbeIsClassObjectCached");
    EXPECT_FALSE(isCached());
    EXPECT_HR(S_OK, probe.CanUnloadNow());
    EXPECT_TRUE(probe.ClassFactory());  // the next request tries again
    EXPECT_TRUE(isCached());
}

}  // namespace
}  // namespace rynapi::test
