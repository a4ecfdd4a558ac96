// The object wrappers around a class: the plain instance CStandaloneObject, the aggregated one
// CAggregatedObject with its CDelegatingObject, and the cached class object
// CCachedObject. They supply IUnknown, lock the module while an instance lives, and
// run the class's final-release step when the last reference goes.
#pragma once

#include <memory>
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
class CStandaloneObject final : public Base {
public:
    // Locks the module for the instance's lifetime.
    CStandaloneObject() noexcept { CurrentModule->Lock(); }
    ~CStandaloneObject() {
        this->m_cRef = DestroyingCount;
        this->FinalReleaseStep();
        CurrentModule->Unlock();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        return QueryInterfaceFromTable(static_cast<Base*>(this), Base::GetInterfaceTable(), riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return this->IncrementRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = this->DecrementRef();
        if (refs == 0) delete this;
        return refs;
    }
};

// The class inside an aggregate. It keeps the outer object in place of a count and hands
// all three IUnknown calls to it, so that it presents the outer object's identity.
template <class Base>
class CDelegatingObject : public Base {
public:
    explicit CDelegatingObject(IUnknown* pOuterUnknown) noexcept { this->m_pOuter = pOuterUnknown; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        return this->ForwardQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return this->ForwardAddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return this->ForwardRelease(); }
};

// An aggregated instance: its own IUnknown (the inner unknown, held only by the outer
// object) and the contained part that serves the class's interfaces.
template <class Contained>
class CAggregatedObject final : public IUnknown, public CObjectRootT<CSingleThreadPolicy> {
public:
    explicit CAggregatedObject(IUnknown* pOuterUnknown) noexcept : m_contained(pOuterUnknown) {
        CurrentModule->Lock();
    }
    ~CAggregatedObject() {
        m_cRef = DestroyingCount;
        m_contained.FinalReleaseStep();
        CurrentModule->Unlock();
    }

    HRESULT FinalConstruction() noexcept { return m_contained.FinalConstruction(); }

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
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return IncrementRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = DecrementRef();
        if (refs == 0) delete this;
        return refs;
    }

private:
    CDelegatingObject<Contained> m_contained;
};

// The class object as the object map caches it. The map's own reference (count 1) does
// not lock the module; the module holds one lock while any client holds the object.
template <class Base>
class CCachedObject final : public Base {
public:
    ~CCachedObject() {
        this->m_cRef = DestroyingCount;
        this->DeleteObjectLock();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        return QueryInterfaceFromTable(static_cast<Base*>(this), Base::GetInterfaceTable(), riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        const ULONG refs = this->IncrementRef();
        if (refs == 2) CurrentModule->Lock();
        return refs;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = this->DecrementRef();
        if (refs == 0) {
            delete this;
        } else if (refs == 1) {
            CurrentModule->Unlock();
        }
        return refs;
    }
};

// Hands out riid of a new object, whose reference the caller then holds. Any answer but
// S_OK, S_FALSE included, destroys the object again; the answer is returned.
template <class Object>
HRESULT HandOutNewObject(std::unique_ptr<Object> object, REFIID riid, void** ppv) noexcept {
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (hr == S_OK) (void)object.release();
    return hr;
}

}  // namespace rynapi
