// Module services of this process's own copy of the library: the term-function list, the
// lock count, and the rule by which a record's lock counts as initialised.
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "scripted_lock_failure.h"
#include "server/critical_section.h"
#include "server/module.h"
#include "server/object_map.h"
#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/malloc_spy.h"

#include "rynapi.h"

namespace rynapi::test {
namespace {

std::vector<DWORD_PTR> g_ran;

void Record(DWORD_PTR dwArgument) { g_ran.push_back(dwArgument); }

// A module record of the test's own, so that its term functions run when the test says.
class TermFunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&m_record.StaticDataLock, 0));
    }
    void TearDown() override {
        RunTermFunctions(&m_record);
        DeleteCriticalSection(&m_record.StaticDataLock);
    }

    ModuleRecord m_record{};
};

TEST_F(TermFunctionTest, RunNewestFirstOnceEach) {
    for (DWORD_PTR argument : {DWORD_PTR{'A'}, DWORD_PTR{'B'}, DWORD_PTR{'C'}})
        EXPECT_HR(S_OK, AddTermFunction(&m_record, &Record, argument));
    RunTermFunctions(&m_record);
    EXPECT_EQ((std::vector<DWORD_PTR>{'C', 'B', 'A'}), g_ran);
    EXPECT_EQ(nullptr, m_record.TermFunctions.get());
    RunTermFunctions(&m_record);  // an empty list runs nothing
    EXPECT_EQ(3u, g_ran.size());
}

void Nothing(DWORD_PTR) {}

// The module's own StaticDataLock is re-entrant: the type-information holder adds its
// term function while it holds it.
TEST(ModuleTest, AddingATermFunctionWhileHoldingStaticDataLockDoesNotBlock) {
    EnterCriticalSection(&CurrentModule->StaticDataLock);
    EXPECT_HR(S_OK, AddTermFunction(CurrentModule, &Nothing, 0));  // runs when this program ends
    LeaveCriticalSection(&CurrentModule->StaticDataLock);
}

TEST_F(TermFunctionTest, Failures) {
    EXPECT_HR(E_INVALIDARG, AddTermFunction(nullptr, &Record, 1));

    ApartmentScope apartment;
    MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    EXPECT_HR(S_OK, AddTermFunction(&m_record, &Record, 1));
    spy.FailNextAllocations(1);
    EXPECT_HR(E_OUTOFMEMORY, AddTermFunction(&m_record, &Record, 2));
    RunTermFunctions(&m_record);  // the list is as it was: only the first
    EXPECT_EQ(std::vector<DWORD_PTR>{1}, g_ran);
    EXPECT_EQ(0u, spy.Outstanding());  // the node was freed after it ran
    spy.Revoke();
}

TEST(ModuleTest, LockCountChangesByOne) {
    ASSERT_NE(nullptr, CurrentModule);
    const LONG before = CurrentModule->GetLockCount();
    EXPECT_EQ(before + 1, CurrentModule->Lock());
    EXPECT_EQ(before + 2, CurrentModule->Lock());
    EXPECT_EQ(before + 1, CurrentModule->Unlock());
    EXPECT_EQ(before, CurrentModule->Unlock());
    EXPECT_EQ(before - 1, CurrentModule->Unlock());  // no lower bound
    EXPECT_EQ(before - 1, CurrentModule->GetLockCount());
    EXPECT_EQ(before, CurrentModule->Lock());
}

TEST(ModuleTest, RecordsAreConstructed) {
    EXPECT_EQ(&ModuleObject, CurrentModule);
    EXPECT_NE(0u, ModuleObject.cbSize);
    EXPECT_NE(0u, ObjectMapRecord.cbSize);
    EXPECT_FALSE(ModuleInitFailed);
    EXPECT_EQ(GetModuleHandleW(nullptr), ModuleInstance);  // linked into this program
    EXPECT_EQ(ModuleInstance, ObjectMapRecord.TypeLibInstance);
    ASSERT_EQ(1, ObjectMapRecord.ObjectMapEnd - ObjectMapRecord.ObjectMapBegin);
}

// The rows of the lookup that no export reaches.
TEST(ObjectMapTest, LookupWithoutAUsableRecord) {
    void* pv = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_HR(E_INVALIDARG, GetClassObjectFromMap(nullptr, CLSID_RynAPI, IID_IClassFactory, &pv));
    EXPECT_EQ(nullptr, pv);
    const UINT cbSize = ObjectMapRecord.cbSize;
    ObjectMapRecord.cbSize = 0;  // as after a failed construction, or after termination
    pv = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_HR(E_UNEXPECTED, GetClassObjectFromMap(&ObjectMapRecord, CLSID_RynAPI, IID_IClassFactory, &pv));
    EXPECT_EQ(nullptr, pv);
    ObjectMapRecord.cbSize = cbSize;
    EXPECT_HR(E_POINTER, GetClassObjectFromMap(nullptr, CLSID_RynAPI, IID_IClassFactory, nullptr));
}

TEST(RecordLockTest, CountsAsInitialisedUnlessTheLastErrorIsAFailure) {
    struct Case {
        DWORD dwLastError;
        HRESULT expected;
    };
    const Case cases[] = {
        {ERROR_NOT_ENOUGH_MEMORY, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
        {ERROR_OUTOFMEMORY, static_cast<HRESULT>(0x8007000E)},
        {0, S_OK},  // a reported failure without an error code counts as success
        {static_cast<DWORD>(E_ACCESSDENIED), E_ACCESSDENIED},  // an HRESULT as last error passes unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwLastError);
        CRITICAL_SECTION lock{};
        ScriptLockFailureForTesting(1, c.dwLastError);
        EXPECT_HR(c.expected, InitializeRecordLock(&lock));
    }
    CRITICAL_SECTION lock{};
    EXPECT_HR(S_OK, InitializeRecordLock(&lock));  // the script is spent: the platform's answer
    DeleteCriticalSection(&lock);
}

}  // namespace
}  // namespace rynapi::test
