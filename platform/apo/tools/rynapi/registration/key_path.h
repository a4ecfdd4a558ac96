// KeyPath: the path of a registry key below the predefined key it stands under
// ("CLSID\{...}\InprocServer32"), built and cut back one key name at a time.
#pragma once

#include <cstddef>

#include <windows.h>

#include "common/unique_resource.h"

namespace rynapi {

class KeyPath {
public:
    KeyPath() noexcept = default;
    KeyPath(const KeyPath&) = delete;
    KeyPath& operator=(const KeyPath&) = delete;

    // Appends pszName, after a backslash unless the path is empty. E_OUTOFMEMORY when the
    // storage cannot grow; the path is as it was then.
    HRESULT Append(LPCWSTR pszName) noexcept;
    // Cuts the path back to its first cch characters (a length it had before).
    void Truncate(size_t cch) noexcept;

    // The path, "" for the predefined key itself; never null.
    LPCWSTR get() const noexcept { return m_length == 0 ? L"" : m_characters.get(); }
    size_t length() const noexcept { return m_length; }

private:
    UniqueCoTaskMem<wchar_t> m_characters;
    size_t m_capacity = 0;
    size_t m_length = 0;
};

// The last name of pszPath (after its last backslash, or all of it) and the length of
// what stands before that backslash (0 without one).
LPCWSTR LastKeyName(LPCWSTR pszPath, size_t* pcchParent) noexcept;

}  // namespace rynapi
