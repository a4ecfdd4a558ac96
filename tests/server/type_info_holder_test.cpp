// The name cache of the type-information holder, built from the real type information of
// IRynAPI, with the task-allocator spy failing the allocations it makes.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>
#include <vector>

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

// The platform's type information with its name lookups counted; every call is handed
// straight through to it.
class CountingTypeInfo final : public ITypeInfo {
public:
    explicit CountingTypeInfo(ITypeInfo* inner) : m_inner(inner) { inner->AddRef(); }

    int Lookups() const { return m_lookups; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeInfo)) return E_NOINTERFACE;
        *ppv = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG refs = --m_refs;
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* ids) override {
        ++m_lookups;
        return m_inner->GetIDsOfNames(names, cNames, ids);
    }

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** a) override { return m_inner->GetTypeAttr(a); }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** c) override { return m_inner->GetTypeComp(c); }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT i, FUNCDESC** d) override {
        return m_inner->GetFuncDesc(i, d);
    }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT i, VARDESC** d) override { return m_inner->GetVarDesc(i, d); }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID id, BSTR* names, UINT cMax, UINT* pc) override {
        return m_inner->GetNames(id, names, cMax, pc);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT i, HREFTYPE* r) override {
        return m_inner->GetRefTypeOfImplType(i, r);
    }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT i, INT* f) override {
        return m_inner->GetImplTypeFlags(i, f);
    }
    HRESULT STDMETHODCALLTYPE Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override {
        return m_inner->Invoke(instance, id, flags, params, result, excepInfo, argErr);
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* file) override {
        return m_inner->GetDocumentation(id, name, doc, context, file);
    }
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name,
                                          WORD* ord) override {
        return m_inner->GetDllEntry(id, kind, dll, name, ord);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE r, ITypeInfo** info) override {
        return m_inner->GetRefTypeInfo(r, info);
    }
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID id, INVOKEKIND kind, PVOID* pv) override {
        return m_inner->AddressOfMember(id, kind, pv);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, PVOID* pv) override {
        return m_inner->CreateInstance(outer, riid, pv);
    }
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID id, BSTR* mops) override { return m_inner->GetMops(id, mops); }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        return m_inner->GetContainingTypeLib(lib, index);
    }
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* a) override { m_inner->ReleaseTypeAttr(a); }
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* d) override { m_inner->ReleaseFuncDesc(d); }
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* d) override { m_inner->ReleaseVarDesc(d); }

private:
    ~CountingTypeInfo() = default;

    ComPtr<ITypeInfo> m_inner;
    std::atomic<LONG> m_refs{1};
    int m_lookups = 0;
};

// A name the cache holds is answered without the platform's lookup; any other request
// reaches it.
TEST_F(NameCacheTest, CachedNamesAreAnsweredWithoutThePlatformsLookup) {
    auto* counting = new CountingTypeInfo(m_info.get());
    m_holder.m_pInfo.store(counting);  // the holder's one reference, released by DiscardTypeInfo
    ASSERT_HR(S_OK, m_holder.BuildNameCache(counting));
    const struct {
        std::vector<const wchar_t*> names;
        std::vector<DISPID> ids;
        int lookups;  // the platform's lookups so far
    } cases[] = {
        {{L"EnableInboundNR"}, {1}, 0},
        {{L"IsInboundNREnabled"}, {2}, 0},
        {{L"enableinboundnr"}, {1}, 1},  // not as the cache holds it
        {{L"EnableInboundNR", L"bEnable"}, {1, 1}, 2},
        {{L"IsInboundNREnabled"}, {2}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.size() == 1 ? "one name" : "two names");
        std::vector<LPOLESTR> names;
        for (const wchar_t* name : c.names) names.push_back(const_cast<LPOLESTR>(name));
        std::vector<DISPID> ids(names.size(), 0x5A5A);
        EXPECT_HR(S_OK, m_holder.GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0,
                                               ids.data()));
        EXPECT_EQ(c.ids, ids);
        EXPECT_EQ(c.lookups, counting->Lookups());
    }
}

}  // namespace
}  // namespace rynapi::test
