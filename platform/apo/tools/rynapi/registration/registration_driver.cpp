// The registration sequences, over the facts of the module they are handed.
#include "registration/registration_driver.h"

#include "common/error_macros.h"
#include "registration/class_list_key.h"
#include "registration/other_bitness.h"
#include "registration/registrar.h"
#include "registration/registration_journal.h"
#include "registration/type_library_registration.h"

namespace rynapi {

namespace {

constexpr HRESULT kFileNameTooLong = static_cast<HRESULT>(0x8007007A);  // ERROR_INSUFFICIENT_BUFFER
// Room for a 259-character file name with every character an apostrophe written twice.
constexpr size_t kEscapedPathChars = 520;

// The module's replacement list: "APPID" alone. Every script run defines it once more
// through the module's common replacements.
const ReplacementEntry kApplicationIdPair = {L"APPID", kApplicationId};
const ReplacementEntry kModuleReplacements[] = {
    kApplicationIdPair,
    {nullptr, nullptr},
};

// Sets the calling thread's locale to LOCALE_SYSTEM_DEFAULT for the object's lifetime
// and restores the saved one afterwards.
class ThreadLocaleScope {
public:
    ThreadLocaleScope() noexcept : m_saved(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;
    ~ThreadLocaleScope() { SetThreadLocale(m_saved); }

private:
    LCID m_saved;
};

const ClassCategoryEntry* CategoriesOf(const ClassRegistrationRow& row) noexcept {
    return row.GetClassCategories != nullptr ? row.GetClassCategories() : nullptr;
}

// Writes every apostrophe of pszPath twice, so that the path survives inside a quoted
// script string; stops before the buffer's last character.
void EscapeForScript(LPCWSTR pszPath, wchar_t (&szEscaped)[kEscapedPathChars]) noexcept {
    size_t j = 0;
    for (LPCWSTR p = pszPath; *p != L'\0'; ++p) {
        const size_t needed = *p == L'\'' ? 2 : 1;
        if (j + needed > kEscapedPathChars - 1) break;
        szEscaped[j++] = *p;
        if (needed == 2) szEscaped[j++] = L'\'';
    }
    szEscaped[j] = L'\0';
}

// The type library's entries are one set that both registry views share. While the
// module's build of the other bitness still registers one of its classes, they stay,
// handed over to that build's file, so that they never name a file whose registration is
// gone. Where that file cannot take them (it is missing, or carries another library), the
// type library is unregistered as it is without a build beside this one. Where the other
// view cannot be read, the other build may still be registered: the entries stay as they
// are, and the failure to read is the answer.
HRESULT RemoveTypeLibraryRegistration(const ModuleRegistrationRecord& module) noexcept {
    for (size_t slot = 0; slot < module.cClassSlots; ++slot) {
        ClassRegistrationRow row;
        if (!module.GetClassRow(slot, &row)) continue;
        wchar_t otherFile[kModulePathChars];
        const HRESULT found = FindOtherBitnessServer(*row.ClassId, otherFile, module.Scope);
        RETURN_IF_FAILED(found);
        if (found == S_FALSE) continue;
        const HRESULT hr = HandTypeLibraryOver(module.TypeLibInstance, otherFile, module.Scope);
        if (SUCCEEDED(hr)) return hr;
    }
    return UnregisterModuleTypeLibrary(module.TypeLibInstance, nullptr, module.Scope);
}

// The class rows' scripts and categories, then (bRegisterTypeLibrary) the type library.
// A success of the last step made is the result, S_FALSE included.
HRESULT ApplyClassesAndTypeLibrary(const ModuleRegistrationRecord& module,
                                   bool bRegisterTypeLibrary) noexcept {
    HRESULT hr = S_OK;
    for (size_t slot = 0; slot < module.cClassSlots; ++slot) {
        ClassRegistrationRow row;
        if (!module.GetClassRow(slot, &row)) continue;
        RETURN_IF_FAILED(hr = row.UpdateClassRegistration(true));
        RETURN_IF_FAILED(hr = RegisterClassCategories(*row.ClassId, CategoriesOf(row), true));
    }
    if (bRegisterTypeLibrary) {
        if (module.pJournal != nullptr) {
            RETURN_IF_FAILED(
                module.pJournal->NoteTypeLibraryRegistration(module.TypeLibInstance, module.Scope));
        }
        hr = RegisterModuleTypeLibrary(module.TypeLibInstance, nullptr, module.Scope);
    }
    return hr;
}

}  // namespace

HRESULT RegisterClassCategories(REFCLSID /*clsid*/, const ClassCategoryEntry* pCategories,
                                bool /*bRegister*/) noexcept {
    return pCategories == nullptr ? S_OK : E_NOTIMPL;
}

HRESULT AddApplicationIdReplacement(IScriptRegistrar* pRegistrar) noexcept {
    if (pRegistrar == nullptr) return E_POINTER;
    return pRegistrar->DefineReplacement(kApplicationIdPair.key, kApplicationIdPair.value);
}

HRESULT ApplyModuleRegistration(const ModuleRegistrationRecord& module, bool bRegisterTypeLibrary) noexcept {
    // The scripts are decoded from the thread's code page; keep it the system's.
    ThreadLocaleScope locale;

    RETURN_IF_FAILED(ApplyModuleScript(module, kModuleScriptId, true, kModuleReplacements));
    bool bListMade = false;
    RETURN_IF_FAILED(MakeClassListKeyWhereMissing(module.Scope, module.pJournal, &bListMade));
    const HRESULT hr = ApplyClassesAndTypeLibrary(module, bRegisterTypeLibrary);
    // A failed registration outside an install keeps what it wrote, but not the class list
    // key it made and left empty (an install's journal takes that back with the rest).
    if (FAILED(hr) && bListMade && module.pJournal == nullptr)
        (void)RemoveClassListKeyLeftEmpty(module.Scope);
    return hr;
}

HRESULT RemoveModuleRegistration(const ModuleRegistrationRecord& module,
                                 bool bUnregisterTypeLibrary) noexcept {
    ThreadLocaleScope locale;

    for (size_t slot = 0; slot < module.cClassSlots; ++slot) {
        ClassRegistrationRow row;
        if (!module.GetClassRow(slot, &row)) continue;
        RETURN_IF_FAILED(RegisterClassCategories(*row.ClassId, CategoriesOf(row), false));
        RETURN_IF_FAILED(row.UpdateClassRegistration(false));
    }
    RETURN_IF_FAILED(RemoveClassListKeyLeftEmpty(module.Scope));
    if (bUnregisterTypeLibrary) RETURN_IF_FAILED(RemoveTypeLibraryRegistration(module));
    return ApplyModuleScript(module, kModuleScriptId, false, kModuleReplacements);
}

HRESULT ApplyModuleScript(const ModuleRegistrationRecord& module, UINT nResourceId, bool bRegister,
                          const ReplacementEntry* pReplacements) noexcept {
    CScriptRegistrar registrar;
    registrar.SetJournal(module.pJournal);
    registrar.SetScope(module.Scope);
    if (pReplacements != nullptr) {
        // A pair that cannot be stored is passed over; the script then fails on its name
        // if it uses it.
        for (const ReplacementEntry* entry = pReplacements; entry->key != nullptr; ++entry) {
            if (entry->value != nullptr) (void)registrar.DefineReplacement(entry->key, entry->value);
        }
    }
    RETURN_IF_FAILED(module.DefineCommonReplacements(&registrar));

    wchar_t path[MAX_PATH];
    const DWORD cchPath = GetModuleFileNameW(module.ModuleInstance, path, MAX_PATH);
    // No name read: the thread's last error, as an HRESULT.
    if (cchPath == 0) return HResultFromLastFailure();
    if (cchPath == MAX_PATH) return kFileNameTooLong;

    wchar_t escaped[kEscapedPathChars];
    EscapeForScript(path, escaped);
    // Any failure to store the path is reported as E_OUTOFMEMORY.
    if (FAILED(registrar.DefineReplacement(L"Module", escaped))) return E_OUTOFMEMORY;
    if (FAILED(registrar.DefineReplacement(L"Module_Raw", escaped))) return E_OUTOFMEMORY;

    return registrar.ApplyResourceScript(path, MAKEINTRESOURCEW(nResourceId), L"REGISTRY", bRegister);
}

}  // namespace rynapi
