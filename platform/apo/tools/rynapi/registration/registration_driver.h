// The registration sequences behind DllRegisterServer, DllUnregisterServer and
// DllInstall, run over the facts of the module that they are handed.
#pragma once

#include <cstddef>

#include <windows.h>
#include <comcat.h>

#include "registration/per_user_registration.h"
#include "registration/registration_scope.h"
#include "registration/script_registrar.h"

namespace rynapi {

class RegistrationJournal;

// The library's application identifier, the value of the replacement "APPID".
inline constexpr wchar_t kApplicationId[] = L"{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}";

// The module's own "REGISTRY" script resource.
inline constexpr UINT kModuleScriptId = 101;

// One component category of a class: implemented or required, and its identifier.
// A table ends with an entry whose category pointer is null.
struct ClassCategoryEntry {
    int nType;
    const CATID* pCategoryId;
};

// What the sequences use of one class of the module.
struct ClassRegistrationRow {
    const CLSID* ClassId;
    // Applies (true) or removes (false) the class's own script.
    HRESULT (*UpdateClassRegistration)(bool bRegister);
    // The class's category table, or null; may itself be null (no table).
    const ClassCategoryEntry* (*GetClassCategories)();
};

// What the sequences are given of the module they register.
struct ModuleRegistrationRecord {
    HINSTANCE ModuleInstance;   // its file holds the scripts, and its path is "Module"
    HINSTANCE TypeLibInstance;  // its resources hold the type library
    // The slots of the module's class map, in map order: GetClassRow fills in the row of
    // slot nSlot, or answers false for an empty slot.
    size_t cClassSlots;
    bool (*GetClassRow)(size_t nSlot, ClassRegistrationRow* pRow);
    // The module's common replacements, defined in every script run's registrar.
    HRESULT (*DefineCommonReplacements)(IScriptRegistrar* pRegistrar);
    // Where the changes of a registration are noted so that the whole of it can be taken
    // back (an install), or null: each script run then keeps its own, for the roll-back
    // of a failing root block. A type library that the sequence registers where none was
    // registered before is noted there too.
    RegistrationJournal* pJournal;
    // The registration's scope, which every step of it uses: the class root of the
    // scripts, the type-library entry points and the other build's view.
    RegistrationScope Scope = ProcessRegistrationScope();
};

// The module script (kModuleScriptId) with the module's replacement list, then the
// scope's class list key where it is missing (class_list_key.h), then for each class its
// script and its categories, then (bRegisterTypeLibrary) the type library. The
// first failure ends the sequence and is returned; otherwise the result of the last call
// of the class and type-library steps, or S_OK without one. The thread locale is
// LOCALE_SYSTEM_DEFAULT meanwhile and restored on every way out.
HRESULT ApplyModuleRegistration(const ModuleRegistrationRecord& module, bool bRegisterTypeLibrary) noexcept;
// The reverse: for each class its categories and its script, then the class list key
// where the registration made it and left it empty, then (bUnregisterTypeLibrary) the
// type library, then the module script, whose result is
// returned unless an earlier step failed. The same locale. While the module's build of
// the other bitness still registers one of the classes in its registry view, the type
// library's shared entries are handed over to its file instead of removed
// (other_bitness.h); when that view cannot be read, they stay as they are and the read's
// failure ends the sequence (the classes' own entries are removed by then).
HRESULT RemoveModuleRegistration(const ModuleRegistrationRecord& module,
                                 bool bUnregisterTypeLibrary) noexcept;
// Applies (bRegister) or removes the "REGISTRY" script resource nResourceId of the
// module's file with a fresh registrar that holds the pairs of pReplacements (may be
// null; a pair without a value is passed over), the module's common replacements,
// "Module" and "Module_Raw" (the file's path, apostrophes doubled). The failure of the
// common replacements; HRESULT_FROM_WIN32 of the last error when the path cannot be read;
// 0x8007007A when it does not fit 260 characters; E_OUTOFMEMORY when "Module" or
// "Module_Raw" cannot be stored; otherwise the registrar's ApplyResourceScript result.
HRESULT ApplyModuleScript(const ModuleRegistrationRecord& module, UINT nResourceId, bool bRegister,
                          const ReplacementEntry* pReplacements) noexcept;

// Registers or removes the component categories of a class. A class without a category
// table has nothing to do: S_OK both ways. A table is not supported (no class of this
// library has one): E_NOTIMPL, and nothing is written.
HRESULT RegisterClassCategories(REFCLSID clsid, const ClassCategoryEntry* pCategories,
                                bool bRegister) noexcept;

// Defines "APPID" as the library's application identifier in the registrar and returns
// the result of that call; E_POINTER for a null registrar.
HRESULT AddApplicationIdReplacement(IScriptRegistrar* pRegistrar) noexcept;

}  // namespace rynapi
