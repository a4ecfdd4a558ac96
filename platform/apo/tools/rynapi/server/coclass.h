// CCoClass: ties a class to its class identifier and gives it its creators, which all
// have the creator signature (context, requested interface, out-parameter).
#pragma once

#include <new>

#include <windows.h>
#include <unknwn.h>

#include "server/object_wrappers.h"

namespace rynapi {

template <class T, const CLSID* pclsid>
class CCoClass {
public:
    // A plain instance (the context is ignored). E_POINTER for a null ppv, E_OUTOFMEMORY,
    // or the QueryInterface result, after which a refused instance is destroyed again.
    static HRESULT CreateObject(void* /*pContext*/, REFIID riid, void** ppv) noexcept {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        auto* pObject = new (std::nothrow) CStandaloneObject<T>();
        if (pObject == nullptr) return E_OUTOFMEMORY;
        // A class that asks for it is held through its final construction, so that
        // nothing inside it can destroy the half-built instance.
        if constexpr (T::kProtectFinalConstruction) pObject->IncrementRef();
        HRESULT hr = pObject->FinalConstruction();
        if constexpr (T::kProtectFinalConstruction) pObject->DecrementRef();
        if (SUCCEEDED(hr)) hr = pObject->QueryInterface(riid, ppv);
        if (hr != S_OK) delete pObject;
        return hr;
    }

    // An aggregated instance inside the outer object pContext (an IUnknown). The same
    // results as CreateObject; through a class object riid is always IID_IUnknown.
    static HRESULT CreateAggObject(void* pContext, REFIID riid, void** ppv) noexcept {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        auto* pObject = new (std::nothrow) CAggregatedObject<T>(static_cast<IUnknown*>(pContext));
        if (pObject == nullptr) return E_OUTOFMEMORY;
        HRESULT hr = pObject->FinalConstruction();
        if (SUCCEEDED(hr)) hr = pObject->QueryInterface(riid, ppv);
        if (hr != S_OK) delete pObject;
        return hr;
    }

    // CreateObject without an outer object, CreateAggObject with one.
    static HRESULT CreateObjectOrAgg(void* pContext, REFIID riid, void** ppv) noexcept {
        return pContext == nullptr ? CreateObject(pContext, riid, ppv) : CreateAggObject(pContext, riid, ppv);
    }
};

}  // namespace rynapi
