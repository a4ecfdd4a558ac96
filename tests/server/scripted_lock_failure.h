// Stands in for the platform's InitializeCriticalSectionAndSpinCount in the modules that
// link scripted_lock_failure.cpp (the probe module and the module tests), so that they can
// meet a platform on which it fails. Until scripted, every call goes to the platform.
#pragma once

#include <windows.h>

namespace rynapi::test {

// The nCall-th call from now (1 = the next one) reports failure with dwLastError as the
// thread's last error; the calls before and after it succeed. 0 stops the script.
void ScriptLockFailureForTesting(int nCall, DWORD dwLastError) noexcept;

}  // namespace rynapi::test
