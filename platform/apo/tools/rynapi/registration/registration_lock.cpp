// RegistrationLock: the machine-wide mutex under which registrations run one at a time.
#include "registration/registration_lock.h"

#include <cwchar>

#include "common/error_macros.h"
#include "common/hresult.h"
#include "registration/registration_lock_platform.h"

namespace rynapi {

namespace {

constexpr wchar_t kBoundaryName[] = L"rynapi-registration";
// Each user's namespace is apart from every other's by its boundary (the user's SID).
constexpr wchar_t kMachineNamespace[] = L"rynapi-machine-registration-{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}";
constexpr wchar_t kUserNamespace[] = L"rynapi-user-registration-{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}";
constexpr wchar_t kMutexInNamespace[] = L"lock";
// Where the platform has no private namespaces. (A name of its own, not the global name
// that anyone could open or make first under the library's earlier rules.)
constexpr wchar_t kMachineFallbackName[] =
    L"Global\\rynapi-machine-registration-{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}";
constexpr wchar_t kUserFallbackPrefix[] = L"Global\\rynapi-user-registration-";
// Room for the longest rules and names: a SID's text takes at most 184 characters.
constexpr size_t kTextChars = 512;
// Create, then open when another registration made it first; once more when the one
// that made it closed it between the two calls.
constexpr int kNamespaceAttempts = 3;

struct BoundaryTraits {
    static constexpr HANDLE Empty() noexcept { return nullptr; }
    static void Close(HANDLE hBoundary) noexcept {
        if (hBoundary != nullptr) lock_platform::DeleteBoundary(hBoundary);
    }
};
using UniqueBoundary = UniqueResource<HANDLE, BoundaryTraits>;

// Who may take the lock of a scope: its group or user as a SID, and the same in the text
// of access rules (SDDL).
struct LockOwner {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    wchar_t sidText[kTextChars];
};

HRESULT ReadOwner(RegistrationScope scope, LockOwner* pOwner) noexcept {
    if (scope == RegistrationScope::kMachine) {
        if (!lock_platform::ReadAdministratorsSid(pOwner->sid, sizeof pOwner->sid))
            return HResultFromLastFailure();
        std::wcscpy(pOwner->sidText, L"BA");
        return S_OK;
    }
    if (!lock_platform::ReadProcessUser(pOwner->sid, sizeof pOwner->sid, pOwner->sidText, kTextChars))
        return HResultFromLastFailure();
    return S_OK;
}

}  // namespace

void RegistrationLock::NamespaceTraits::Close(HANDLE hNamespace) noexcept {
    if (hNamespace != nullptr) lock_platform::CloseNamespace(hNamespace);
}

RegistrationLock::~RegistrationLock() {
    if (m_held) ReleaseMutex(m_mutex.get());
}

HRESULT RegistrationLock::Acquire(RegistrationScope scope) noexcept {
    if (m_held) return S_OK;
    LockOwner owner;
    RETURN_IF_FAILED(ReadOwner(scope, &owner));

    // The scope's own account and SYSTEM may use the lock and its namespace, nobody else.
    wchar_t rules[kTextChars];
    if (std::swprintf(rules, kTextChars, L"D:P(A;;GA;;;%ls)(A;;GA;;;SY)", owner.sidText) < 0) return E_FAIL;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!lock_platform::ConvertAccessRules(rules, &pDescriptor)) return HResultFromLastFailure();
    const UniqueLocalMemory descriptor(pDescriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, pDescriptor, FALSE};

    wchar_t name[kTextChars];
    // Wine's CreateBoundaryDescriptorW answers null and leaves the last error as it was.
    SetLastError(ERROR_SUCCESS);
    UniqueBoundary boundary(lock_platform::CreateBoundary(kBoundaryName));
    if (!boundary) {
        const DWORD error = GetLastError();
        if (error != ERROR_SUCCESS) return HResultFromWin32(static_cast<LONG>(error));
        // Null without an error: the platform has no private namespaces.
        const int written =
            scope == RegistrationScope::kMachine
                ? std::swprintf(name, kTextChars, L"%ls", kMachineFallbackName)
                : std::swprintf(name, kTextChars, L"%ls%ls", kUserFallbackPrefix, owner.sidText);
        if (written < 0) return E_FAIL;
    } else {
        const LPCWSTR alias = scope == RegistrationScope::kMachine ? kMachineNamespace : kUserNamespace;
        // The descriptor may move as it grows: its owner takes the new one back either way.
        HANDLE hBoundary = boundary.release();
        const BOOL added = lock_platform::AddSidToBoundary(&hBoundary, owner.sid);
        const DWORD addError = GetLastError();
        boundary.reset(hBoundary);
        if (!added) {
            SetLastError(addError);
            return HResultFromLastFailure();
        }
        // Only a caller inside the boundary (one whose token holds its SID) makes or opens
        // the namespace, so nobody else can make the lock's name first.
        for (int attempt = 0; !m_namespace && attempt < kNamespaceAttempts; ++attempt) {
            m_namespace.reset(lock_platform::CreateNamespace(&attributes, hBoundary, alias));
            if (m_namespace) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) return HResultFromLastFailure();
            m_namespace.reset(lock_platform::OpenNamespace(hBoundary, alias));
            const DWORD openError = GetLastError();
            if (!m_namespace && openError != ERROR_PATH_NOT_FOUND && openError != ERROR_FILE_NOT_FOUND &&
                openError != ERROR_NOT_FOUND)
                return HResultFromLastFailure();
        }
        if (!m_namespace) return HResultFromLastFailure();
        if (std::swprintf(name, kTextChars, L"%ls\\%ls", alias, kMutexInNamespace) < 0) return E_FAIL;
    }

    m_mutex.reset(lock_platform::CreateLockMutex(&attributes, name));
    if (!m_mutex) return HResultFromLastFailure();
    switch (lock_platform::Wait(m_mutex.get(), kWaitMilliseconds)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its holder ended; what it left is the next registration's to mend
            m_held = true;
            return S_OK;
        case WAIT_TIMEOUT:
            return HResultFromWin32(WAIT_TIMEOUT);
        case WAIT_FAILED:
            return HResultFromLastFailure();
        default:  // no other answer is possible for a wait that is not alertable
            return E_FAIL;
    }
}

}  // namespace rynapi
