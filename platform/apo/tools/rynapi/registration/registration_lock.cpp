// RegistrationLock: the machine-wide mutex under which registrations run one at a time.
#include "registration/registration_lock.h"

#include <sddl.h>

#include "common/hresult.h"

namespace rynapi {

namespace {

// Everyone may wait for the lock and give it back, whoever made it first: an installer of
// one account must not find the lock of another's barred to it.
constexpr wchar_t kLockAccessRules[] = L"D:(A;;0x100001;;;WD)";  // SYNCHRONIZE | MUTEX_MODIFY_STATE
constexpr DWORD kLockAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

}  // namespace

RegistrationLock::~RegistrationLock() {
    if (m_held) ReleaseMutex(m_mutex.get());
}

HRESULT RegistrationLock::Acquire() noexcept {
    if (m_held) return S_OK;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockAccessRules, SDDL_REVISION_1, &pDescriptor,
                                                              nullptr)) {
        return HResultFromLastError();
    }
    const UniqueLocalMemory descriptor(pDescriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, pDescriptor, FALSE};
    m_mutex.reset(CreateMutexExW(&attributes, kRegistrationLockName, 0, kLockAccess));
    if (!m_mutex) return HResultFromLastError();
    switch (WaitForSingleObject(m_mutex.get(), kWaitMilliseconds)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its holder ended; what it left is the next registration's to mend
            m_held = true;
            return S_OK;
        case WAIT_TIMEOUT:
            return HResultFromWin32(WAIT_TIMEOUT);
        default:
            return HResultFromLastError();
    }
}

}  // namespace rynapi
