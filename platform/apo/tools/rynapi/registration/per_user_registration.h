// The process-wide switch between machine-wide and per-user registration.
#pragma once

#include <atomic>

#include "registration/registration_scope.h"

namespace rynapi {

// Off at load; DllInstall with the command "user" turns it on, and nothing turns it off.
// Each registration reads it once, when it starts, as its scope (ProcessRegistrationScope)
// and is handed that scope from there on: under the user's scope, scripts write below
// HKEY_CURRENT_USER\Software\Classes instead of HKEY_CLASSES_ROOT, and the type library is
// registered for the current user. A switch turned on by one thread while another's
// registration runs therefore changes only the registrations that start after it.
extern std::atomic<bool> PerUserRegistration;

// The scope that the switch gives a registration that starts now.
inline RegistrationScope ProcessRegistrationScope() noexcept {
    return PerUserRegistration.load() ? RegistrationScope::kUser : RegistrationScope::kMachine;
}

}  // namespace rynapi
