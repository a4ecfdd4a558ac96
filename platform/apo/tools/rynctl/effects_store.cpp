// What rynctl reads and writes in an endpoint's effects property store itself.
#include "effects_store.h"

#include <objbase.h>

#include "common/unique_resource.h"
#include "control/inbound_nr.h"

namespace rynctl {
namespace {

// The effect positions of an endpoint's effects property store that name the audio
// processing objects the platform loads for it (the driver's INF writes them).
constexpr GUID kEffectPositions = {
    0xD04E05A6, 0x594B, 0x4FB6, {0xA8, 0x0D, 0x01, 0xAF, 0x5E, 0xED, 0x7D, 0x1D}};
constexpr DWORD kEffectPositionIds[] = {1, 2, 5, 6, 7, 13, 14, 15};

}  // namespace

HRESULT CreateEffectsStore(rynapi::ComPtr<rynapi::IEndpointPolicyConfig>* pObject) noexcept {
    return CoCreateInstance(rynapi::CLSID_EndpointPolicyConfig, nullptr, CLSCTX_ALL,
                            IID_PPV_ARGS(pObject->put()));
}

HRESULT IsInboundNRUnset(const std::wstring& endpointId, bool* pUnset) noexcept {
    *pUnset = false;
    rynapi::ComPtr<rynapi::IEndpointPolicyConfig> store;
    HRESULT hr = CreateEffectsStore(&store);
    if (FAILED(hr)) return hr;
    rynapi::UniquePropVariant value;
    hr = store->ReadEndpointProperty(endpointId.c_str(), rynapi::kEffectsPropertyStore,
                                     &rynapi::PKEY_InboundNR, value.get());
    if (hr == S_OK) *pUnset = value->vt == VT_EMPTY;
    return hr;
}

HRESULT ClearInboundNR(const std::wstring& endpointId) noexcept {
    rynapi::ComPtr<rynapi::IEndpointPolicyConfig> store;
    HRESULT hr = CreateEffectsStore(&store);
    if (FAILED(hr)) return hr;
    rynapi::UniquePropVariant empty;
    return store->WriteEndpointProperty(endpointId.c_str(), rynapi::kEffectsPropertyStore,
                                        &rynapi::PKEY_InboundNR, empty.get());
}

ProcessingObject FindProcessingObject(const std::wstring& endpointId) noexcept {
    rynapi::ComPtr<rynapi::IEndpointPolicyConfig> store;
    if (FAILED(CreateEffectsStore(&store))) return ProcessingObject::kUnknown;
    bool unreadable = false;
    for (const DWORD pid : kEffectPositionIds) {
        const PROPERTYKEY key = {kEffectPositions, pid};
        rynapi::UniquePropVariant value;
        const HRESULT hr =
            store->ReadEndpointProperty(endpointId.c_str(), rynapi::kEffectsPropertyStore, &key, value.get());
        if (hr == S_OK && value->vt != VT_EMPTY) return ProcessingObject::kRegistered;
        // A value the store cannot decode (a composite position's list of class
        // identifiers, for one) is still a value: something is registered there.
        if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) return ProcessingObject::kRegistered;
        if (hr != S_OK) unreadable = true;
    }
    return unreadable ? ProcessingObject::kUnknown : ProcessingObject::kNone;
}

}  // namespace rynctl
