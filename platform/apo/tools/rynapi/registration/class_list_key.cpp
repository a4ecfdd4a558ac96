#include "registration/class_list_key.h"

#include <cwchar>
#include <iterator>

#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "registration/registration_journal.h"

namespace rynapi {

namespace {

struct ClassListKey {
    HKEY root;
    LPCWSTR path;
};

ClassListKey ClassListKeyOf(RegistrationScope scope) noexcept {
    if (scope == RegistrationScope::kUser) return {HKEY_CURRENT_USER, L"Software\\Classes\\CLSID"};
    return {HKEY_CLASSES_ROOT, L"CLSID"};
}

}  // namespace

HRESULT MakeClassListKeyWhereMissing(RegistrationScope scope, RegistrationJournal* pJournal,
                                     bool* pbMade) noexcept {
    *pbMade = false;
    const ClassListKey list = ClassListKeyOf(scope);
    UniqueHkey key;
    const LONG opened = RegOpenKeyExW(list.root, list.path, 0, KEY_QUERY_VALUE, key.put());
    if (opened == ERROR_SUCCESS) return S_OK;
    if (opened != ERROR_FILE_NOT_FOUND) return HResultFromWin32(opened);
    DWORD disposition = 0;
    RETURN_IF_WIN32_ERROR(RegCreateKeyExW(list.root, list.path, 0, const_cast<LPWSTR>(kClassListKeyMark), 0,
                                          KEY_READ | KEY_WRITE, nullptr, key.put(), &disposition));
    // Made meanwhile by another party: it is not the library's.
    if (disposition != REG_CREATED_NEW_KEY) return S_OK;
    *pbMade = true;
    if (pJournal == nullptr) return S_OK;
    const HRESULT noted = pJournal->NoteCreatedKey(list.root, list.path);
    if (FAILED(noted)) {
        key.reset();
        (void)RegDeleteKeyExW(list.root, list.path, 0, 0);
        *pbMade = false;
    }
    return noted;
}

HRESULT RemoveClassListKeyLeftEmpty(RegistrationScope scope) noexcept {
    const ClassListKey list = ClassListKeyOf(scope);
    UniqueHkey key;
    const LONG opened = RegOpenKeyExW(list.root, list.path, 0, KEY_QUERY_VALUE, key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return S_OK;
    RETURN_IF_WIN32_ERROR(opened);
    wchar_t mark[std::size(kClassListKeyMark) + 1] = {};
    DWORD cchMark = static_cast<DWORD>(std::size(mark));
    DWORD cSubkeys = 0, cValues = 0;
    const LONG queried = RegQueryInfoKeyW(key.get(), mark, &cchMark, nullptr, &cSubkeys, nullptr, nullptr,
                                          &cValues, nullptr, nullptr, nullptr, nullptr);
    if (queried == ERROR_MORE_DATA) return S_OK;  // a longer class name: not the library's
    RETURN_IF_WIN32_ERROR(queried);
    if (std::wcscmp(mark, kClassListKeyMark) != 0 || cSubkeys != 0 || cValues != 0) return S_OK;
    key.reset();
    return HResultFromWin32(RegDeleteKeyExW(list.root, list.path, 0, 0));
}

}  // namespace rynapi
