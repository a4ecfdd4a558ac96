// Reading the values of an open registry key whole, for both of the store's layouts.
#include "registry_values.h"

#include "common/error_macros.h"
#include "common/hresult.h"

namespace rynapi::store {

HRESULT EndpointResult(LONG code) noexcept {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_KEY_DELETED) return kEndpointNotFound;
    return HResultFromWin32(code);
}

HRESULT ReadWholeValue(HKEY key, LPCWSTR pszName, DWORD* pType, ByteBuffer* pBytes) noexcept {
    if (pType == nullptr || pBytes == nullptr) return E_POINTER;
    *pType = REG_NONE;
    *pBytes = ByteBuffer();
    // Another process may change the value between the size query and the read; a few
    // tries outlast any writer that is not rewriting it without pause.
    LONG code = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 8 && code == ERROR_MORE_DATA; ++attempt) {
        DWORD cbData = 0;
        code = RegQueryValueExW(key, pszName, nullptr, nullptr, nullptr, &cbData);
        if (code != ERROR_SUCCESS) break;
        if (!pBytes->Allocate(cbData)) return E_OUTOFMEMORY;
        code = RegQueryValueExW(key, pszName, nullptr, pType, pBytes->data(), &cbData);
        if (code == ERROR_SUCCESS) pBytes->Shrink(cbData);
    }
    if (code == ERROR_SUCCESS) return S_OK;
    *pType = REG_NONE;
    *pBytes = ByteBuffer();
    // Converted: a value that is not there is a property never written.
    if (code == ERROR_FILE_NOT_FOUND) return S_FALSE;
    return EndpointResult(code);
}

HRESULT ForEachValueOfKey(HKEY key, StoredValueVisitor visitor, void* pContext) noexcept {
    if (visitor == nullptr) return E_POINTER;
    ByteBuffer name;
    ByteBuffer data;
    bool bOutgrown = false;
    for (DWORD index = 0;;) {
        DWORD cchMaxName = 0;
        DWORD cbMaxData = 0;
        LONG code = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     &cchMaxName, &cbMaxData, nullptr, nullptr);
        if (code != ERROR_SUCCESS) return EndpointResult(code);  // converted: a key deleted meanwhile
        size_t cbName = (static_cast<size_t>(cchMaxName) + 1) * sizeof(wchar_t);
        size_t cbData = cbMaxData;
        // A value outgrew the buffers between the query and the enumeration: grow at least
        // twofold, so that it is read in the end whatever the query says.
        if (bOutgrown) {
            if (cbName < 2 * name.size()) cbName = 2 * name.size();
            if (cbData < 2 * data.size() + 16) cbData = 2 * data.size() + 16;
        }
        if (name.size() < cbName && !name.Allocate(cbName)) return E_OUTOFMEMORY;
        if (data.size() < cbData && !data.Allocate(cbData)) return E_OUTOFMEMORY;
        for (;; ++index) {
            DWORD cchName = static_cast<DWORD>(name.size() / sizeof(wchar_t));
            DWORD cbValue = static_cast<DWORD>(data.size());
            DWORD type = REG_NONE;
            auto* pszName = reinterpret_cast<LPWSTR>(name.data());
            code = RegEnumValueW(key, index, pszName, &cchName, nullptr, &type, data.data(), &cbValue);
            if (code == ERROR_NO_MORE_ITEMS) return S_OK;
            bOutgrown = code == ERROR_MORE_DATA;
            if (bOutgrown) break;
            if (code != ERROR_SUCCESS) return EndpointResult(code);  // converted, as above
            RETURN_IF_FAILED(visitor(pContext, pszName, type, data.data(), cbValue));
        }
    }
}

}  // namespace rynapi::store
