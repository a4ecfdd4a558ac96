// The store's own registry layout for endpoints added by hand.
#include "endpoint_registry.h"

#include <cwchar>

#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "value_codec.h"

namespace rynapi::store {
namespace {

// Room for kEndpointsKeyPath, an identifier and a store key name, with separators.
constexpr size_t kKeyPathChars = 128 + kMaxEndpointIdChars;

// A key path built from validated parts: it cannot overflow, since every part's length
// is bounded beforehand.
class KeyPath {
public:
    explicit KeyPath(LPCWSTR pszEndpointId, LPCWSTR pszStoreKey = nullptr) noexcept {
        Append(kEndpointsKeyPath);
        Append(L"\\");
        Append(pszEndpointId);
        if (pszStoreKey) {
            Append(L"\\");
            Append(pszStoreKey);
        }
    }
    LPCWSTR get() const noexcept { return m_szPath; }

private:
    void Append(LPCWSTR pszPart) noexcept {
        while (*pszPart && m_cch + 1 < kKeyPathChars) m_szPath[m_cch++] = *pszPart++;
        m_szPath[m_cch] = L'\0';
    }
    wchar_t m_szPath[kKeyPathChars] = {};
    size_t m_cch = 0;
};

HRESULT OpenEndpointKey(LPCWSTR pszEndpointId, LPCWSTR pszStoreKey, REGSAM access,
                        UniqueHkey* pKey) noexcept {
    const KeyPath path(pszEndpointId, pszStoreKey);
    return EndpointResult(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.get(), 0, access | kStoreView, pKey->put()));
}

HRESULT OpenStoreKey(LPCWSTR pszEndpointId, int nStore, REGSAM access, UniqueHkey* pKey) noexcept {
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    LPCWSTR pszStoreKey = nullptr;
    RETURN_IF_FAILED(StoreKeyName(nStore, &pszStoreKey));
    return OpenEndpointKey(pszEndpointId, pszStoreKey, access, pKey);
}

LPCWSTR ForcedAnswerName(StoreOperation operation) noexcept {
    return operation == StoreOperation::Read ? kForcedReadAnswerName : kForcedWriteAnswerName;
}

int HexDigit(wchar_t ch) noexcept {
    if (ch >= L'0' && ch <= L'9') return ch - L'0';
    if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
    return -1;
}

// Parses exactly cDigits hex digits.
bool ParseHex(LPCWSTR psz, int cDigits, unsigned long long* pValue) noexcept {
    unsigned long long value = 0;
    for (int i = 0; i < cDigits; ++i) {
        const int digit = HexDigit(psz[i]);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    *pValue = value;
    return true;
}

}  // namespace

HRESULT ValidateEndpointId(LPCWSTR pszEndpointId) noexcept {
    if (pszEndpointId == nullptr) return E_POINTER;
    size_t cch = 0;
    for (; pszEndpointId[cch] != L'\0'; ++cch) {
        // A backslash separates key names; through it an identifier could name any key.
        if (pszEndpointId[cch] == L'\\' || cch == kMaxEndpointIdChars) return E_INVALIDARG;
    }
    // An empty subkey name is the parent key itself: Endpoints.
    return cch == 0 ? E_INVALIDARG : S_OK;
}

HRESULT StoreKeyName(int nStore, LPCWSTR* ppszName) noexcept {
    if (ppszName == nullptr) return E_POINTER;
    *ppszName = nullptr;
    switch (nStore) {
        case 0:
            *ppszName = kDeviceStoreKeyName;
            return S_OK;
        case 1:
            *ppszName = kEffectsStoreKeyName;
            return S_OK;
        default:
            return E_INVALIDARG;
    }
}

void FormatPropertyName(const PROPERTYKEY& key, wchar_t (&szName)[kPropertyNameChars]) noexcept {
    const GUID& g = key.fmtid;
    swprintf(szName, kPropertyNameChars, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X},%lu",
             static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
             g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7], static_cast<unsigned long>(key.pid));
}

bool ParsePropertyName(LPCWSTR pszName, PROPERTYKEY* pKey) noexcept {
    if (pszName == nullptr || pKey == nullptr) return false;
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    //  1        10   15   20   25
    if (wcslen(pszName) < 40 || pszName[0] != L'{' || pszName[9] != L'-' || pszName[14] != L'-' ||
        pszName[19] != L'-' || pszName[24] != L'-' || pszName[37] != L'}' || pszName[38] != L',')
        return false;
    unsigned long long d1, d2, d3, d4a, d4b;
    if (!ParseHex(pszName + 1, 8, &d1) || !ParseHex(pszName + 10, 4, &d2) ||
        !ParseHex(pszName + 15, 4, &d3) || !ParseHex(pszName + 20, 4, &d4a) ||
        !ParseHex(pszName + 25, 12, &d4b))
        return false;
    DWORD pid = 0;
    if (!ParseUnsigned32(pszName + 39, &pid)) return false;

    PROPERTYKEY key = {};
    key.fmtid.Data1 = static_cast<unsigned long>(d1);
    key.fmtid.Data2 = static_cast<unsigned short>(d2);
    key.fmtid.Data3 = static_cast<unsigned short>(d3);
    key.fmtid.Data4[0] = static_cast<unsigned char>(d4a >> 8);
    key.fmtid.Data4[1] = static_cast<unsigned char>(d4a);
    for (int i = 0; i < 6; ++i) key.fmtid.Data4[2 + i] = static_cast<unsigned char>(d4b >> (40 - 8 * i));
    key.pid = pid;
    *pKey = key;
    return true;
}

bool ParseUnsigned32(LPCWSTR psz, DWORD* pValue) noexcept {
    if (psz == nullptr || pValue == nullptr) return false;
    unsigned long long value = 0;
    if (psz[0] == L'0' && (psz[1] == L'x' || psz[1] == L'X')) {
        psz += 2;
        size_t cDigits = wcslen(psz);
        if (cDigits == 0 || cDigits > 8 || !ParseHex(psz, static_cast<int>(cDigits), &value)) return false;
    } else {
        if (*psz == L'\0') return false;
        for (; *psz; ++psz) {
            if (*psz < L'0' || *psz > L'9') return false;
            value = value * 10 + static_cast<unsigned>(*psz - L'0');
            if (value > MAXDWORD) return false;
        }
    }
    *pValue = static_cast<DWORD>(value);
    return true;
}

HRESULT AddEndpoint(LPCWSTR pszEndpointId) noexcept {
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    bool bExisted = true;
    for (LPCWSTR pszStoreKey : {kEffectsStoreKeyName, kDeviceStoreKeyName}) {
        const KeyPath path(pszEndpointId, pszStoreKey);
        UniqueHkey key;
        DWORD disposition = 0;
        RETURN_IF_WIN32_ERROR(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.get(), 0, nullptr, 0,
                                              KEY_QUERY_VALUE | kStoreView, nullptr, key.put(),
                                              &disposition));
        if (disposition == REG_CREATED_NEW_KEY) bExisted = false;
    }
    return bExisted ? S_FALSE : S_OK;
}

HRESULT FindAddedEndpoint(LPCWSTR pszEndpointId) noexcept {
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    UniqueHkey endpoint;
    return OpenEndpointKey(pszEndpointId, nullptr, KEY_QUERY_VALUE, &endpoint);
}

HRESULT RemoveEndpoint(LPCWSTR pszEndpointId) noexcept {
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    UniqueHkey endpoints;
    LONG code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEndpointsKeyPath, 0,
                              DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | kStoreView,
                              endpoints.put());
    if (code != ERROR_SUCCESS) return EndpointResult(code);  // converted: no store, no endpoint
    // The identifier is one non-empty key name, so only that endpoint's tree goes.
    return EndpointResult(RegDeleteTreeW(endpoints.get(), pszEndpointId));
}

HRESULT ForEachEndpoint(EndpointVisitor visitor, void* pContext) noexcept {
    if (visitor == nullptr) return E_POINTER;
    UniqueHkey endpoints;
    LONG code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEndpointsKeyPath, 0, KEY_ENUMERATE_SUB_KEYS | kStoreView,
                              endpoints.put());
    if (code == ERROR_FILE_NOT_FOUND) return S_OK;
    RETURN_IF_WIN32_ERROR(code);
    for (DWORD index = 0;; ++index) {
        wchar_t szName[kMaxEndpointIdChars + 1];
        DWORD cchName = ARRAYSIZE(szName);
        code = RegEnumKeyExW(endpoints.get(), index, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (code == ERROR_NO_MORE_ITEMS) return S_OK;
        RETURN_IF_WIN32_ERROR(code);
        RETURN_IF_FAILED(visitor(pContext, szName));
    }
}

HRESULT ReadStoredValue(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key, DWORD* pType,
                        ByteBuffer* pBytes) noexcept {
    if (pType == nullptr || pBytes == nullptr) return E_POINTER;
    *pType = REG_NONE;
    *pBytes = ByteBuffer();
    UniqueHkey store;
    RETURN_IF_FAILED(OpenStoreKey(pszEndpointId, nStore, KEY_QUERY_VALUE, &store));
    wchar_t szName[kPropertyNameChars];
    FormatPropertyName(key, szName);
    return ReadWholeValue(store.get(), szName, pType, pBytes);
}

HRESULT WriteStoredValue(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key, const BYTE* pData,
                         size_t cbData) noexcept {
    if (pData == nullptr && cbData != 0) return E_POINTER;
    if (cbData > MAXDWORD) return E_INVALIDARG;
    UniqueHkey store;
    RETURN_IF_FAILED(OpenStoreKey(pszEndpointId, nStore, KEY_SET_VALUE, &store));
    wchar_t szName[kPropertyNameChars];
    FormatPropertyName(key, szName);
    return EndpointResult(
        RegSetValueExW(store.get(), szName, 0, REG_BINARY, pData, static_cast<DWORD>(cbData)));
}

HRESULT ForEachStoredValue(LPCWSTR pszEndpointId, int nStore, StoredValueVisitor visitor,
                           void* pContext) noexcept {
    if (visitor == nullptr) return E_POINTER;
    UniqueHkey store;
    RETURN_IF_FAILED(OpenStoreKey(pszEndpointId, nStore, KEY_QUERY_VALUE, &store));
    return ForEachValueOfKey(store.get(), visitor, pContext);
}

HRESULT ReadProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key,
                     PROPVARIANT* pValue) noexcept {
    if (pValue == nullptr) return E_POINTER;
    PropVariantInit(pValue);
    DWORD type = REG_NONE;
    ByteBuffer bytes;
    const HRESULT hr = ReadStoredValue(pszEndpointId, nStore, key, &type, &bytes);
    return DecodeStoredValue(hr, type, bytes, pValue, ValueForm::kStore);
}

HRESULT WriteProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key,
                      const PROPVARIANT* pValue) noexcept {
    if (pValue == nullptr) return E_POINTER;
    ByteBuffer bytes;
    RETURN_IF_FAILED(EncodeValue(pValue, &bytes));
    return WriteStoredValue(pszEndpointId, nStore, key, bytes.data(), bytes.size());
}

HRESULT GetForcedAnswer(LPCWSTR pszEndpointId, StoreOperation operation, HRESULT* phrAnswer) noexcept {
    if (phrAnswer == nullptr) return E_POINTER;
    *phrAnswer = S_OK;
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    UniqueHkey endpoint;
    RETURN_IF_FAILED(OpenEndpointKey(pszEndpointId, nullptr, KEY_QUERY_VALUE, &endpoint));
    DWORD type = REG_NONE;
    DWORD answer = 0;
    DWORD cbAnswer = sizeof answer;
    const LONG code = RegQueryValueExW(endpoint.get(), ForcedAnswerName(operation), nullptr, &type,
                                       reinterpret_cast<BYTE*>(&answer), &cbAnswer);
    if (code == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (code == ERROR_MORE_DATA) return kUndecodableValue;
    if (code != ERROR_SUCCESS) return EndpointResult(code);  // converted: an endpoint deleted meanwhile
    if (type != REG_DWORD || cbAnswer != sizeof answer) return kUndecodableValue;
    *phrAnswer = static_cast<HRESULT>(answer);
    return S_OK;
}

HRESULT SetForcedAnswer(LPCWSTR pszEndpointId, StoreOperation operation, HRESULT hrAnswer) noexcept {
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    UniqueHkey endpoint;
    RETURN_IF_FAILED(OpenEndpointKey(pszEndpointId, nullptr, KEY_SET_VALUE, &endpoint));
    const DWORD answer = static_cast<DWORD>(hrAnswer);
    return EndpointResult(RegSetValueExW(endpoint.get(), ForcedAnswerName(operation), 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&answer), sizeof answer));
}

HRESULT ClearForcedAnswer(LPCWSTR pszEndpointId, StoreOperation operation) noexcept {
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    UniqueHkey endpoint;
    RETURN_IF_FAILED(OpenEndpointKey(pszEndpointId, nullptr, KEY_SET_VALUE, &endpoint));
    const LONG code = RegDeleteValueW(endpoint.get(), ForcedAnswerName(operation));
    if (code == ERROR_FILE_NOT_FOUND) return S_FALSE;
    return EndpointResult(code);
}

}  // namespace rynapi::store
