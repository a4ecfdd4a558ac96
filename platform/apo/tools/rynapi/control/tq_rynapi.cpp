// CTqRynAPI: the methods of IRynAPI over the platform's policy-configuration object.
#include "control/tq_rynapi.h"

#include "control/inbound_nr.h"

namespace rynapi {

namespace {

// Every row answers with the object's own IRynAPI pointer, which sits at its start.
const InterfaceEntry kInterfaceTable[] = {
    {&IID_IRynAPI, 0, kAnsweringRow},
    {&IID_IDispatch, 0, kAnsweringRow},
    {nullptr, 0, 0},
};

}  // namespace

const InterfaceEntry* CTqRynAPI::GetInterfaceTable() noexcept { return kInterfaceTable; }

HRESULT CTqRynAPI::FinalConstruction() noexcept {
    if (!m_pPolicyConfig) {
        // Meant: callers rely on an instance either way, whose methods then answer E_UNEXPECTED.
        CoCreateInstance(CLSID_EndpointPolicyConfig, nullptr, CLSCTX_ALL,
                         IID_PPV_ARGS(m_pPolicyConfig.put()));
    }
    return S_OK;
}

void CTqRynAPI::FinalReleaseStep() noexcept { m_pPolicyConfig.reset(); }

HRESULT CTqRynAPI::EnableInboundNR(LPWSTR pszEndpointId, VARIANT_BOOL bEnable) noexcept {
    if (pszEndpointId == nullptr) return E_POINTER;
    if (!m_pPolicyConfig) return E_UNEXPECTED;
    return WriteInboundNR(m_pPolicyConfig.get(), pszEndpointId, bEnable);
}

HRESULT CTqRynAPI::IsInboundNREnabled(LPWSTR pszEndpointId, VARIANT_BOOL* pbEnable) noexcept {
    if (pbEnable == nullptr) return E_POINTER;
    *pbEnable = 0;
    if (!m_pPolicyConfig) return E_UNEXPECTED;
    bool bOn = false;
    const HRESULT hr = ReadInboundNR(m_pPolicyConfig.get(), pszEndpointId, &bOn);
    // Any answer but S_OK, S_FALSE included, is passed on with the state off.
    if (hr != S_OK) return hr;
    // 1, not VARIANT_TRUE: the value for on that existing clients compare against.
    *pbEnable = bOn ? 1 : 0;
    return S_OK;
}

}  // namespace rynapi
