#include "registration/registry_key.h"

#include <utility>

namespace rynapi {

namespace {

constexpr REGSAM kViewMask = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;
// A subkey name never exceeds 255 characters; the buffer has room for the terminator.
constexpr DWORD kSubkeyNameChars = 256;

DWORD ByteCount(size_t cch) noexcept { return static_cast<DWORD>(cch * sizeof(wchar_t)); }

}  // namespace

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : Handle(std::exchange(other.Handle, nullptr)), ViewBits(std::exchange(other.ViewBits, 0)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        CloseKey();
        Handle = std::exchange(other.Handle, nullptr);
        ViewBits = std::exchange(other.ViewBits, 0);
    }
    return *this;
}

RegistryKey::~RegistryKey() { CloseKey(); }

HKEY RegistryKey::release() noexcept {
    ViewBits = 0;
    return std::exchange(Handle, nullptr);
}

LONG RegistryKey::OpenKey(HKEY hKeyParent, LPCWSTR pszKeyName, REGSAM samDesired) noexcept {
    HKEY hKey = nullptr;
    LONG result = RegOpenKeyExW(hKeyParent, pszKeyName, 0, samDesired, &hKey);
    if (result != ERROR_SUCCESS) return result;
    result = CloseKey();
    Handle = hKey;
    ViewBits = samDesired & kViewMask;
    return result;
}

LONG RegistryKey::CreateKey(HKEY hKeyParent, LPCWSTR pszKeyName, bool* pbCreated) noexcept {
    if (pbCreated != nullptr) *pbCreated = false;
    HKEY hKey = nullptr;
    DWORD disposition = 0;
    LONG result = RegCreateKeyExW(hKeyParent, pszKeyName, 0, nullptr, REG_OPTION_NON_VOLATILE, kReadWrite,
                                  nullptr, &hKey, &disposition);
    if (result != ERROR_SUCCESS) return result;
    if (pbCreated != nullptr) *pbCreated = disposition == REG_CREATED_NEW_KEY;
    result = CloseKey();
    Handle = hKey;
    ViewBits = 0;
    return result;
}

LONG RegistryKey::CloseKey() noexcept {
    LONG result = ERROR_SUCCESS;
    if (Handle != nullptr) {
        result = RegCloseKey(Handle);
        Handle = nullptr;
    }
    ViewBits = 0;
    return result;
}

LONG RegistryKey::DeleteSubkey(LPCWSTR pszSubkey) noexcept {
    return RegDeleteKeyExW(Handle, pszSubkey, ViewBits, 0);
}

LONG RegistryKey::DeleteTree(LPCWSTR pszSubkey) noexcept {
    RegistryKey key;
    LONG result = key.OpenKey(Handle, pszSubkey, kReadWrite | ViewBits);
    if (result != ERROR_SUCCESS) return result;

    // Each pass deletes the child just enumerated, so index 0 always names the next one.
    wchar_t child[kSubkeyNameChars];
    DWORD cchChild = kSubkeyNameChars;
    FILETIME lastWrite;
    while (RegEnumKeyExW(key.Handle, 0, child, &cchChild, nullptr, nullptr, nullptr, &lastWrite) ==
           ERROR_SUCCESS) {
        result = key.DeleteTree(child);
        if (result != ERROR_SUCCESS) return result;  // key closes on the way out
        cchChild = kSubkeyNameChars;
    }
    key.CloseKey();
    return DeleteSubkey(pszSubkey);
}

bool RegistryKey::HasSubkeys(HKEY hKey) noexcept {
    DWORD subkeys = 0;
    const LONG result = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
    return result == ERROR_SUCCESS && subkeys > 0;
}

LONG RegistryKey::WriteString(LPCWSTR pszValueName, LPCWSTR pszValue) noexcept {
    return RegSetValueExW(Handle, pszValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue),
                          ByteCount(lstrlenW(pszValue) + 1));
}

LONG RegistryKey::WriteDword(LPCWSTR pszValueName, DWORD dwValue) noexcept {
    return RegSetValueExW(Handle, pszValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                          sizeof dwValue);
}

LONG RegistryKey::WriteMultiString(LPCWSTR pszValueName, LPCWSTR pszValues) noexcept {
    if (pszValues == nullptr) return ERROR_INVALID_DATA;
    size_t cch = 0;
    for (;;) {
        const size_t length = static_cast<size_t>(lstrlenW(pszValues + cch));
        cch += length + 1;
        if (length == 0) break;  // the empty string that ends the list is counted too
    }
    return RegSetValueExW(Handle, pszValueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(pszValues),
                          ByteCount(cch));
}

LONG RegistryKey::WriteBinary(LPCWSTR pszValueName, const void* pData, ULONG cbData) noexcept {
    return WriteValue(pszValueName, REG_BINARY, pData, cbData);
}

LONG RegistryKey::WriteValue(LPCWSTR pszValueName, DWORD dwType, const void* pData, ULONG cbData) noexcept {
    return RegSetValueExW(Handle, pszValueName, 0, dwType, static_cast<const BYTE*>(pData), cbData);
}

LONG RegistryKey::DeleteValue(LPCWSTR pszValueName) noexcept { return RegDeleteValueW(Handle, pszValueName); }

}  // namespace rynapi
