// KeyPath: a registry key's path below its predefined key, grown and cut one name at a time.
#include "registration/key_path.h"

#include <cwchar>

namespace rynapi {

HRESULT KeyPath::Append(LPCWSTR pszName) noexcept {
    const size_t cchName = std::wcslen(pszName);
    const size_t cchSeparator = m_length == 0 ? 0 : 1;
    const size_t needed = m_length + cchSeparator + cchName + 1;
    if (needed > m_capacity) {
        size_t grown = m_capacity == 0 ? 256 : m_capacity;
        while (grown < needed) grown *= 2;
        if (!ResizeCoTaskMem(m_characters, grown)) return E_OUTOFMEMORY;
        m_capacity = grown;
    }
    wchar_t* end = m_characters.get() + m_length;
    if (cchSeparator != 0) *end++ = L'\\';
    std::wmemcpy(end, pszName, cchName + 1);
    m_length = needed - 1;
    return S_OK;
}

void KeyPath::Truncate(size_t cch) noexcept {
    if (cch >= m_length) return;
    m_length = cch;
    m_characters.get()[cch] = L'\0';
}

LPCWSTR LastKeyName(LPCWSTR pszPath, size_t* pcchParent) noexcept {
    LPCWSTR separator = std::wcsrchr(pszPath, L'\\');
    *pcchParent = separator == nullptr ? 0 : static_cast<size_t>(separator - pszPath);
    return separator == nullptr ? pszPath : separator + 1;
}

}  // namespace rynapi
