// Registration of the type library that a module carries as a "TYPELIB" resource (or,
// failing that, as a ".tlb" file beside it), machine-wide or, under per-user
// registration, for the current user where the platform can.
#pragma once

#include <cstddef>

#include <windows.h>
#include <oaidl.h>

#include "registration/per_user_registration.h"
#include "registration/registration_scope.h"

namespace rynapi {

// A module file name takes at most 260 characters with its terminator; the path buffer
// has 10 more for an index.
inline constexpr size_t kModulePathChars = 260;
inline constexpr size_t kTypeLibPathChars = 270;
inline constexpr size_t kHelpDirectoryChars = 260;

// Loads the type library of hInstTypeLib's file, with pszIndex (may be null) appended to
// the file name to pick another resource, else the ".tlb" file that replaces the file's
// extension. On success *pbstrPath holds the path it was loaded from (free it with
// SysFreeString) and *ppTypeLib the library. Every out that can be written is null first.
// E_POINTER for a null out; HRESULT_FROM_WIN32 of the last error when the file name
// cannot be read; 0x8007007A when it does not fit 260 characters; E_FAIL when name and
// index reach 270 characters or ".tlb" would end past 260; when neither file loads, the
// module file's LoadTypeLib failure, or the second one's when the first only found no
// library (TYPE_E_CANTLOADLIBRARY); E_OUTOFMEMORY when the path string cannot be made (the library is in
// *ppTypeLib then, for the caller to release).
HRESULT LoadModuleTypeLibrary(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex, BSTR* pbstrPath,
                              ITypeLib** ppTypeLib) noexcept;

// Registers the module's type library with its help directory, for the scope's
// registration (ChooseRegisterTypeLib); the platform's result, or the failure of loading.
HRESULT RegisterModuleTypeLibrary(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex,
                                  RegistrationScope scope = ProcessRegistrationScope()) noexcept;

// Removes the registration that the module's type library declares (identifier,
// version, locale, system kind); the platform's result, or the failure of loading or of
// reading the library's attributes.
HRESULT UnregisterModuleTypeLibrary(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex,
                                    RegistrationScope scope = ProcessRegistrationScope()) noexcept;

// Whether the registration that the module's type library declares (identifier,
// version, locale) is in place: the platform finds a path for it. *pbRegistered is false
// on failure: the failure of loading or of reading the library's attributes.
HRESULT IsModuleTypeLibraryRegistered(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex,
                                      bool* pbRegistered) noexcept;
// Registers, in place of the module's own, the type library of the file pszFile (the
// module's build of the other bitness, which carries the same library), so that the
// entries that both registry views share name that file. The platform's result; the
// failure of loading either library or of reading its attributes; TYPE_E_LIBNOTREGISTERED
// when pszFile carries another library (identifier, version or system kind) and nothing
// is registered.
HRESULT HandTypeLibraryOver(HINSTANCE hInstTypeLib, LPCWSTR pszFile,
                            RegistrationScope scope = ProcessRegistrationScope()) noexcept;

// The position, within pszPath, of the file name's extension: its last full stop after
// the last backslash, or the end of the name when there is none.
size_t FindExtensionPosition(LPCWSTR pszPath) noexcept;

// The help directory of a help-file path of cchHelpFile characters: the path up to and
// including its last backslash, slash or colon, or the empty string without one. A path
// too long for the buffer is cut to its first 259 characters first.
void HelpDirectoryOf(LPCWSTR pszHelpFile, size_t cchHelpFile,
                     wchar_t (&szHelpDirectory)[kHelpDirectoryChars]) noexcept;

// The platform entry points that a registration of the scope uses: the per-user forms
// for the user's scope where OLEAUT32 (already loaded) has them, else the machine-wide
// ones. Their types are the headers' own declarations (MinGW-w64 declares RegisterTypeLib's
// paths OLECHAR* up to version 13 and LPCOLESTR from 14 on, which the ARM build uses).
using RegisterTypeLibFunction = decltype(&RegisterTypeLib);
using UnregisterTypeLibFunction = decltype(&UnRegisterTypeLib);
RegisterTypeLibFunction ChooseRegisterTypeLib(RegistrationScope scope = ProcessRegistrationScope()) noexcept;
UnregisterTypeLibFunction ChooseUnregisterTypeLib(
    RegistrationScope scope = ProcessRegistrationScope()) noexcept;

}  // namespace rynapi
