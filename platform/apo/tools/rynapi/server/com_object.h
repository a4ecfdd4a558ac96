// The object wrappers around a class: the plain instance CComObject, the aggregated one
// CComAggObject with its CComContainedObject, and the cached class object
// CComObjectCached. They supply IUnknown, lock the module while an instance lives, and
// run the class's final-release step when the last reference goes.
#pragma once

#include <new>

#include <windows.h>
#include <unknwn.h>

#include "server/interface_table.h"
#include "server/module.h"
#include "server/object_root.h"

namespace rynapi {

// A class instance on its own. QueryInterface answers from the class's interface table;
// AddRef and Release count by the class's threading model.
template <class Base>
class CComObject final : public Base {
public:
    // Locks the module for the instance's lifetime.
    CComObject() noexcept { CurrentModule->Lock(); }
    virtual ~CComObject() {
        this->m_dwRef = DestroyingCount;
        this->FinalRelease();
        CurrentModule->Unlock();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        return QueryInterfaceFromTable(static_cast<Base*>(this), Base::GetInterfaceTable(), riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return this->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = this->InternalRelease();
        if (refs == 0) delete this;
        return refs;
    }
};

// The class inside an aggregate. It keeps the outer object in place of a count and hands
// all three IUnknown calls to it, so that it presents the outer object's identity.
template <class Base>
class CComContainedObject : public Base {
public:
    explicit CComContainedObject(IUnknown* pOuterUnknown) noexcept { this->m_pOuterUnknown = pOuterUnknown; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        return this->OuterQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return this->OuterAddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return this->OuterRelease(); }
};

// An aggregated instance: its own IUnknown (the inner unknown, held only by the outer
// object) and the contained part that serves the class's interfaces.
template <class Contained>
class CComAggObject final : public IUnknown, public CComObjectRootEx<CComSingleThreadModel> {
public:
    explicit CComAggObject(IUnknown* pOuterUnknown) noexcept : m_contained(pOuterUnknown) {
        CurrentModule->Lock();
    }
    virtual ~CComAggObject() {
        m_dwRef = DestroyingCount;
        m_contained.FinalRelease();
        CurrentModule->Unlock();
    }

    HRESULT FinalConstruct() noexcept { return m_contained.FinalConstruct(); }

    // IID_IUnknown gives the inner unknown itself; every other interface comes from the
    // contained part's table, and the reference it adds goes to the outer object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return QueryInterfaceFromTable(static_cast<Contained*>(&m_contained), Contained::GetInterfaceTable(),
                                       riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = InternalRelease();
        if (refs == 0) delete this;
        return refs;
    }

private:
    CComContainedObject<Contained> m_contained;
};

// The class object as the object map caches it. The map's own reference (count 1) does
// not lock the module; the module holds one lock while any client holds the object.
template <class Base>
class CComObjectCached final : public Base {
public:
    virtual ~CComObjectCached() {
        this->m_dwRef = DestroyingCount;
        this->DeleteObjectLock();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        return QueryInterfaceFromTable(static_cast<Base*>(this), Base::GetInterfaceTable(), riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        const ULONG refs = this->InternalAddRef();
        if (refs == 2) CurrentModule->Lock();
        return refs;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = this->InternalRelease();
        if (refs == 0) {
            delete this;
        } else if (refs == 1) {
            CurrentModule->Unlock();
        }
        return refs;
    }
};

}  // namespace rynapi
