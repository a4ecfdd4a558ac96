// CTypeInfoHolder: the type information of one dual interface, loaded from its
// registered type library the first time it is needed and kept until the library is
// unloaded, with a cache that maps each function name to its DISPID.
#pragma once

#include <atomic>

#include <windows.h>
#include <oaidl.h>

#include "common/unique_resource.h"

namespace rynapi {

struct ModuleRecord;

// One name of the cache: owned by the entry; length 0 and DISPID_UNKNOWN while unfilled.
struct NameCacheEntry {
    UniqueBstr bstrName;
    int nLength;
    DISPID dispid;
};

// Answers an Invoke itself instead of the type information: returns true and sets *phr
// when it took the call.
using DirectInvokeFunction = bool (*)(IDispatch* pThis, DISPID dispIdMember, WORD wFlags,
                                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                      UINT* puArgErr, HRESULT* phr) noexcept;

class CTypeInfoHolder {
public:
    // Constant initialisation: a static holder needs no construction code.
    constexpr CTypeInfoHolder(const GUID* pguid, const GUID* plibid, WORD wMajor, WORD wMinor) noexcept
        : m_pInterfaceId(pguid), m_pLibraryId(plibid), m_wMajor(wMajor), m_wMinor(wMinor) {}
    CTypeInfoHolder(const CTypeInfoHolder&) = delete;
    CTypeInfoHolder& operator=(const CTypeInfoHolder&) = delete;

    // DISP_E_BADINDEX for an index but 0 (tested first), E_POINTER for a null ppTInfo,
    // otherwise the loader's failure (*ppTInfo null) or S_OK with one added reference.
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) noexcept;
    // One name is answered from the cache (case-sensitive) when it is there; everything
    // else by the type information's GetIDsOfNames, unchanged. E_INVALIDARG for a null
    // array; the loader's result when there is no type information.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) noexcept;
    // Hands the call to pfnDirect first, when given, and otherwise to the type
    // information's Invoke on pThis. Fails with the loader's result when there is no type
    // information.
    // (Inline, so that a constant pfnDirect becomes a direct call: Invoke is the one path
    // where a late-bound call is measured against the early-bound one.)
    HRESULT Invoke(IDispatch* pThis, DISPID dispIdMember, REFIID /*riid*/, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr,
                   DirectInvokeFunction pfnDirect) noexcept {
        HRESULT hr = S_OK;
        ITypeInfo* pInfo = AcquiredTypeInfo(lcid, true, &hr);
        if (pInfo == nullptr) return hr;
        if (pfnDirect != nullptr &&
            pfnDirect(pThis, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr, &hr))
            return hr;
        return pInfo->Invoke(pThis, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    }

    // The type information, acquired first (AcquireTypeInfo) when it is missing, or with
    // bWithCache when the name cache is; *phr is S_OK or what the acquire returned. Null
    // when there still is none.
    ITypeInfo* AcquiredTypeInfo(LCID lcid, bool bWithCache, HRESULT* phr) noexcept {
        *phr = S_OK;
        if (m_pInfo.load(std::memory_order_acquire) == nullptr ||
            (bWithCache && m_pNameCache.load(std::memory_order_acquire) == nullptr))
            *phr = AcquireTypeInfo(lcid);
        return m_pInfo.load(std::memory_order_acquire);
    }
    // Loads what is missing under the module's StaticDataLock: the type information
    // (LoadRegTypeLib's or GetTypeInfoOfGuid's failure is returned and nothing is kept),
    // then the name cache (E_OUTOFMEMORY when it cannot be built). S_OK at once, without
    // the lock, when both are there.
    HRESULT AcquireTypeInfo(LCID lcid) noexcept;
    // Loads the type information from the registered library and adds DiscardTypeInfo to
    // pModule's term functions; LoadRegTypeLib's or GetTypeInfoOfGuid's failure, and then
    // nothing is kept. Called under StaticDataLock.
    HRESULT LoadTypeInfo(ModuleRecord* pModule, LCID lcid) noexcept;
    // Builds the name cache from pInfo: S_OK (also when the attributes cannot be had, and
    // then nothing changes) or E_OUTOFMEMORY (no cache). Called under StaticDataLock.
    HRESULT BuildNameCache(ITypeInfo* pInfo) noexcept;
    // The term function: releases the type information and frees the cache. dwHolder is
    // the holder's address; 0 does nothing.
    static void DiscardTypeInfo(DWORD_PTR dwHolder) noexcept;

    const GUID* m_pInterfaceId;
    const GUID* m_pLibraryId;
    WORD m_wMajor;
    WORD m_wMinor;
    // Each is stored once under StaticDataLock with release ordering, after what it points
    // to is complete, and read without the lock with acquire ordering.
    std::atomic<ITypeInfo*> m_pInfo{nullptr};
    std::atomic<NameCacheEntry*> m_pNameCache{nullptr};
    int m_nEntryCount = 0;
};

}  // namespace rynapi
