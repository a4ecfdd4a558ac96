// The registration sequences behind DllRegisterServer, DllUnregisterServer and
// DllInstall. The module object's own steps (CrynapiModule::ApplyRegistration,
// RemoveRegistration, RunModuleScript, AddCommonRegistryReplacements) are declared in
// server/module.h and defined in registration_driver.cpp.
#pragma once

#include <windows.h>

#include "server/module.h"

namespace rynapi {

// The library's application identifier, the value of the replacement "APPID".
inline constexpr wchar_t kApplicationId[] = L"{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}";

// The "REGISTRY" script resources of the library file.
inline constexpr UINT kModuleScriptId = 101;
inline constexpr UINT kClassScriptId = 106;

// Registers or removes the component categories of a class. A class without a category
// table has nothing to do: S_OK both ways. A table is not supported (no class of this
// library has one): E_NOTIMPL, and nothing is written.
HRESULT RegisterClassCategories(REFCLSID clsid, const ClassCategoryEntry* pCategories,
                                bool bRegister) noexcept;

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

}  // namespace rynapi
