// Stands in for the platform's lock calls in the modules that link
// scripted_lock_failure.cpp (the probe module and the module and lock tests), so that they
// can meet a platform on which those fail: InitializeCriticalSectionAndSpinCount, and the
// calls of the registration lock (registration/registration_lock_platform.h). Until
// scripted, every call goes to the platform.
#pragma once

#include <windows.h>

namespace rynapi::test {

// The nCall-th call from now (1 = the next one) reports failure with dwLastError as the
// thread's last error; the calls before and after it succeed. 0 stops the script.
void ScriptLockFailureForTesting(int nCall, DWORD dwLastError) noexcept;

// The registration lock's platform calls, in the order in which the lock makes them.
enum class LockCall {
    kReadSid,          // the Administrators SID, or the process's user and its text
    kConvertRules,     // the access rules' text to a security descriptor
    kCreateBoundary,   // CreateBoundaryDescriptorW
    kAddSid,           // AddSIDToBoundaryDescriptor
    kCreateNamespace,  // CreatePrivateNamespaceW
    kOpenNamespace,    // OpenPrivateNamespaceW
    kCreateMutex,      // CreateMutexExW
    kWait,             // WaitForSingleObject
};

// The next call of `call` fails without reaching the platform: it answers what the
// platform answers for failure (null, FALSE, or dwWaitAnswer for kWait) with dwLastError
// as the thread's last error. One call at a time is scripted; a later script replaces it.
void ScriptRegistrationLockFailureForTesting(LockCall call, DWORD dwLastError,
                                             DWORD dwWaitAnswer = WAIT_FAILED) noexcept;

// While on, the boundary and namespace calls stand in for a platform that has private
// namespaces (Wine has none): a boundary is a token, a namespace is made by the first
// caller and answers ERROR_ALREADY_EXISTS to the next while one is open (OpenNamespace
// then opens it), and a mutex named inside it is a mutex of the session under a name of
// the stand-in's own.
void StandInForPrivateNamespacesForTesting(bool bOn) noexcept;

// How many times the lock has made `call` since the process started.
int LockCallCountForTesting(LockCall call) noexcept;

}  // namespace rynapi::test
