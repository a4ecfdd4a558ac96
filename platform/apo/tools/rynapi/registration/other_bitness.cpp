// FindOtherBitnessServer: the module's build of the other bitness, read from the other view.
#include "registration/other_bitness.h"

#include "common/bounded_copy.h"
#include "common/hresult.h"
#include "common/registry_string.h"
#include "registration/registry_key.h"

namespace rynapi {

namespace {

constexpr size_t kGuidChars = 39;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its NUL
// "Software\Classes\CLSID\{...}\InprocServer32" and its NUL.
constexpr size_t kServerKeyChars = 64 + kGuidChars;

}  // namespace

HRESULT FindOtherBitnessServer(REFCLSID clsid, wchar_t (&szPath)[kModulePathChars],
                               RegistrationScope scope) noexcept {
    szPath[0] = L'\0';
    const bool perUser = scope == RegistrationScope::kUser;
    wchar_t guid[kGuidChars];
    // Sized for the text of any GUID, so it cannot fail.
    (void)StringFromGUID2(clsid, guid, static_cast<int>(kGuidChars));
    // Sized for the longest path, so the copies cannot fail.
    const LPCWSTR parts[] = {perUser ? L"Software\\Classes\\CLSID\\" : L"CLSID\\", guid, L"\\InprocServer32"};
    wchar_t keyPath[kServerKeyChars];
    size_t cch = 0;
    for (LPCWSTR part : parts) {
        CopyString(keyPath + cch, kServerKeyChars - cch, part);
        cch += lstrlenW(part);
    }

    // Only "not found" says that the other build is not registered; any other failure
    // says nothing, and the caller must assume that it may be.
    RegistryKey key;
    LONG result = key.OpenKey(perUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT, keyPath,
                              KEY_QUERY_VALUE | kOtherBitnessView);
    RegistryString server;
    if (result == ERROR_SUCCESS) {
        result =
            ReadRegistryString(key.get(), nullptr, nullptr, StringExpansion::kExpandEnvironment, &server);
    }
    if (result == ERROR_SUCCESS && CopyString(szPath, kModulePathChars, server.c_str()) != kCopyOk) {
        result = ERROR_MORE_DATA;
    }
    if (result != ERROR_SUCCESS) {
        szPath[0] = L'\0';
        return result == ERROR_FILE_NOT_FOUND ? S_FALSE : HResultFromWin32(result);
    }
    return szPath[0] != L'\0' ? S_OK : S_FALSE;
}

}  // namespace rynapi
