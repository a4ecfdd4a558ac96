// The name cache of the type-information holder, built from the real type information of
// IRynAPI, with the task-allocator spy failing the allocations it makes.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "common/com_ptr.h"
#include "server/type_info_holder.h"
#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/malloc_spy.h"
#include "support/module_path.h"

namespace rynapi::test {
namespace {

class NameCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        ComPtr<ITypeLib> library;
        ASSERT_HR(S_OK, LoadTypeLibEx(WindowsPath(RYNAPI_DLL_PATH).c_str(), REGKIND_NONE, library.put()));
        ASSERT_HR(S_OK, library->GetTypeInfoOfGuid(IID_IRynAPI, m_info.put()));
        TYPEATTR* attr = nullptr;
        ASSERT_HR(S_OK, m_info->GetTypeAttr(&attr));
        m_cFuncs = attr->cFuncs;
        m_info->ReleaseTypeAttr(attr);
    }
    void TearDown() override { CTypeInfoHolder::DiscardTypeInfo(reinterpret_cast<DWORD_PTR>(&m_holder)); }

    ApartmentScope m_apartment;
    ComPtr<ITypeInfo> m_info;
    int m_cFuncs = 0;
    // A holder of the test's own: only its cache is built here, so no term function
    // refers to it.
    CTypeInfoHolder m_holder{&IID_IRynAPI, &LIBID_rynapiLib, 1, 0};
};

TEST_F(NameCacheTest, HoldsEveryFunctionsNameAndDispid) {
    ASSERT_HR(S_OK, m_holder.BuildNameCache(m_info.get()));
    const NameCacheEntry* map = m_holder.m_pNameCache.load();
    ASSERT_NE(nullptr, map);
    ASSERT_EQ(m_cFuncs, m_holder.m_nEntryCount);
    int found = 0;
    for (int i = 0; i < m_holder.m_nEntryCount; ++i) {
        ASSERT_NE(nullptr, map[i].bstrName.get());
        EXPECT_EQ(static_cast<int>(SysStringLen(map[i].bstrName.get())), map[i].nLength);
        const std::wstring name = map[i].bstrName.get();
        if (name == L"EnableInboundNR") {
            EXPECT_EQ(1, map[i].dispid);
            ++found;
        }
        if (name == L"IsInboundNREnabled") {
            EXPECT_EQ(2, map[i].dispid);
            ++found;
        }
    }
    EXPECT_EQ(2, found);
}

// Once the platform has read the type information in (a first build does that), the
// cache array is the first task-allocator block a build takes, so failing one allocation
// fails it.
TEST_F(NameCacheTest, AnArrayThatCannotBeAllocatedLeavesNoCache) {
    ASSERT_HR(S_OK, m_holder.BuildNameCache(m_info.get()));
    CTypeInfoHolder::DiscardTypeInfo(reinterpret_cast<DWORD_PTR>(&m_holder));
    // The type information keeps blocks it allocates under the spy, so the platform defers
    // the spy's revocation until they are freed: the spy must outlive the test.
    static MallocSpy& spy = *new MallocSpy();
    ASSERT_HR(S_OK, spy.Register());
    spy.FailNextAllocations(1);
    EXPECT_HR(E_OUTOFMEMORY, m_holder.BuildNameCache(m_info.get()));
    EXPECT_EQ(nullptr, m_holder.m_pNameCache.load());

    // The next attempt builds it, and discarding frees it again.
    ASSERT_HR(S_OK, m_holder.BuildNameCache(m_info.get()));
    const NameCacheEntry* map = m_holder.m_pNameCache.load();
    ASSERT_NE(nullptr, map);
    EXPECT_TRUE(spy.IsLive(map));
    CTypeInfoHolder::DiscardTypeInfo(reinterpret_cast<DWORD_PTR>(&m_holder));
    EXPECT_EQ(nullptr, m_holder.m_pNameCache.load());
    EXPECT_FALSE(spy.IsLive(map));
    CTypeInfoHolder::DiscardTypeInfo(0);  // a null holder: nothing to do
    spy.Revoke();
}

}  // namespace
}  // namespace rynapi::test
