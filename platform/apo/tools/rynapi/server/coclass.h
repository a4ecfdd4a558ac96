// CCoClass: ties a class to its class identifier and gives it its creators, which all
// have the creator signature (context, requested interface, out-parameter).
#pragma once

#include <memory>
#include <new>
#include <utility>

#include <windows.h>
#include <unknwn.h>

#include "common/error_macros.h"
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
        std::unique_ptr<CStandaloneObject<T>> object(new (std::nothrow) CStandaloneObject<T>());
        if (!object) return E_OUTOFMEMORY;
        // A class that asks for it is held through its final construction, so that
        // nothing inside it can destroy the half-built instance.
        if constexpr (T::kProtectFinalConstruction) object->IncrementRef();
        const HRESULT hr = object->FinalConstruction();
        if constexpr (T::kProtectFinalConstruction) object->DecrementRef();
        RETURN_IF_FAILED(hr);
        return HandOutNewObject(std::move(object), riid, ppv);
    }

    // An aggregated instance inside the outer object pContext (an IUnknown). The same
    // results as CreateObject; through a class object riid is always IID_IUnknown.
    static HRESULT CreateAggObject(void* pContext, REFIID riid, void** ppv) noexcept {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        std::unique_ptr<CAggregatedObject<T>> object(
            new (std::nothrow) CAggregatedObject<T>(static_cast<IUnknown*>(pContext)));
        if (!object) return E_OUTOFMEMORY;
        RETURN_IF_FAILED(object->FinalConstruction());
        return HandOutNewObject(std::move(object), riid, ppv);
    }

    // CreateObject without an outer object, CreateAggObject with one.
    static HRESULT CreateObjectOrAgg(void* pContext, REFIID riid, void** ppv) noexcept {
        return pContext == nullptr ? CreateObject(pContext, riid, ppv) : CreateAggObject(pContext, riid, ppv);
    }
};

}  // namespace rynapi
