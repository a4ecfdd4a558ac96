// What rynctl reads and writes in an endpoint's effects property store itself, through the
// platform's endpoint policy-configuration object, beside what rynapi does there: whether
// PKEY_InboundNR holds anything at all, removing it, and whether an audio processing
// object is registered for the endpoint (the object that would read the setting).
#pragma once

#include <windows.h>

#include <string>

#include "common/com_ptr.h"
#include "control/policy_config.h"

namespace rynctl {

// The platform's endpoint policy-configuration object, created as rynapi creates it
// (CoCreateInstance with CLSCTX_ALL) in the calling thread's apartment. On failure
// *pObject is empty and the HRESULT is CoCreateInstance's.
HRESULT CreateEffectsStore(rynapi::ComPtr<rynapi::IEndpointPolicyConfig>* pObject) noexcept;

// Whether the endpoint's PKEY_InboundNR is unset: S_OK with *pUnset true when the store
// answers S_OK with an empty value (VT_EMPTY, as for an endpoint that was never switched),
// false for any stored value. Otherwise *pUnset is false and the HRESULT is the store's
// (creating it included); the caller then lets rynapi read, which reports the same.
HRESULT IsInboundNRUnset(const std::wstring& endpointId, bool* pUnset) noexcept;

// Removes the endpoint's setting by storing an empty value (VT_EMPTY) under
// PKEY_InboundNR; it reads as unset afterwards. The store's HRESULT unchanged.
HRESULT ClearInboundNR(const std::wstring& endpointId) noexcept;

enum class ProcessingObject {
    kUnknown,     // the store could not be asked
    kNone,        // none of the effect positions names one
    kRegistered,  // at least one does
};

// Whether the endpoint's effects properties name an audio processing object: the
// positions PKEY_FX_{PreMix,PostMix,Stream,Mode,Endpoint}EffectClsid and
// PKEY_CompositeFX_{Stream,Mode,Endpoint}EffectClsid ({D04E05A6-594B-4FB6-A80D-
// 01AF5EED7D1D}, pids 1, 2, 5, 6, 7, 13, 14, 15), any stored value counting. kUnknown
// when a position cannot be read and none names one.
ProcessingObject FindProcessingObject(const std::wstring& endpointId) noexcept;

}  // namespace rynctl
