// RegistrationLock: the machine-wide lock under which the library's registrations run one
// after the other. Two installers or scripts may register and remove the library at the
// same time, from threads of one process or from processes of any user and either
// bitness (the type library's entries are shared between the registry views); a
// registration that ran through another's removal could answer S_OK and leave the class
// half registered.
#pragma once

#include <windows.h>

#include "common/unique_resource.h"

namespace rynapi {

// The lock's name, in the namespace that every session of the machine shares.
inline constexpr wchar_t kRegistrationLockName[] =
    L"Global\\rynapi-registration-{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}";

class RegistrationLock {
public:
    RegistrationLock() noexcept = default;
    RegistrationLock(const RegistrationLock&) = delete;
    RegistrationLock& operator=(const RegistrationLock&) = delete;
    // Gives the lock back when it is held.
    ~RegistrationLock();

    // Waits until no other registration holds the lock, then holds it; a thread that holds
    // it already takes it again (the lock counts). A holder that ended without giving it
    // back leaves it to the next one. HRESULT_FROM_WIN32 of the platform's error when the
    // lock cannot be made or waited for; HRESULT_FROM_WIN32(WAIT_TIMEOUT) when another
    // registration keeps it for longer than any registration takes (kWaitMilliseconds).
    [[nodiscard]] HRESULT Acquire() noexcept;

    static constexpr DWORD kWaitMilliseconds = 5 * 60 * 1000;

private:
    UniqueHandle m_mutex;
    bool m_held = false;
};

}  // namespace rynapi
