// RegistrationLock: the lock under which the library's registrations of one scope run one
// after the other. Two installers or scripts may register and remove the library at the
// same time, from threads of one process or from processes of either bitness (the type
// library's entries are shared between the registry views); a registration that ran
// through another's removal could answer S_OK and leave the class half registered.
//
// Machine-wide registrations share one lock that only administrators and SYSTEM can take
// and that nobody can make first: a mutex in a private namespace whose boundary holds the
// Administrators group, with access for Administrators and SYSTEM alone. Each user's
// registrations for that user share a lock of the user's own, made the same way with the
// user's SID: they write the user's own hive and never wait on a machine-wide
// registration or on another user's. Where the platform has no private namespaces (Wine:
// CreateBoundaryDescriptorW answers null and leaves no error), the lock is a mutex of the
// same access rules under a name of the global namespace.
#pragma once

#include <windows.h>

#include "common/unique_resource.h"
#include "registration/registration_scope.h"

namespace rynapi {

class RegistrationLock {
public:
    RegistrationLock() noexcept = default;
    RegistrationLock(const RegistrationLock&) = delete;
    RegistrationLock& operator=(const RegistrationLock&) = delete;
    // Gives the lock back when it is held.
    ~RegistrationLock();

    // Waits until no other registration of the scope holds its lock, then holds it; a
    // thread that holds it already takes it again (the lock counts). A holder that ended
    // without giving it back leaves it to the next one. On failure nothing is held: the
    // platform's error as an HRESULT when the lock cannot be made or waited for (E_FAIL
    // where the platform gives none, or the wait answers what it never should);
    // HRESULT_FROM_WIN32(WAIT_TIMEOUT) when another registration keeps it for longer than
    // any registration takes (kWaitMilliseconds).
    [[nodiscard]] HRESULT Acquire(RegistrationScope scope) noexcept;

    static constexpr DWORD kWaitMilliseconds = 5 * 60 * 1000;

private:
    struct NamespaceTraits {
        static constexpr HANDLE Empty() noexcept { return nullptr; }
        static void Close(HANDLE hNamespace) noexcept;
    };

    UniqueResource<HANDLE, NamespaceTraits> m_namespace;  // kept open while the mutex is
    UniqueHandle m_mutex;
    bool m_held = false;
};

}  // namespace rynapi
