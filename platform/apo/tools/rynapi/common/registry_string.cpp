// The one reader of a registry string value, sized from the value itself.
#include "common/registry_string.h"

#include <cwchar>
#include <new>
#include <utility>

namespace rynapi {

LONG ReadRegistryString(HKEY key, LPCWSTR pszSubKey, LPCWSTR pszName, StringExpansion expansion,
                        RegistryString* pText) noexcept {
    *pText = RegistryString();
    // RegGetValueW ends every string with a NUL and, unless told RRF_NOEXPAND, expands a
    // REG_EXPAND_SZ value and reports it as REG_SZ (asking for REG_EXPAND_SZ itself is
    // then refused as an invalid parameter).
    const DWORD flags = expansion == StringExpansion::kExpandEnvironment
                            ? RRF_RT_REG_SZ
                            : RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD cbText = 0;
    LONG result = RegGetValueW(key, pszSubKey, pszName, flags, nullptr, nullptr, &cbText);
    // The value may grow between the size and the read: read again at the size it then has.
    for (int attempt = 0; result == ERROR_SUCCESS && attempt < 4; ++attempt) {
        const size_t cchBuffer = cbText / sizeof(wchar_t) + 1;
        std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[cchBuffer]);
        if (!text) return ERROR_NOT_ENOUGH_MEMORY;
        DWORD cbRead = static_cast<DWORD>(cchBuffer * sizeof(wchar_t));
        result = RegGetValueW(key, pszSubKey, pszName, flags, nullptr, text.get(), &cbRead);
        if (result == ERROR_MORE_DATA) {
            cbText = cbRead;
            result = ERROR_SUCCESS;
            continue;
        }
        if (result != ERROR_SUCCESS) break;
        text[cchBuffer - 1] = L'\0';
        pText->m_length = std::wcslen(text.get());
        pText->m_text = std::move(text);
        return ERROR_SUCCESS;
    }
    return result == ERROR_SUCCESS ? ERROR_MORE_DATA : result;
}

}  // namespace rynapi
