// The values of an open registry key, read whole: what both of the store's layouts (the
// store's own key for endpoints added by hand, the platform's endpoint keys) share.
#pragma once

#include <cstddef>

#include <windows.h>

#include "byte_buffer.h"

namespace rynapi::store {

// Both layouts are opened in the 64-bit registry view, from programs of either bitness:
// the x86 store keeps one set of data with the x64 one, and finds the platform's
// endpoint keys where the platform keeps them (under Wine as on Windows, in that view).
inline constexpr REGSAM kStoreView = KEY_WOW64_64KEY;

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no endpoint of that identifier is known.
inline constexpr HRESULT kEndpointNotFound = static_cast<HRESULT>(0x80070490);

// A registry failure on an endpoint's own keys: a key that is missing, or was deleted
// while open, means the endpoint is not there (kEndpointNotFound); any other code is
// HRESULT_FROM_WIN32 of it.
HRESULT EndpointResult(LONG code) noexcept;

// The value pszName of key, whole, whatever its registry type: S_OK with *pType and the
// bytes; S_FALSE, with *pType REG_NONE and no bytes, when there is no such value;
// EndpointResult of any other registry failure, with the outputs emptied likewise.
HRESULT ReadWholeValue(HKEY key, LPCWSTR pszName, DWORD* pType, ByteBuffer* pBytes) noexcept;

// Calls the visitor with each value of key, in the registry's order, stopping at the
// first failure it returns (which comes back); registry failures as EndpointResult.
using StoredValueVisitor = HRESULT (*)(void* pContext, LPCWSTR pszName, DWORD type, const BYTE* pData,
                                       size_t cbData);
HRESULT ForEachValueOfKey(HKEY key, StoredValueVisitor visitor, void* pContext) noexcept;

}  // namespace rynapi::store
