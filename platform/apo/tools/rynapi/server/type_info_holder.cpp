// CTypeInfoHolder: one dual interface's type information, loaded once, with its name cache.
#include "server/type_info_holder.h"

#include <memory>
#include <new>
#include <utility>

#include <objbase.h>
#include <oleauto.h>

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "server/module.h"

namespace rynapi {

namespace {

// Whether two interface pointers belong to different objects (their IUnknowns differ).
// One that refuses IUnknown counts as the same object.
bool AreDifferentObjects(IUnknown* pFirst, IUnknown* pSecond) noexcept {
    ComPtr<IUnknown> first;
    ComPtr<IUnknown> second;
    if (FAILED(pFirst->QueryInterface(IID_PPV_ARGS(first.put())))) return false;
    if (FAILED(pSecond->QueryInterface(IID_PPV_ARGS(second.put())))) return false;
    return first.get() != second.get();
}

// Whether pszName is exactly the entry's name: as long as it (counted up to its
// terminator, as lstrlenW counts) and the same code units, case-sensitively. One pass
// over the name does both, stopping at the first difference.
bool IsEntryName(const NameCacheEntry& entry, LPCOLESTR pszName) noexcept {
    const BSTR bstrName = entry.bstrName.get();
    for (int i = 0; i < entry.nLength; ++i) {
        if (pszName[i] == L'\0' || pszName[i] != bstrName[i]) return false;
    }
    return pszName[entry.nLength] == L'\0';
}

// Fills pEntry with the name and member identifier of function nIndex; an entry whose
// description or name cannot be had keeps its unfilled values.
void ReadFunctionName(ITypeInfo* pInfo, UINT nIndex, NameCacheEntry* pEntry) noexcept {
    FUNCDESC* pFunc = nullptr;
    if (FAILED(pInfo->GetFuncDesc(nIndex, &pFunc))) return;
    UniqueBstr name;
    if (SUCCEEDED(pInfo->GetDocumentation(pFunc->memid, name.put(), nullptr, nullptr, nullptr))) {
        pEntry->nLength = static_cast<int>(SysStringLen(name.get()));
        pEntry->dispid = pFunc->memid;
        pEntry->bstrName = std::move(name);
    }
    pInfo->ReleaseFuncDesc(pFunc);
}

// A name cache of cEntries entries (task-allocator memory) filled from pInfo, or null
// when it cannot be allocated.
NameCacheEntry* NewNameCache(ITypeInfo* pInfo, int cEntries) noexcept {
    auto* pMap =
        static_cast<NameCacheEntry*>(CoTaskMemAlloc(sizeof(NameCacheEntry) * static_cast<size_t>(cEntries)));
    if (pMap == nullptr) return nullptr;
    for (int i = 0; i < cEntries; ++i) {
        new (&pMap[i]) NameCacheEntry{UniqueBstr(), 0, DISPID_UNKNOWN};
        ReadFunctionName(pInfo, static_cast<UINT>(i), &pMap[i]);
    }
    return pMap;
}

}  // namespace

HRESULT CTypeInfoHolder::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) noexcept {
    if (iTInfo != 0) return DISP_E_BADINDEX;
    if (ppTInfo == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    ITypeInfo* pInfo = AcquiredTypeInfo(lcid, false, &hr);
    *ppTInfo = pInfo;
    if (pInfo == nullptr) return hr;
    pInfo->AddRef();
    return S_OK;
}

HRESULT CTypeInfoHolder::GetIDsOfNames(REFIID /*riid*/, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                       DISPID* rgDispId) noexcept {
    // The platform's lookup reads both arrays whatever the count, so null ones stop here.
    if (rgszNames == nullptr || rgDispId == nullptr) return E_INVALIDARG;
    HRESULT hr = S_OK;
    ITypeInfo* pInfo = AcquiredTypeInfo(lcid, true, &hr);
    if (pInfo == nullptr) return hr;

    const NameCacheEntry* pMap = m_pNameCache.load(std::memory_order_acquire);
    // The cache answers one name, matched exactly; the newest entry of a name wins. A null
    // name is left to the platform, which answers DISP_E_UNKNOWNNAME for it.
    if (pMap != nullptr && cNames == 1 && rgszNames[0] != nullptr) {
        for (int i = m_nEntryCount - 1; i >= 0; --i) {
            const NameCacheEntry& entry = pMap[i];
            // An entry whose name could not be had matches nothing, not even "".
            if (entry.bstrName && IsEntryName(entry, rgszNames[0])) {
                rgDispId[0] = entry.dispid;
                return S_OK;
            }
        }
    }
    return pInfo->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

HRESULT CTypeInfoHolder::AcquireTypeInfo(LCID lcid) noexcept {
    if (m_pInfo.load(std::memory_order_acquire) != nullptr &&
        m_pNameCache.load(std::memory_order_acquire) != nullptr)
        return S_OK;

    CrynapiModule* pModule = CurrentModule;
    EnterCriticalSection(&pModule->StaticDataLock);
    HRESULT hr = S_OK;
    if (m_pInfo.load(std::memory_order_relaxed) == nullptr) hr = LoadTypeInfo(pModule, lcid);
    ITypeInfo* pInfo = m_pInfo.load(std::memory_order_relaxed);
    if (pInfo != nullptr && m_pNameCache.load(std::memory_order_relaxed) == nullptr)
        hr = BuildNameCache(pInfo);
    LeaveCriticalSection(&pModule->StaticDataLock);
    return hr;
}

HRESULT CTypeInfoHolder::LoadTypeInfo(ModuleRecord* pModule, LCID lcid) noexcept {
    ComPtr<ITypeLib> library;
    RETURN_IF_FAILED(LoadRegTypeLib(*m_pLibraryId, m_wMajor, m_wMinor, lcid, library.put()));
    ComPtr<ITypeInfo> info;
    const HRESULT hr = library->GetTypeInfoOfGuid(*m_pInterfaceId, info.put());
    RETURN_IF_FAILED(hr);

    // Where ITypeInfo2 is served by another object, that object's ITypeInfo is the one
    // kept; a refusal of either interface keeps the type information itself.
    ComPtr<ITypeInfo> kept;
    ComPtr<ITypeInfo2> info2;
    if (SUCCEEDED(info.QueryTo(&info2)) && info2 && AreDifferentObjects(info.get(), info2.get())) {
        info2.QueryTo(&kept);
    }
    if (!kept) kept = std::move(info);
    m_pInfo.store(kept.release(), std::memory_order_release);
    // Without the term function the type information is simply never released.
    AddTermFunction(pModule, &CTypeInfoHolder::DiscardTypeInfo, reinterpret_cast<DWORD_PTR>(this));
    return hr;
}

HRESULT CTypeInfoHolder::BuildNameCache(ITypeInfo* pInfo) noexcept {
    TYPEATTR* pAttr = nullptr;
    // Without the attributes there is no cache, and no failure: a later call tries again.
    if (FAILED(pInfo->GetTypeAttr(&pAttr))) return S_OK;

    m_nEntryCount = pAttr->cFuncs;
    HRESULT hr = S_OK;
    NameCacheEntry* pMap = nullptr;
    if (m_nEntryCount != 0) {
        pMap = NewNameCache(pInfo, m_nEntryCount);
        if (pMap == nullptr) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) m_pNameCache.store(pMap, std::memory_order_release);
    pInfo->ReleaseTypeAttr(pAttr);
    return hr;
}

void CTypeInfoHolder::DiscardTypeInfo(DWORD_PTR dwHolder) noexcept {
    auto* pHolder = reinterpret_cast<CTypeInfoHolder*>(dwHolder);
    if (pHolder == nullptr) return;
    if (ITypeInfo* pInfo = pHolder->m_pInfo.exchange(nullptr)) pInfo->Release();
    if (NameCacheEntry* pMap = pHolder->m_pNameCache.exchange(nullptr)) {
        std::destroy_n(pMap, pHolder->m_nEntryCount);  // frees every name
        CoTaskMemFree(pMap);
    }
}

}  // namespace rynapi
