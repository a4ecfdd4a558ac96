// The key below a scope's class root that holds the classes: CLSID (HKEY_CLASSES_ROOT\CLSID,
// or HKEY_CURRENT_USER\Software\Classes\CLSID for the user's scope). The class scripts
// never remove it, since other classes live there; a user's first per-user registration
// makes it all the same. So where it is missing, registration makes it first, marked as
// the library's by its registry class name (kClassListKeyMark), and removal takes it away
// again once nothing is left in it, but only when it bears that mark: a key that stood
// before the library's registration stays.
#pragma once

#include <windows.h>

#include "registration/registration_scope.h"

namespace rynapi {

class RegistrationJournal;

// The registry class name of a class list key that the library's registration made.
inline constexpr wchar_t kClassListKeyMark[] = L"rynapi registration";

// Makes the scope's class list key, marked, where it is missing; *pbMade tells whether it
// did. The key is noted in pJournal (may be null) as made. The platform's failure as an
// HRESULT, or E_OUTOFMEMORY when the note cannot be stored (nothing is made then).
HRESULT MakeClassListKeyWhereMissing(RegistrationScope scope, RegistrationJournal* pJournal,
                                     bool* pbMade) noexcept;

// Removes the scope's class list key when it bears the mark and holds no subkey and no
// value; S_OK also when it is absent or stays. The platform's failure as an HRESULT.
HRESULT RemoveClassListKeyLeftEmpty(RegistrationScope scope) noexcept;

}  // namespace rynapi
