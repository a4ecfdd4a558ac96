// The module's build of the other bitness, registered beside this one. Each build writes
// its class keys in its own registry view (a 32-bit process's CLSID is the 32-bit view,
// which WoW64 keeps apart), while the type library's entries are one set that both views
// share and that names the file of the last registration.
#pragma once

#include <windows.h>

#include "registration/type_library_registration.h"

namespace rynapi {

// The other build's view from this process: the 32-bit one from a 64-bit process, the
// 64-bit one from a 32-bit process. A platform with one view only ignores the bit, and
// the other view is then this build's own.
inline constexpr REGSAM kOtherBitnessView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// Whether the other view of the scope's class root (HKEY_CLASSES_ROOT, or
// HKEY_CURRENT_USER\Software\Classes for the user's scope) names an in-process server
// for clsid: S_OK with its file name in szPath; S_FALSE, with szPath empty, when it
// clearly names none (the key or its default value is not found, or the value is an
// empty string). Any other failure of the registry (the key cannot be opened, the value
// is not a string or does not fit) leaves the question open: HRESULT_FROM_WIN32 of its
// code, szPath empty.
HRESULT FindOtherBitnessServer(REFCLSID clsid, wchar_t (&szPath)[kModulePathChars],
                               RegistrationScope scope = ProcessRegistrationScope()) noexcept;

}  // namespace rynapi
