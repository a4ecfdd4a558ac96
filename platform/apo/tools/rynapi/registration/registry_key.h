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
    // is null). On failure the key is unchanged and the platform's code is returned. On
    // success the key holds the new handle (the one it held is closed, as reset does) and
    // ViewBits becomes samDesired & (KEY_WOW64_64KEY | KEY_WOW64_32KEY).
    [[nodiscard]] LONG OpenKey(HKEY hKeyParent, LPCWSTR pszKeyName, REGSAM samDesired) noexcept;
    // Creates hKeyParent\pszKeyName, or opens it when it exists, for KEY_READ|KEY_WRITE.
    // Failure and success as for OpenKey; ViewBits becomes 0. pbCreated (may be null)
    // tells whether the key is new; false when nothing was created or opened.
    [[nodiscard]] LONG CreateKey(HKEY hKeyParent, LPCWSTR pszKeyName, bool* pbCreated = nullptr) noexcept;
    // Closes the held handle and returns the close's result (ERROR_SUCCESS when none is
    // held); ViewBits becomes 0.
    [[nodiscard]] LONG CloseKey() noexcept;
    // Closes the held handle without a word of its result and keeps the thread's last
    // error as it was, then holds hKey (not closed by anyone else from here on) with
    // ViewBits 0. What the destructor and a move do.
    void reset(HKEY hKey = nullptr) noexcept;

    // Deletes the subkey pszSubkey of the key, which must have no subkeys of its own, in the
    // registry view of ViewBits (RegDeleteKeyExW).
    [[nodiscard]] LONG DeleteSubkey(LPCWSTR pszSubkey) noexcept;
    // Deletes the subkey pszSubkey of the key and everything below it, deepest keys first,
    // every open and deletion with ViewBits, whatever the tree's depth and the length of
    // its names (it keeps its way down on the heap). ERROR_FILE_NOT_FOUND when the subkey
    // is absent. Stops at the first failure and returns it; what was deleted before stays
    // deleted.
    [[nodiscard]] LONG DeleteTree(LPCWSTR pszSubkey) noexcept;
    // Whether hKey has at least one subkey (values do not count); false when the platform
    // cannot tell.
    [[nodiscard]] static bool HasSubkeys(HKEY hKey) noexcept;

    // Value writers into the key; a null value name writes the default value.
    // REG_SZ of (length + 1) * 2 bytes.
    [[nodiscard]] LONG WriteString(LPCWSTR pszValueName, LPCWSTR pszValue) noexcept;
    // REG_DWORD, 4 bytes.
    [[nodiscard]] LONG WriteDword(LPCWSTR pszValueName, DWORD dwValue) noexcept;
    // REG_MULTI_SZ from strings laid one after another, each NUL-terminated, the list
    // ended by an empty string; the byte count covers the strings up to and including the
    // first empty one. ERROR_INVALID_DATA for a null list, without calling the platform.
    [[nodiscard]] LONG WriteMultiString(LPCWSTR pszValueName, LPCWSTR pszValues) noexcept;
    // REG_BINARY of cbData bytes.
    [[nodiscard]] LONG WriteBinary(LPCWSTR pszValueName, const void* pData, ULONG cbData) noexcept;
    // A value of any type, cbData bytes as they are (what a value read back held).
    [[nodiscard]] LONG WriteValue(LPCWSTR pszValueName, DWORD dwType, const void* pData,
                                  ULONG cbData) noexcept;
    // Deletes one value of the key; ERROR_FILE_NOT_FOUND when it is absent.
    [[nodiscard]] LONG DeleteValue(LPCWSTR pszValueName) noexcept;

    // The open key, or null.
    HKEY get() const noexcept { return m_hKey; }
    // The registry-view bits that the key was opened with (0 after CreateKey and CloseKey).
    REGSAM ViewBits() const noexcept { return m_viewBits; }
    // Gives the handle up without closing it (ViewBits becomes 0).
    [[nodiscard]] HKEY release() noexcept;

private:
    // BorrowedRegistryKey places a handle that it does not own here, to run DeleteTree,
    // DeleteSubkey or a writer on it, and gives it up again before the key would close it.
    friend class BorrowedRegistryKey;

    HKEY m_hKey = nullptr;
    REGSAM m_viewBits = 0;
};

// A RegistryKey over a handle that someone else owns: never closed, only dropped.
class BorrowedRegistryKey {
public:
    explicit BorrowedRegistryKey(HKEY hKey) noexcept { m_key.m_hKey = hKey; }
    BorrowedRegistryKey(const BorrowedRegistryKey&) = delete;
    BorrowedRegistryKey& operator=(const BorrowedRegistryKey&) = delete;
    ~BorrowedRegistryKey() { (void)m_key.release(); }

    RegistryKey& get() noexcept { return m_key; }
    RegistryKey* operator->() noexcept { return &m_key; }

private:
    RegistryKey m_key;
};

}  // namespace rynapi
