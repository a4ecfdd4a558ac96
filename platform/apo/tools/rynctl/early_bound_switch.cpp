// IRynAPI called through its virtual table, as a C++ client compiled against rynapi.h does.
#include "inbound_nr_switch.h"

#include <new>

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "rynapi.h"

namespace rynctl {
namespace {

class EarlyBoundSwitch final : public InboundNRSwitch {
public:
    explicit EarlyBoundSwitch(rynapi::ComPtr<IRynAPI> object) noexcept : m_object(std::move(object)) {}

    HRESULT Enable(const std::wstring& endpointId, bool on) noexcept override {
        return m_object->EnableInboundNR(Id(endpointId), on ? VARIANT_TRUE : VARIANT_FALSE);
    }

    HRESULT IsEnabled(const std::wstring& endpointId, bool* pOn) noexcept override {
        *pOn = false;
        VARIANT_BOOL value = VARIANT_FALSE;
        const HRESULT hr = m_object->IsInboundNREnabled(Id(endpointId), &value);
        if (hr == S_OK) *pOn = value != VARIANT_FALSE;
        return hr;
    }

private:
    // The interface declares the identifier as a non-const LPWSTR; the object only reads
    // it during the call and never keeps it.
    static LPWSTR Id(const std::wstring& endpointId) noexcept {
        return const_cast<LPWSTR>(endpointId.c_str());
    }

    rynapi::ComPtr<IRynAPI> m_object;
};

}  // namespace

HRESULT CreateEarlyBoundSwitch(std::unique_ptr<InboundNRSwitch>* pSwitch) noexcept {
    pSwitch->reset();
    rynapi::ComPtr<IRynAPI> object;
    RETURN_IF_FAILED(
        CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.put())));
    pSwitch->reset(new (std::nothrow) EarlyBoundSwitch(std::move(object)));
    return *pSwitch ? S_OK : E_OUTOFMEMORY;
}

}  // namespace rynctl
