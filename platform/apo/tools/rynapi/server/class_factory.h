// CClassFactory: the class object of a creatable class, and its creator.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "server/module.h"
#include "server/object_root.h"

namespace rynapi {

// Usable from any thread: its count changes atomically, and neither method takes a lock.
// QueryInterface, AddRef and Release come from the wrapper that holds it
// (CCachedObject).
class CClassFactory : public IClassFactory, public CObjectRootT<CMultiThreadPolicy> {
public:
    CClassFactory() noexcept = default;
    virtual ~CClassFactory() = default;

    // IClassFactory and IUnknown.
    static const InterfaceEntry* GetInterfaceTable() noexcept;

    // E_POINTER for a null ppv; CLASS_E_NOAGGREGATION for an outer object with any
    // interface but IID_IUnknown; otherwise the instance creator's result.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) noexcept override;
    // Locks (fLock nonzero) or unlocks the module. Always S_OK.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) noexcept override;

    CreatorFunction m_pfnCreateInstance = nullptr;
};

// Creates the class object with the instance creator pContext (a CreatorFunction) and
// hands it out for riid; the object is destroyed again on every failure, a lock that
// cannot be initialised included (InitializeRecordLock's result). The module is not locked.
HRESULT CreateClassFactory(void* pContext, REFIID riid, void** ppv) noexcept;

}  // namespace rynapi
