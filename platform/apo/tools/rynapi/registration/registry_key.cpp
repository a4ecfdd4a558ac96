// RegistryKey: every registry change that registration makes.
#include "registration/registry_key.h"

#include <memory>
#include <new>
#include <utility>

#include "registration/subkey_name.h"

namespace rynapi {

namespace {

constexpr REGSAM kViewMask = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;
DWORD ByteCount(size_t cch) noexcept { return static_cast<DWORD>(cch * sizeof(wchar_t)); }

}  // namespace

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : m_hKey(std::exchange(other.m_hKey, nullptr)), m_viewBits(std::exchange(other.m_viewBits, 0)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        const REGSAM viewBits = other.m_viewBits;
        reset(other.release());
        m_viewBits = viewBits;
    }
    return *this;
}

RegistryKey::~RegistryKey() { reset(); }

HKEY RegistryKey::release() noexcept {
    m_viewBits = 0;
    return std::exchange(m_hKey, nullptr);
}

void RegistryKey::reset(HKEY hKey) noexcept {
    if (m_hKey != nullptr && m_hKey != hKey) {
        // A close on the way out must not change what a caller is about to read.
        const DWORD lastError = GetLastError();
        (void)RegCloseKey(m_hKey);
        SetLastError(lastError);
    }
    m_hKey = hKey;
    m_viewBits = 0;
}

LONG RegistryKey::OpenKey(HKEY hKeyParent, LPCWSTR pszKeyName, REGSAM samDesired) noexcept {
    HKEY hKey = nullptr;
    const LONG result = RegOpenKeyExW(hKeyParent, pszKeyName, 0, samDesired, &hKey);
    if (result != ERROR_SUCCESS) return result;
    reset(hKey);
    m_viewBits = samDesired & kViewMask;
    return ERROR_SUCCESS;
}

LONG RegistryKey::CreateKey(HKEY hKeyParent, LPCWSTR pszKeyName, bool* pbCreated) noexcept {
    if (pbCreated != nullptr) *pbCreated = false;
    HKEY hKey = nullptr;
    DWORD disposition = 0;
    const LONG result = RegCreateKeyExW(hKeyParent, pszKeyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        kReadWrite, nullptr, &hKey, &disposition);
    if (result != ERROR_SUCCESS) return result;
    if (pbCreated != nullptr) *pbCreated = disposition == REG_CREATED_NEW_KEY;
    reset(hKey);
    return ERROR_SUCCESS;
}

LONG RegistryKey::CloseKey() noexcept {
    LONG result = ERROR_SUCCESS;
    if (m_hKey != nullptr) {
        result = RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
    m_viewBits = 0;
    return result;
}

LONG RegistryKey::DeleteSubkey(LPCWSTR pszSubkey) noexcept {
    return RegDeleteKeyExW(m_hKey, pszSubkey, m_viewBits, 0);
}

namespace {

// One key of a tree that DeleteTree is taking down: the key, open, and the name under which
// the key above it holds it. The levels from the top down to the key being emptied are a
// list on the heap, so a tree of any depth costs no stack per level.
struct TreeLevel {
    TreeLevel* above = nullptr;
    RegistryKey key;
    std::unique_ptr<wchar_t[]> name;
};

class TreeLevels {
public:
    TreeLevels() noexcept = default;
    TreeLevels(const TreeLevels&) = delete;
    TreeLevels& operator=(const TreeLevels&) = delete;
    ~TreeLevels() {
        while (m_deepest != nullptr) delete std::exchange(m_deepest, m_deepest->above);
    }

    // Opens hParent\pszName in the view viewBits as the new deepest level.
    LONG Enter(HKEY hParent, LPCWSTR pszName, DWORD cchName, REGSAM viewBits) noexcept {
        std::unique_ptr<TreeLevel> level(new (std::nothrow) TreeLevel);
        if (!level) return ERROR_OUTOFMEMORY;
        level->name.reset(new (std::nothrow) wchar_t[cchName + 1]);
        if (!level->name) return ERROR_OUTOFMEMORY;
        for (DWORD i = 0; i < cchName; ++i) level->name[i] = pszName[i];
        level->name[cchName] = L'\0';
        const LONG result = level->key.OpenKey(hParent, pszName, KEY_READ | KEY_WRITE | viewBits);
        if (result != ERROR_SUCCESS) return result;
        TreeLevel* const entered = level.release();
        entered->above = std::exchange(m_deepest, entered);
        return ERROR_SUCCESS;
    }
    // Takes the deepest level off the list.
    std::unique_ptr<TreeLevel> Leave() noexcept {
        return std::unique_ptr<TreeLevel>(std::exchange(m_deepest, m_deepest->above));
    }
    TreeLevel* deepest() const noexcept { return m_deepest; }

private:
    TreeLevel* m_deepest = nullptr;
};

}  // namespace

LONG RegistryKey::DeleteTree(LPCWSTR pszSubkey) noexcept {
    TreeLevels levels;
    LONG result = levels.Enter(m_hKey, pszSubkey, static_cast<DWORD>(lstrlenW(pszSubkey)), m_viewBits);
    if (result != ERROR_SUCCESS) return result;
    SubkeyName child;
    while (levels.deepest() != nullptr) {
        // Each deletion takes away the child just enumerated, so index 0 always names the
        // next one.
        result = child.Read(levels.deepest()->key.get(), 0);
        if (result == ERROR_SUCCESS) {
            result = levels.Enter(levels.deepest()->key.get(), child.get(), child.length(), m_viewBits);
            if (result != ERROR_SUCCESS) return result;
            continue;
        }
        if (result != ERROR_NO_MORE_ITEMS) return result;
        const std::unique_ptr<TreeLevel> emptied = levels.Leave();
        (void)emptied->key.CloseKey();  // its deletion below is what counts
        const HKEY hParent = levels.deepest() != nullptr ? levels.deepest()->key.get() : m_hKey;
        result = RegDeleteKeyExW(hParent, emptied->name.get(), m_viewBits, 0);
        if (result != ERROR_SUCCESS) return result;
    }
    return ERROR_SUCCESS;
}

bool RegistryKey::HasSubkeys(HKEY hKey) noexcept {
    DWORD subkeys = 0;
    const LONG result = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
    return result == ERROR_SUCCESS && subkeys > 0;
}

LONG RegistryKey::WriteString(LPCWSTR pszValueName, LPCWSTR pszValue) noexcept {
    return RegSetValueExW(m_hKey, pszValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue),
                          ByteCount(lstrlenW(pszValue) + 1));
}

LONG RegistryKey::WriteDword(LPCWSTR pszValueName, DWORD dwValue) noexcept {
    return RegSetValueExW(m_hKey, pszValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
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
    return RegSetValueExW(m_hKey, pszValueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(pszValues),
                          ByteCount(cch));
}

LONG RegistryKey::WriteBinary(LPCWSTR pszValueName, const void* pData, ULONG cbData) noexcept {
    return WriteValue(pszValueName, REG_BINARY, pData, cbData);
}

LONG RegistryKey::WriteValue(LPCWSTR pszValueName, DWORD dwType, const void* pData, ULONG cbData) noexcept {
    return RegSetValueExW(m_hKey, pszValueName, 0, dwType, static_cast<const BYTE*>(pData), cbData);
}

LONG RegistryKey::DeleteValue(LPCWSTR pszValueName) noexcept { return RegDeleteValueW(m_hKey, pszValueName); }

}  // namespace rynapi
