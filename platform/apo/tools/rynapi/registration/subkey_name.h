// SubkeyName: the name of one subkey as the registry enumerates it, in storage that grows
// to whatever length the platform stores (Windows documents 255 characters, Wine takes
// 256), so that no name is ever too long to be read.
#pragma once

#include <memory>

#include <windows.h>

namespace rynapi {

class SubkeyName {
public:
    SubkeyName() noexcept = default;
    SubkeyName(const SubkeyName&) = delete;
    SubkeyName& operator=(const SubkeyName&) = delete;

    // Reads the name of hKey's subkey number dwIndex (RegEnumKeyExW), growing the storage
    // on ERROR_MORE_DATA. ERROR_NO_MORE_ITEMS past the last one; ERROR_OUTOFMEMORY when
    // the storage cannot grow; any other failure of the platform as it comes. On failure
    // the name is empty.
    [[nodiscard]] LONG Read(HKEY hKey, DWORD dwIndex) noexcept;

    // The name read last, "" before the first read and after a failed one; never null.
    LPCWSTR get() const noexcept { return m_length == 0 ? L"" : m_characters.get(); }
    DWORD length() const noexcept { return m_length; }

private:
    // Room for cch characters and the terminator; false when it cannot be had.
    bool Reserve(DWORD cch) noexcept;

    std::unique_ptr<wchar_t[]> m_characters;
    DWORD m_capacity = 0;  // characters, the terminator included
    DWORD m_length = 0;
};

}  // namespace rynapi
