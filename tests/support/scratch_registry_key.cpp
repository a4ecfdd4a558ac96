// A registry key of a test's own, made fresh and removed with all beneath it.
#include "support/scratch_registry_key.h"

#include <atomic>

#include <gtest/gtest.h>

namespace rynapi::test {

namespace {
constexpr wchar_t kScratchParent[] = L"Software\\rynapi tests";
std::atomic<unsigned> g_counter{0};
}  // namespace

ScratchRegistryKey::ScratchRegistryKey() {
    m_path = std::wstring(kScratchParent) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++g_counter);
    // A key left behind by a crashed run of the same name goes first.
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
    // Another test program's destructor may remove the shared parent while this create
    // passes through it; Wine then answers ERROR_KEY_DELETED, and a second create makes
    // the parent again.
    LONG result = ERROR_KEY_DELETED;
    for (int attempt = 0; attempt < 3 && result == ERROR_KEY_DELETED; ++attempt) {
        result = RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, m_key.put(), nullptr);
    }
    EXPECT_EQ(ERROR_SUCCESS, result) << "cannot make the scratch key";
    if (result != ERROR_SUCCESS) (void)m_key.release();  // nothing was opened
}

ScratchRegistryKey::~ScratchRegistryKey() {
    m_key.reset();  // closed before the tree below it goes
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
    // The shared parent goes once no other test's key is below it.
    RegDeleteKeyW(HKEY_CURRENT_USER, kScratchParent);
}

PredefinedKeyOverride::PredefinedKeyOverride(HKEY predefined, HKEY target)
    : m_predefined(predefined), m_result(RegOverridePredefKey(predefined, target)) {
    EXPECT_EQ(ERROR_SUCCESS, m_result) << "RegOverridePredefKey";
}

PredefinedKeyOverride::~PredefinedKeyOverride() {
    if (m_result == ERROR_SUCCESS) RegOverridePredefKey(m_predefined, nullptr);
}

}  // namespace rynapi::test
