#include "registration/other_bitness.h"

#include "common/bounded_copy.h"
#include "registration/per_user_registration.h"
#include "registration/registry_key.h"

namespace rynapi {

namespace {

constexpr size_t kGuidChars = 39;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its NUL
// "Software\Classes\CLSID\{...}\InprocServer32" and its NUL.
constexpr size_t kServerKeyChars = 64 + kGuidChars;

}  // namespace

bool FindOtherBitnessServer(REFCLSID clsid, wchar_t (&szPath)[kModulePathChars]) noexcept {
    szPath[0] = L'\0';
    const bool perUser = PerUserRegistration.load(std::memory_order_relaxed);
    wchar_t guid[kGuidChars];
    if (StringFromGUID2(clsid, guid, static_cast<int>(kGuidChars)) == 0) return false;
    // Sized for the longest path, so the copies cannot fail.
    const LPCWSTR parts[] = {perUser ? L"Software\\Classes\\CLSID\\" : L"CLSID\\", guid, L"\\InprocServer32"};
    wchar_t keyPath[kServerKeyChars];
    size_t cch = 0;
    for (LPCWSTR part : parts) {
        CopyString(keyPath + cch, kServerKeyChars - cch, part);
        cch += lstrlenW(part);
    }

    RegistryKey key;
    if (key.OpenKey(perUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT, keyPath,
                    KEY_QUERY_VALUE | kOtherBitnessView) != ERROR_SUCCESS)
        return false;
    DWORD cbPath = sizeof szPath;
    if (RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, szPath, &cbPath) != ERROR_SUCCESS) {
        szPath[0] = L'\0';
        return false;
    }
    return szPath[0] != L'\0';
}

}  // namespace rynapi
