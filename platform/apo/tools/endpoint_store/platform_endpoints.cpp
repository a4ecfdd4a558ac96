// The platform's own endpoints: their effects properties under their FxProperties keys.
#include "platform_endpoints.h"

#include <cwchar>

#include <mmdeviceapi.h>

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "control/policy_config.h"
#include "endpoint_registry.h"
#include "value_codec.h"

namespace rynapi::store {
namespace {

bool IsHexDigit(wchar_t ch) noexcept {
    return (ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f') || (ch >= L'A' && ch <= L'F');
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" exactly, hex digits in either case.
bool IsBracedGuid(LPCWSTR psz) noexcept {
    constexpr size_t cch = kBracedGuidChars - 1;
    if (wcslen(psz) != cch || psz[0] != L'{' || psz[cch - 1] != L'}') return false;
    for (size_t i = 1; i < cch - 1; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? psz[i] != L'-' : !IsHexDigit(psz[i])) return false;
    }
    return true;
}

// The braced GUID that ends "<anything>.{guid}", which names the endpoint's key; null
// for an identifier of any other form.
LPCWSTR KeyNameOf(LPCWSTR pszEndpointId) noexcept {
    const size_t cchId = wcslen(pszEndpointId);
    constexpr size_t cchGuid = kBracedGuidChars - 1;
    if (cchId <= cchGuid || pszEndpointId[cchId - cchGuid - 1] != L'.') return nullptr;
    LPCWSTR pszGuid = pszEndpointId + cchId - cchGuid;
    return IsBracedGuid(pszGuid) ? pszGuid : nullptr;
}

// The platform's enumerator answers E_INVALIDARG for an identifier it does not know
// (seen under Wine), or ERROR_NOT_FOUND; both mean no such endpoint.
HRESULT DeviceResult(HRESULT hr) noexcept {
    return hr == E_INVALIDARG || hr == kEndpointNotFound ? kEndpointNotFound : hr;
}

HRESULT CheckPlatformStore(int nStore) noexcept {
    if (nStore == kEffectsPropertyStore) return S_OK;
    return nStore == kDevicePropertyStore ? kStoreNotServed : E_INVALIDARG;
}

HRESULT OpenEndpoint(const PlatformEndpoint& endpoint, REGSAM access, UniqueHkey* pKey) noexcept {
    return EndpointResult(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, endpoint.szKeyPath, 0, access | kStoreView, pKey->put()));
}

// The effects store's key, opened for reading: S_FALSE, with *pKey empty, when nothing
// was ever written to it.
HRESULT OpenEffectsForReading(const PlatformEndpoint& endpoint, int nStore, UniqueHkey* pKey) noexcept {
    RETURN_IF_FAILED(CheckPlatformStore(nStore));
    UniqueHkey endpointKey;
    RETURN_IF_FAILED(OpenEndpoint(endpoint, KEY_QUERY_VALUE, &endpointKey));
    const LONG code =
        RegOpenKeyExW(endpointKey.get(), kPlatformEffectsKeyName, 0, KEY_QUERY_VALUE, pKey->put());
    // Converted: the platform makes no FxProperties key; it is made by the first write.
    if (code == ERROR_FILE_NOT_FOUND) return S_FALSE;
    return EndpointResult(code);
}

}  // namespace

HRESULT FindPlatformEndpoint(LPCWSTR pszEndpointId, PlatformEndpoint* pEndpoint) noexcept {
    if (pEndpoint == nullptr) return E_POINTER;
    *pEndpoint = PlatformEndpoint();
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));

    ComPtr<IMMDeviceEnumerator> enumerator;
    RETURN_IF_FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(enumerator.put())));
    ComPtr<IMMDevice> device;
    RETURN_IF_FAILED(DeviceResult(enumerator->GetDevice(pszEndpointId, device.put())));
    ComPtr<IMMEndpoint> endpoint;
    RETURN_IF_FAILED(device.QueryTo(&endpoint));
    EDataFlow flow = eAll;
    RETURN_IF_FAILED(endpoint->GetDataFlow(&flow));

    LPCWSTR pszFlowKey = flow == eRender ? L"Render" : flow == eCapture ? L"Capture" : nullptr;
    LPCWSTR pszKeyName = KeyNameOf(pszEndpointId);
    if (pszFlowKey == nullptr || pszKeyName == nullptr) return kEndpointNotFound;
    PlatformEndpoint found;
    swprintf(found.szKeyPath, ARRAYSIZE(found.szKeyPath), L"%ls\\%ls\\%ls", kPlatformAudioKeyPath, pszFlowKey,
             pszKeyName);
    UniqueHkey key;
    RETURN_IF_FAILED(OpenEndpoint(found, KEY_QUERY_VALUE, &key));
    *pEndpoint = found;
    return S_OK;
}

HRESULT ReadPlatformStoredValue(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                                DWORD* pType, ByteBuffer* pBytes) noexcept {
    if (pType == nullptr || pBytes == nullptr) return E_POINTER;
    *pType = REG_NONE;
    *pBytes = ByteBuffer();
    UniqueHkey effects;
    const HRESULT hr = OpenEffectsForReading(endpoint, nStore, &effects);
    if (hr != S_OK) return hr;
    wchar_t szName[kPropertyNameChars];
    FormatPropertyName(key, szName);
    return ReadWholeValue(effects.get(), szName, pType, pBytes);
}

HRESULT WritePlatformStoredValue(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                                 const BYTE* pData, size_t cbData) noexcept {
    if (pData == nullptr && cbData != 0) return E_POINTER;
    if (cbData > MAXDWORD) return E_INVALIDARG;
    RETURN_IF_FAILED(CheckPlatformStore(nStore));
    UniqueHkey endpointKey;
    RETURN_IF_FAILED(OpenEndpoint(endpoint, KEY_CREATE_SUB_KEY, &endpointKey));
    UniqueHkey effects;
    RETURN_IF_FAILED(EndpointResult(RegCreateKeyExW(endpointKey.get(), kPlatformEffectsKeyName, 0, nullptr, 0,
                                                    KEY_SET_VALUE, nullptr, effects.put(), nullptr)));
    wchar_t szName[kPropertyNameChars];
    FormatPropertyName(key, szName);
    return EndpointResult(
        RegSetValueExW(effects.get(), szName, 0, REG_BINARY, pData, static_cast<DWORD>(cbData)));
}

HRESULT ForEachPlatformStoredValue(const PlatformEndpoint& endpoint, int nStore, StoredValueVisitor visitor,
                                   void* pContext) noexcept {
    if (visitor == nullptr) return E_POINTER;
    UniqueHkey effects;
    const HRESULT hr = OpenEffectsForReading(endpoint, nStore, &effects);
    // Converted: an effects store never written holds nothing to visit.
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    return ForEachValueOfKey(effects.get(), visitor, pContext);
}

HRESULT ReadPlatformProperty(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                             PROPVARIANT* pValue) noexcept {
    if (pValue == nullptr) return E_POINTER;
    PropVariantInit(pValue);
    DWORD type = REG_NONE;
    ByteBuffer bytes;
    const HRESULT hr = ReadPlatformStoredValue(endpoint, nStore, key, &type, &bytes);
    return DecodeStoredValue(hr, type, bytes, pValue, ValueForm::kPlatform);
}

HRESULT WritePlatformProperty(const PlatformEndpoint& endpoint, int nStore, const PROPERTYKEY& key,
                              const PROPVARIANT* pValue) noexcept {
    if (pValue == nullptr) return E_POINTER;
    RETURN_IF_FAILED(CheckPlatformStore(nStore));
    ByteBuffer bytes;
    RETURN_IF_FAILED(EncodeValue(pValue, &bytes, ValueForm::kPlatform));
    return WritePlatformStoredValue(endpoint, nStore, key, bytes.data(), bytes.size());
}

}  // namespace rynapi::store
