// The inbound noise-reduction property of an audio endpoint: its key, the 8-byte record
// it holds, and the two procedures that write and read it through the platform's
// policy-configuration object.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <propidl.h>
#include <propsys.h>

#include "control/policy_config.h"

namespace rynapi {

// {62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD}, pid 0x96EA7000: the property in the endpoint's
// effects store whose value switches inbound noise reduction.
inline constexpr PROPERTYKEY PKEY_InboundNR = {
    {0x62ED63E1, 0x4BA0, 0x45BA, {0xB9, 0xC5, 0x07, 0xA2, 0x0F, 0x57, 0xF1, 0xDD}}, 0x96EA7000u};

// The stored value: two little-endian 32-bit words, exactly as they lie in memory here.
struct InboundNRBlob {
    DWORD dwHeader;  // written as 1; read: only bit 0 counts
    DWORD dwState;   // written as 1 (on) or 0 (off); read: nonzero is on
};
static_assert(sizeof(InboundNRBlob) == 8, "the stored record is exactly 8 bytes");

// The record written for a state: header 1, state 1 for any nonzero VARIANT_BOOL, else 0.
constexpr InboundNRBlob EncodeInboundNR(VARIANT_BOOL bEnable) noexcept {
    return InboundNRBlob{1u, bEnable != 0 ? 1u : 0u};
}

// Whether a record reads as on: bit 0 of the header set and a nonzero state word.
constexpr bool IsInboundNROn(const InboundNRBlob& blob) noexcept {
    return (blob.dwHeader & 1u) != 0 && blob.dwState != 0;
}

// Writes the record for bEnable under PKEY_InboundNR of the endpoint's effects store.
// Returns WriteEndpointProperty's HRESULT unchanged, or E_OUTOFMEMORY when the 8-byte
// value cannot be allocated (the platform is then not called). Both pointers must be
// non-null.
HRESULT WriteInboundNR(IEndpointPolicyConfig* pPolicyConfig, LPCWSTR pszEndpointId,
                       VARIANT_BOOL bEnable) noexcept;

// Reads PKEY_InboundNR of the endpoint's effects store (pszEndpointId is passed on as it
// is, null included). On S_OK *pbOn holds the state; on any other result it is false:
// ReadEndpointProperty's HRESULT when that is not exactly S_OK (S_FALSE included), or
// E_FAIL for a value that is not a blob ("NOT BBLOB" shown) or longer than 8 bytes (its
// size shown); E_INVALIDARG for a blob of 1 to 8 bytes without data (the copy of a null
// source). The messages are modal: the call returns once the user has dismissed them;
// on a window station without a visible desktop (a service's) none is shown and the
// call returns at once. pPolicyConfig and pbOn must be non-null.
HRESULT ReadInboundNR(IEndpointPolicyConfig* pPolicyConfig, LPCWSTR pszEndpointId, bool* pbOn) noexcept;

}  // namespace rynapi
