// Where and how the endpoint store keeps its data: the registry, machine-wide, in the
// 64-bit view whatever the bitness of the program (the 32-bit build shares the data).
//
//   HKEY_LOCAL_MACHINE\Software\Rynapi\EndpointStore\Endpoints\<endpoint id>
//       ForcedReadAnswer    REG_DWORD  (optional) the HRESULT every read answers
//       ForcedWriteAnswer   REG_DWORD  (optional) the HRESULT every write answers
//       Effects\            the effects property store (selector 1)
//           "{fmtid},pid"   REG_BINARY one value per property, in the form of value_codec.h
//       Device\             the device's own property store (selector 0), laid out alike
//
// An endpoint exists while its key and both store keys exist. A property value is named
// by its key alone: the fmtid in registry form with braces and upper-case digits, a
// comma, the pid in decimal. Endpoint identifiers are validated before they name a key,
// so nothing a caller passes can name a key outside Endpoints.
//
// Every function validates its endpoint identifier (E_POINTER for null, E_INVALIDARG as
// ValidateEndpointId) and store selector (E_INVALIDARG) before touching the registry;
// an endpoint that does not exist answers kEndpointNotFound; registry failures come back
// as HRESULT_FROM_WIN32 of their code.
#pragma once

#include <cstddef>

#include <windows.h>
#include <propidl.h>
#include <wtypes.h>

#include "byte_buffer.h"
#include "registry_values.h"

namespace rynapi::store {

inline constexpr wchar_t kEndpointsKeyPath[] = L"Software\\Rynapi\\EndpointStore\\Endpoints";
inline constexpr wchar_t kEffectsStoreKeyName[] = L"Effects";
inline constexpr wchar_t kDeviceStoreKeyName[] = L"Device";
inline constexpr wchar_t kForcedReadAnswerName[] = L"ForcedReadAnswer";
inline constexpr wchar_t kForcedWriteAnswerName[] = L"ForcedWriteAnswer";

// The longest identifier: the longest name a registry key may have.
inline constexpr size_t kMaxEndpointIdChars = 255;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX},4294967295" and its NUL.
inline constexpr size_t kPropertyNameChars = 38 + 1 + 10 + 1;

enum class StoreOperation { Read, Write };

// S_OK for an identifier that can name one key below Endpoints; E_POINTER for null;
// E_INVALIDARG when it is empty, longer than kMaxEndpointIdChars or holds a backslash.
HRESULT ValidateEndpointId(LPCWSTR pszEndpointId) noexcept;

// The key name of a store selector (0 Device, 1 Effects); E_INVALIDARG for any other,
// with *ppszName null.
HRESULT StoreKeyName(int nStore, LPCWSTR* ppszName) noexcept;

// The value name of a property key.
void FormatPropertyName(const PROPERTYKEY& key, wchar_t (&szName)[kPropertyNameChars]) noexcept;

// Parses "{fmtid},pid" (hex digits in either case; pid as ParseUnsigned32 reads it);
// false, with *pKey untouched, for anything else.
bool ParsePropertyName(LPCWSTR pszName, PROPERTYKEY* pKey) noexcept;

// Parses a whole string as a 32-bit unsigned number, decimal or hex after "0x"; false,
// with *pValue untouched, for anything else.
bool ParseUnsigned32(LPCWSTR psz, DWORD* pValue) noexcept;

// Adds an endpoint with both stores empty: S_OK; S_FALSE when it was there already
// (its data is kept).
HRESULT AddEndpoint(LPCWSTR pszEndpointId) noexcept;

// S_OK when the endpoint has been added; kEndpointNotFound when it has not.
HRESULT FindAddedEndpoint(LPCWSTR pszEndpointId) noexcept;

// Removes an endpoint with all its data.
HRESULT RemoveEndpoint(LPCWSTR pszEndpointId) noexcept;

// Calls the visitor with each endpoint's identifier, stopping at the first failure it
// returns (which comes back); S_OK with no call when the store holds nothing.
using EndpointVisitor = HRESULT (*)(void* pContext, LPCWSTR pszEndpointId);
HRESULT ForEachEndpoint(EndpointVisitor visitor, void* pContext) noexcept;

// The stored bytes of a property, as the registry holds them, whatever their registry
// type: S_OK with *pType and the bytes; S_FALSE, with *pType REG_NONE and no bytes, for
// a property never written.
HRESULT ReadStoredValue(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key, DWORD* pType,
                        ByteBuffer* pBytes) noexcept;

// Stores cbData bytes as the property's REG_BINARY value, unchecked (so that tests can
// store bytes that do not decode).
HRESULT WriteStoredValue(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key, const BYTE* pData,
                         size_t cbData) noexcept;

// Calls the visitor with each value of a store, in the registry's order, stopping at the
// first failure it returns (which comes back).
HRESULT ForEachStoredValue(LPCWSTR pszEndpointId, int nStore, StoredValueVisitor visitor,
                           void* pContext) noexcept;

// Reads and decodes a property into *pValue (overwritten without being cleared; VT_EMPTY
// on failure and for a property never written, which answers S_OK). A stored value that
// does not decode answers kUndecodableValue.
HRESULT ReadProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key, PROPVARIANT* pValue) noexcept;

// Serializes *pValue (EncodeValue's codes) and stores it; *pValue is only read.
HRESULT WriteProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key,
                      const PROPVARIANT* pValue) noexcept;

// The answer forced on an operation of an endpoint: S_OK with *phrAnswer set; S_FALSE,
// with *phrAnswer S_OK, when none is set. kUndecodableValue when the value is not a
// REG_DWORD.
HRESULT GetForcedAnswer(LPCWSTR pszEndpointId, StoreOperation operation, HRESULT* phrAnswer) noexcept;

// Forces every later operation of that kind on the endpoint to answer hrAnswer, any
// HRESULT, without touching the store.
HRESULT SetForcedAnswer(LPCWSTR pszEndpointId, StoreOperation operation, HRESULT hrAnswer) noexcept;

// Lets operations of that kind work again: S_OK; S_FALSE when none was forced.
HRESULT ClearForcedAnswer(LPCWSTR pszEndpointId, StoreOperation operation) noexcept;

}  // namespace rynapi::store
