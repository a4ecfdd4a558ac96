// An outer object for the aggregation tests.
#include "support/outer_object.h"

namespace rynapi::test {

ComPtr<OuterObject> OuterObject::Create() { return ComPtr<OuterObject>(new OuterObject()); }

HRESULT OuterObject::Aggregate(IClassFactory* pFactory) {
    return pFactory->CreateInstance(this, IID_PPV_ARGS(m_inner.put()));
}

HRESULT OuterObject::QueryInterface(REFIID riid, void** ppv) {
    ++m_queries;
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (m_inner) return m_inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG OuterObject::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG OuterObject::Release() {
    const LONG refs = --m_refs;
    if (refs == 0) {
        // The aggregate's own references would come back here while it goes; hold one.
        m_refs = 1;
        m_inner.reset();
        delete this;
    }
    return static_cast<ULONG>(refs);
}

}  // namespace rynapi::test
