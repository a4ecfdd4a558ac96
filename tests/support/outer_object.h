// An outer object for aggregation tests: it creates the aggregated instance with itself as
// the controlling unknown, answers IUnknown itself and asks the inner unknown for every
// other interface, as a real aggregating object does. It counts the calls it receives.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

#include "common/com_ptr.h"

namespace rynapi::test {

class OuterObject final : public IUnknown {
public:
    // A new outer object with one reference, held by the returned owner.
    static ComPtr<OuterObject> Create();

    // Creates the inner object through the class object (CreateInstance with this outer
    // object and IID_IUnknown) and keeps the inner unknown.
    HRESULT Aggregate(IClassFactory* pFactory);
    // The inner unknown (not AddRef'd), or null.
    IUnknown* Inner() const { return m_inner.get(); }
    // Gives up the inner unknown, as the outer object's destruction would.
    void ReleaseInner() { m_inner.reset(); }

    LONG References() const { return m_refs.load(); }
    LONG QueryInterfaceCalls() const { return m_queries.load(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

private:
    OuterObject() = default;
    ~OuterObject() = default;

    std::atomic<LONG> m_refs{1};
    std::atomic<LONG> m_queries{0};
    ComPtr<IUnknown> m_inner;
};

}  // namespace rynapi::test
