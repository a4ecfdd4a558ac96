// The one reader of a registry string value: sized from the value itself, so that a
// string of any length is read whole, and ended with a NUL even where the value was
// stored without one.
#pragma once

#include <cstddef>
#include <memory>

#include <windows.h>

namespace rynapi {

class RegistryString;

// Whether a REG_EXPAND_SZ value has its environment references expanded.
enum class StringExpansion { kAsStored, kExpandEnvironment };

// The value pszName (nullptr or "": the default value) of key, or of its subkey
// pszSubKey when that is not null, into *pText. A REG_SZ value is taken as it is; a
// REG_EXPAND_SZ one is expanded (kExpandEnvironment) or taken as stored (kAsStored).
// ERROR_SUCCESS; on failure *pText is empty and the code is the platform's:
// ERROR_FILE_NOT_FOUND (no such key or value), ERROR_UNSUPPORTED_TYPE (not a string),
// ERROR_NOT_ENOUGH_MEMORY, or whatever opening the key or reading the value answers.
[[nodiscard]] LONG ReadRegistryString(HKEY key, LPCWSTR pszSubKey, LPCWSTR pszName, StringExpansion expansion,
                                      RegistryString* pText) noexcept;

// A string read from the registry; empty until a read succeeds.
class RegistryString {
public:
    RegistryString() noexcept = default;
    RegistryString(RegistryString&&) noexcept = default;
    RegistryString& operator=(RegistryString&&) noexcept = default;

    const wchar_t* c_str() const noexcept { return m_text ? m_text.get() : L""; }
    size_t length() const noexcept { return m_length; }
    bool empty() const noexcept { return m_length == 0; }

private:
    friend LONG ReadRegistryString(HKEY, LPCWSTR, LPCWSTR, StringExpansion, RegistryString*) noexcept;

    std::unique_ptr<wchar_t[]> m_text;
    size_t m_length = 0;
};

}  // namespace rynapi
