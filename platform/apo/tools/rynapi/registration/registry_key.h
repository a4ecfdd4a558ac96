// RegistryKey: the owner of one open registry key, through which every change that
// registration makes to the registry goes.
//
// Every operation returns a Win32 error code (ERROR_SUCCESS on success) and throws
// nothing; callers turn a failure into an HRESULT with HResultFromWin32 where they meet it.
#pragma once

#include <windows.h>

namespace rynapi {

class RegistryKey {
public:
    RegistryKey() noexcept = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    // Closes the handle that the key holds.
    ~RegistryKey();

    // Opens hKeyParent\pszKeyName (or a second handle to hKeyParent itself when the name
    // is null). On failure the key keeps what it held. On success a held handle is closed
    // first and the result of that close is returned (the new handle is held either
    // way); ViewBits becomes samDesired & (KEY_WOW64_64KEY | KEY_WOW64_32KEY).
    LONG OpenKey(HKEY hKeyParent, LPCWSTR pszKeyName, REGSAM samDesired) noexcept;
    // Creates hKeyParent\pszKeyName, or opens it when it exists, for KEY_READ|KEY_WRITE.
    // Failure and success as for OpenKey; ViewBits becomes 0. pbCreated (may be null)
    // tells whether the key is new: also when the close of the handle held before fails,
    // since the new key is held then too; false when nothing was created or opened.
    LONG CreateKey(HKEY hKeyParent, LPCWSTR pszKeyName, bool* pbCreated = nullptr) noexcept;
    // Closes the held handle (ERROR_SUCCESS when none is held); ViewBits becomes 0.
    LONG CloseKey() noexcept;

    // Deletes the subkey pszSubkey of Handle, which must have no subkeys of its own, in the
    // registry view of ViewBits (RegDeleteKeyExW).
    LONG DeleteSubkey(LPCWSTR pszSubkey) noexcept;
    // Deletes the subkey pszSubkey of Handle and everything below it, deepest keys first,
    // every open and deletion with ViewBits, whatever the tree's depth and the length of
    // its names (it keeps its way down on the heap). ERROR_FILE_NOT_FOUND when the subkey
    // is absent. Stops at the first failure and returns it; what was deleted before stays
    // deleted.
    LONG DeleteTree(LPCWSTR pszSubkey) noexcept;
    // Whether hKey has at least one subkey (values do not count); false when the platform
    // cannot tell.
    static bool HasSubkeys(HKEY hKey) noexcept;

    // Value writers into Handle; a null value name writes the default value.
    // REG_SZ of (length + 1) * 2 bytes.
    LONG WriteString(LPCWSTR pszValueName, LPCWSTR pszValue) noexcept;
    // REG_DWORD, 4 bytes.
    LONG WriteDword(LPCWSTR pszValueName, DWORD dwValue) noexcept;
    // REG_MULTI_SZ from strings laid one after another, each NUL-terminated, the list
    // ended by an empty string; the byte count covers the strings up to and including the
    // first empty one. ERROR_INVALID_DATA for a null list, without calling the platform.
    LONG WriteMultiString(LPCWSTR pszValueName, LPCWSTR pszValues) noexcept;
    // REG_BINARY of cbData bytes.
    LONG WriteBinary(LPCWSTR pszValueName, const void* pData, ULONG cbData) noexcept;
    // A value of any type, cbData bytes as they are (what a value read back held).
    LONG WriteValue(LPCWSTR pszValueName, DWORD dwType, const void* pData, ULONG cbData) noexcept;
    // Deletes one value of Handle; ERROR_FILE_NOT_FOUND when it is absent.
    LONG DeleteValue(LPCWSTR pszValueName) noexcept;

    HKEY get() const noexcept { return Handle; }
    // Gives the handle up without closing it (ViewBits becomes 0).
    [[nodiscard]] HKEY release() noexcept;

    // The open key, or null. A caller may place here a handle that it does not own, to
    // run DeleteTree, DeleteSubkey or a writer on it; BorrowedRegistryKey does so and
    // gives the handle up again before the key would close it.
    HKEY Handle = nullptr;
    // The registry-view bits that Handle was opened with (0 after CreateKey and CloseKey).
    REGSAM ViewBits = 0;
};

// A RegistryKey over a handle that someone else owns: never closed, only dropped.
class BorrowedRegistryKey {
public:
    explicit BorrowedRegistryKey(HKEY hKey) noexcept { m_key.Handle = hKey; }
    BorrowedRegistryKey(const BorrowedRegistryKey&) = delete;
    BorrowedRegistryKey& operator=(const BorrowedRegistryKey&) = delete;
    ~BorrowedRegistryKey() { (void)m_key.release(); }

    RegistryKey& get() noexcept { return m_key; }
    RegistryKey* operator->() noexcept { return &m_key; }

private:
    RegistryKey m_key;
};

}  // namespace rynapi
