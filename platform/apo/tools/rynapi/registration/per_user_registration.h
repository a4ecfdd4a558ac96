// The process-wide switch between machine-wide and per-user registration.
#pragma once

#include <atomic>

namespace rynapi {

// Off at load; DllInstall with the command "user" turns it on, and nothing turns it off.
// While on, scripts write below HKEY_CURRENT_USER\Software\Classes instead of
// HKEY_CLASSES_ROOT, and the type library is registered for the current user.
// Registration takes no lock; the atomic only keeps unsynchronised readers well defined.
extern std::atomic<bool> PerUserRegistration;

}  // namespace rynapi
