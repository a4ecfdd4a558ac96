// CClassFactory: the class object that creates instances of one class.
#include "server/class_factory.h"

#include <memory>
#include <new>
#include <utility>

#include "common/error_macros.h"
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
    std::unique_ptr<CCachedObject<CClassFactory>> factory(new (std::nothrow) CCachedObject<CClassFactory>());
    if (!factory) return E_OUTOFMEMORY;
    factory->m_pfnCreateInstance = reinterpret_cast<CreatorFunction>(pContext);
    RETURN_IF_FAILED(factory->InitializeObjectLock());
    return HandOutNewObject(std::move(factory), riid, ppv);
}

}  // namespace rynapi
