// SubkeyName: a subkey's name read in storage that grows to the length the platform stores.
#include "registration/subkey_name.h"

#include <new>

namespace rynapi {

namespace {

// Enough for every name that Windows stores; a longer one grows the storage.
constexpr DWORD kFirstCapacity = 256;
// Each growth takes at least the longest name that RegQueryInfoKeyW reports, so one is
// enough unless names change meanwhile; a read gives up after so many.
constexpr int kMaxGrowths = 8;

}  // namespace

bool SubkeyName::Reserve(DWORD cch) noexcept {
    if (cch < m_capacity) return true;
    if (cch >= MAXDWORD / 2) return false;
    const DWORD capacity = cch + 1;
    std::unique_ptr<wchar_t[]> characters(new (std::nothrow) wchar_t[capacity]);
    if (!characters) return false;
    m_characters = std::move(characters);
    m_capacity = capacity;
    return true;
}

LONG SubkeyName::Read(HKEY hKey, DWORD dwIndex) noexcept {
    m_length = 0;
    if (!Reserve(kFirstCapacity)) return ERROR_OUTOFMEMORY;
    for (int growths = 0;; ++growths) {
        DWORD cch = m_capacity;
        const LONG result =
            RegEnumKeyExW(hKey, dwIndex, m_characters.get(), &cch, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_SUCCESS) {
            m_length = cch;
            return result;
        }
        if (result != ERROR_MORE_DATA || growths == kMaxGrowths) return result;
        // The longest subkey name tells how much room the name needs (a name that grew
        // meanwhile is read again with room for it).
        DWORD cchLongest = 0;
        const LONG queried = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, &cchLongest, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
        if (queried != ERROR_SUCCESS) return queried;
        if (!Reserve(cchLongest >= m_capacity ? cchLongest : m_capacity * 2)) return ERROR_OUTOFMEMORY;
    }
}

}  // namespace rynapi
