// Creates a CTqRynAPI for the tests of this folder, with its final construction run.
#pragma once

#include "common/com_ptr.h"
#include "control/tq_rynapi.h"
#include "server/interface_table.h"

namespace rynapi::test {

// The IUnknown half that the server frame supplies, reduced to what these tests need.
class StandaloneTqRynAPI final : public CTqRynAPI {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
        return QueryInterfaceFromTable(static_cast<CTqRynAPI*>(this), GetInterfaceTable(), riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG refs = InternalRelease();
        if (refs == 0) {
            FinalRelease();
            delete this;
        }
        return refs;
    }
};

inline ComPtr<IRynAPI> CreateTqRynAPI() {
    auto* object = new StandaloneTqRynAPI();
    object->InternalAddRef();
    object->FinalConstruct();
    return ComPtr<IRynAPI>(object);
}

}  // namespace rynapi::test
