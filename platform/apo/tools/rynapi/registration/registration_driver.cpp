// Registration sequences of the module object.
#include "registration/registration_driver.h"

#include "common/error_macros.h"
#include "registration/registrar.h"
#include "registration/type_library_registration.h"

namespace rynapi {

namespace {

constexpr HRESULT kFileNameTooLong = static_cast<HRESULT>(0x8007007A);  // ERROR_INSUFFICIENT_BUFFER
// Room for a 259-character file name with every character an apostrophe written twice.
constexpr size_t kEscapedPathChars = 520;

const ReplacementEntry kModuleReplacements[] = {
    {L"APPID", kApplicationId},
    {nullptr, nullptr},
};

const ClassCategoryEntry* CategoriesOf(const ObjectMapEntry& entry) noexcept {
    return entry.GetClassCategories != nullptr ? entry.GetClassCategories() : nullptr;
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

}  // namespace

HRESULT RegisterClassCategories(REFCLSID /*clsid*/, const ClassCategoryEntry* pCategories,
                                bool /*bRegister*/) noexcept {
    return pCategories == nullptr ? S_OK : E_NOTIMPL;
}

HRESULT CrynapiModule::AddCommonRegistryReplacements(IScriptRegistrar* pRegistrar) noexcept {
    if (pRegistrar == nullptr) return E_POINTER;
    return pRegistrar->DefineReplacement(L"APPID", kApplicationId);
}

HRESULT CrynapiModule::ApplyRegistration(bool bRegisterTypeLibrary) noexcept {
    // The scripts are decoded from the thread's code page; keep it the system's.
    ThreadLocaleScope locale;

    RETURN_IF_FAILED(RunModuleScript(kModuleScriptId, true, kModuleReplacements));
    HRESULT hr = S_OK;
    for (ObjectMapEntry** it = ObjectMapRecord.ObjectMapBegin; it < ObjectMapRecord.ObjectMapEnd; ++it) {
        const ObjectMapEntry* entry = *it;
        if (entry == nullptr) continue;
        hr = entry->UpdateClassRegistration(true);
        if (FAILED(hr)) return hr;
        hr = RegisterClassCategories(*entry->ClassId, CategoriesOf(*entry), true);
        if (FAILED(hr)) return hr;
    }
    if (bRegisterTypeLibrary) hr = RegisterModuleTypeLibrary(ObjectMapRecord.TypeLibInstance, nullptr);
    return hr;
}

HRESULT CrynapiModule::RemoveRegistration(bool bUnregisterTypeLibrary) noexcept {
    ThreadLocaleScope locale;

    for (ObjectMapEntry** it = ObjectMapRecord.ObjectMapBegin; it < ObjectMapRecord.ObjectMapEnd; ++it) {
        const ObjectMapEntry* entry = *it;
        if (entry == nullptr) continue;
        RETURN_IF_FAILED(RegisterClassCategories(*entry->ClassId, CategoriesOf(*entry), false));
        RETURN_IF_FAILED(entry->UpdateClassRegistration(false));
    }
    if (bUnregisterTypeLibrary) {
        RETURN_IF_FAILED(UnregisterModuleTypeLibrary(ObjectMapRecord.TypeLibInstance, nullptr));
    }
    return RunModuleScript(kModuleScriptId, false, kModuleReplacements);
}

HRESULT CrynapiModule::RunModuleScript(UINT nResourceId, bool bRegister,
                                       const ReplacementEntry* pReplacements) noexcept {
    CScriptRegistrar registrar;
    if (pReplacements != nullptr) {
        // A pair that cannot be stored is passed over; the script then fails on its name
        // if it uses it.
        for (const ReplacementEntry* entry = pReplacements; entry->key != nullptr; ++entry) {
            if (entry->value != nullptr) (void)registrar.DefineReplacement(entry->key, entry->value);
        }
    }
    RETURN_IF_FAILED(AddCommonRegistryReplacements(&registrar));

    wchar_t path[MAX_PATH];
    const DWORD cchPath = GetModuleFileNameW(ModuleInstance, path, MAX_PATH);
    if (cchPath == 0) return HResultFromLastError();
    if (cchPath == MAX_PATH) return kFileNameTooLong;

    wchar_t escaped[kEscapedPathChars];
    EscapeForScript(path, escaped);
    if (FAILED(registrar.DefineReplacement(L"Module", escaped))) return E_OUTOFMEMORY;
    if (FAILED(registrar.DefineReplacement(L"Module_Raw", escaped))) return E_OUTOFMEMORY;

    return registrar.ApplyResourceScript(path, MAKEINTRESOURCEW(nResourceId), L"REGISTRY", bRegister);
}

}  // namespace rynapi
