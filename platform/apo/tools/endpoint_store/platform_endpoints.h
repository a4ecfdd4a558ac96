// The platform's own audio endpoints: every identifier that the platform's endpoint
// enumerator resolves (IMMDeviceEnumerator::GetDevice) is an endpoint of the store
// without being added. The platform keeps each endpoint under a key of its own,
//
//   HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\MMDevices\Audio
//       \Render\{guid} or \Capture\{guid}    by the endpoint's data flow
//           Properties\      the device's own properties: the platform's, left alone
//           FxProperties\    the effects property store (selector 1): one REG_BINARY
//                            value per property, named as in endpoint_registry.h, in
//                            ValueForm::kPlatform (value_codec.h)
//
// where {guid} is the last part of the identifier ("{0.0.1.00000000}.{guid}"). Only the
// braced GUID reaches the registry, as one key name below a fixed parent. The device
// store (selector 0) of such an endpoint is not served.
//
// Finding an endpoint creates the platform's enumerator, which needs COM on the calling
// thread. Registry failures come back as EndpointResult (registry_values.h).
#pragma once

#include <cstddef>

#include <windows.h>
#include <propidl.h>
#include <wtypes.h>

#include "byte_buffer.h"
#include "registry_values.h"

namespace rynapi::store {

inline constexpr wchar_t kPlatformAudioKeyPath[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio";
inline constexpr wchar_t kPlatformEffectsKeyName[] = L"FxProperties";

// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED): the device store of a platform endpoint.
inline constexpr HRESULT kStoreNotServed = static_cast<HRESULT>(0x80070032);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its NUL.
inline constexpr size_t kBracedGuidChars = 38 + 1;

// A platform endpoint as the store finds it: the path of its key below
// HKEY_LOCAL_MACHINE.
struct PlatformEndpoint {
    wchar_t szKeyPath[160] = {};
};

// S_OK with *pEndpoint when the platform's enumerator resolves the identifier and the
// endpoint's key is where the platform keeps it. E_POINTER and E_INVALIDARG as
// ValidateEndpointId; kEndpointNotFound when the enumerator does not know the identifier,
// the identifier does not end in ".{guid}", or the key is missing; the enumerator's own
// failure otherwise. *pEndpoint is empty on failure.
HRESULT FindPlatformEndpoint(LPCWSTR pszEndpointId, PlatformEndpoint* pEndpoint) noexcept;

// The operations of endpoint_registry.h on such an endpoint's effects store. They stand
// beside those, not behind one interface with them: the two differ in how an endpoint is
// found, which stores it has, the form of its values and forced answers, and what they
// share (whole-value reads of an open key) is registry_values.h already. nStore 0
// answers kStoreNotServed, any other but 1 E_INVALIDARG, before anything is touched. A
// property never written: ReadPlatformStoredValue answers S_FALSE (REG_NONE, no bytes),
// ReadPlatformProperty S_OK with VT_EMPTY, ForEachPlatformStoredValue does not call.
// A stored value that is not REG_BINARY or does not decode reads as kUndecodableValue.
HRESULT ReadPlatformStoredValue(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                                DWORD* pType, ByteBuffer* pBytes) noexcept;
HRESULT WritePlatformStoredValue(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                                 const BYTE* pData, size_t cbData) noexcept;
HRESULT ForEachPlatformStoredValue(const PlatformEndpoint& endpoint, int nStore, StoredValueVisitor visitor,
                                   void* pContext) noexcept;
HRESULT ReadPlatformProperty(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                             PROPVARIANT* pValue) noexcept;
HRESULT WritePlatformProperty(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                              const PROPVARIANT* pValue) noexcept;

}  // namespace rynapi::store
