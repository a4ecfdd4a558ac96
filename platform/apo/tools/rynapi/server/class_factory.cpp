#include "server/class_factory.h"

#include <new>

#include "server/object_wrappers.h"

namespace rynapi {

namespace {

const InterfaceEntry kInterfaceTable[] = {
    {&IID_IClassFactory, 0, kAnsweringRow},
    {nullptr, 0, 0},
};

}  // namespace

const InterfaceEntry* CClassFactory::GetInterfaceTable() noexcept { return kInterfaceTable; }

HRESULT CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_pfnCreateInstance(pUnkOuter, riid, ppv);
}

HRESULT CClassFactory::LockServer(BOOL fLock) noexcept {
    if (fLock) {
        CurrentModule->Lock();
    } else {
        CurrentModule->Unlock();
    }
    return S_OK;
}

HRESULT CreateClassFactory(void* pContext, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    auto* pFactory = new (std::nothrow) CCachedObject<CClassFactory>();
    if (pFactory == nullptr) return E_OUTOFMEMORY;
    pFactory->m_pfnCreateInstance = reinterpret_cast<CreatorFunction>(pContext);
    HRESULT hr = pFactory->InitializeObjectLock();
    if (SUCCEEDED(hr)) hr = pFactory->QueryInterface(riid, ppv);
    if (hr != S_OK) delete pFactory;
    return hr;
}

}  // namespace rynapi
