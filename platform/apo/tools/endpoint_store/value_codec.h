// The serialized forms in which the endpoint store keeps a PROPVARIANT: the data of one
// REG_BINARY registry value. Two headers share one payload:
//
//   ValueForm::kStore (endpoints added by hand, in the store's own layout)
//     bytes 0-1   the variant type (vt), little-endian
//     bytes 2-    the payload
//   ValueForm::kPlatform (the platform's endpoints, under their FxProperties key), the
//   form observed on Windows for such values:
//     bytes 0-1   the variant type (vt), little-endian
//     bytes 2-3   left unexplained by the platform: written as 0, not looked at when read
//     bytes 4-7   the DWORD 1, little-endian; a value holding another number is refused
//     bytes 8-    the payload
//
// The payload, by type:
//     VT_EMPTY   (0)   none
//     VT_BOOL    (11)  2 bytes, the VARIANT_BOOL as given (little-endian)
//     VT_UI4     (19)  4 bytes, little-endian
//     VT_LPWSTR  (31)  the string as UTF-16LE code units with its terminating NUL;
//                      no other NUL in it
//     VT_BLOB    (65)  the blob's bytes, as many as follow the type (0 allowed)
//
// Any other type, or a payload of the wrong length, is not a serialized value.
#pragma once

#include <cstddef>

#include <windows.h>
#include <propidl.h>

#include "byte_buffer.h"

namespace rynapi::store {

// HRESULT of a stored value that does not decode: HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
inline constexpr HRESULT kUndecodableValue = static_cast<HRESULT>(0x8007000D);

enum class ValueForm { kStore, kPlatform };

// Serializes *pValue into *pOut in the given form (the PROPVARIANT is only read; the
// bytes are a copy); *pOut is empty on failure. DISP_E_BADVARTYPE for a type outside the
// list above, VT_BYREF and VT_VECTOR forms included.
HRESULT EncodeValue(const PROPVARIANT* pValue, ByteBuffer* pOut, ValueForm form = ValueForm::kStore) noexcept;

// Decodes cbData bytes of the given form into *pValue, whose memory comes from the task
// allocator so that PropVariantClear releases it; *pValue is overwritten without being
// cleared and is VT_EMPTY on every failure. kUndecodableValue for bytes that are not a
// serialized value of that form.
HRESULT DecodeValue(const BYTE* pData, size_t cbData, PROPVARIANT* pValue,
                    ValueForm form = ValueForm::kStore) noexcept;

// A property as a read of its stored registry value answered (hrRead, with the value's
// registry type and bytes): a failure comes back as it is; a property never written
// (S_FALSE) is VT_EMPTY with S_OK, as the platform's property stores answer; a value of
// any registry type but REG_BINARY is kUndecodableValue; otherwise DecodeValue's answer.
// *pValue is VT_EMPTY on every failure.
HRESULT DecodeStoredValue(HRESULT hrRead, DWORD type, const ByteBuffer& bytes, PROPVARIANT* pValue,
                          ValueForm form) noexcept;

}  // namespace rynapi::store
