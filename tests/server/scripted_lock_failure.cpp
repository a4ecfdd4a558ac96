// A lock initialisation that fails as a test scripts it, linked in place of the platform's.
#include "scripted_lock_failure.h"

#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "registration/process_user.h"
#include "registration/registration_lock_platform.h"
#include "server/critical_section.h"

namespace rynapi::test {

namespace {

std::atomic<int> g_callsUntilFailure{0};
std::atomic<DWORD> g_lastError{0};
std::atomic<bool> g_read{false};

// A module's records initialise their locks before anything can be called in it, so a
// refused load is scripted through the environment: RYNAPI_FAIL_LOCK="<call> <last error>".
void ReadEnvironmentOnce() noexcept {
    if (g_read.exchange(true)) return;
    char text[64] = {};
    if (GetEnvironmentVariableA("RYNAPI_FAIL_LOCK", text, sizeof text) == 0) return;
    int nCall = 0;
    unsigned long lastError = 0;
    if (std::sscanf(text, "%d %lu", &nCall, &lastError) == 2) ScriptLockFailureForTesting(nCall, lastError);
}

constexpr int kLockCalls = static_cast<int>(LockCall::kWait) + 1;
constexpr int kNoCall = -1;
std::atomic<int> g_failingCall{kNoCall};
std::atomic<DWORD> g_lockLastError{0};
std::atomic<DWORD> g_waitAnswer{WAIT_FAILED};
std::atomic<int> g_counts[kLockCalls];
std::atomic<bool> g_standIn{false};
// Open stand-in namespaces, by alias: the machine's and the user's.
std::atomic<int> g_openNamespaces[2];
BYTE g_namespaceTokens[2];

std::atomic<int>& OpenCount(LPCWSTR pszAlias) noexcept {
    return g_openNamespaces[std::wcsstr(pszAlias, L"user") != nullptr ? 1 : 0];
}
HANDLE NamespaceToken(LPCWSTR pszAlias) noexcept {
    return &g_namespaceTokens[std::wcsstr(pszAlias, L"user") != nullptr ? 1 : 0];
}
BYTE g_boundaryToken;

// Counts the call, and answers whether it is the scripted failure (the last error then set).
bool Fails(LockCall call) noexcept {
    ++g_counts[static_cast<int>(call)];
    int expected = static_cast<int>(call);
    if (!g_failingCall.compare_exchange_strong(expected, kNoCall)) return false;
    SetLastError(g_lockLastError.load());
    return true;
}

}  // namespace

void ScriptLockFailureForTesting(int nCall, DWORD dwLastError) noexcept {
    g_read.store(true);
    g_lastError.store(dwLastError);
    g_callsUntilFailure.store(nCall);
}

void ScriptRegistrationLockFailureForTesting(LockCall call, DWORD dwLastError, DWORD dwWaitAnswer) noexcept {
    g_lockLastError.store(dwLastError);
    g_waitAnswer.store(dwWaitAnswer);
    g_failingCall.store(static_cast<int>(call));
}

void StandInForPrivateNamespacesForTesting(bool bOn) noexcept { g_standIn.store(bOn); }

int LockCallCountForTesting(LockCall call) noexcept { return g_counts[static_cast<int>(call)].load(); }

}  // namespace rynapi::test

namespace rynapi {

BOOL InitializePlatformCriticalSection(CRITICAL_SECTION* pLock) noexcept {
    test::ReadEnvironmentOnce();
    if (test::g_callsUntilFailure.load() > 0 && --test::g_callsUntilFailure == 0) {
        SetLastError(test::g_lastError.load());
        return FALSE;
    }
    return InitializeCriticalSectionAndSpinCount(pLock, 0);
}

}  // namespace rynapi

namespace rynapi::lock_platform {

using test::Fails;
using test::LockCall;

HANDLE CreateBoundary(LPCWSTR pszName) noexcept {
    if (Fails(LockCall::kCreateBoundary)) return nullptr;
    if (test::g_standIn.load()) return &test::g_boundaryToken;
    return CreateBoundaryDescriptorW(pszName, 0);
}

BOOL AddSidToBoundary(HANDLE* phBoundary, PSID pSid) noexcept {
    if (Fails(LockCall::kAddSid)) return FALSE;
    if (*phBoundary == &test::g_boundaryToken) return TRUE;
    return AddSIDToBoundaryDescriptor(phBoundary, pSid);
}

void DeleteBoundary(HANDLE hBoundary) noexcept {
    if (hBoundary != &test::g_boundaryToken) DeleteBoundaryDescriptor(hBoundary);
}

HANDLE CreateNamespace(SECURITY_ATTRIBUTES* pAttributes, HANDLE hBoundary, LPCWSTR pszAlias) noexcept {
    if (Fails(LockCall::kCreateNamespace)) return nullptr;
    if (hBoundary != &test::g_boundaryToken) return CreatePrivateNamespaceW(pAttributes, hBoundary, pszAlias);
    int open = 0;
    if (!test::OpenCount(pszAlias).compare_exchange_strong(open, 1)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    return test::NamespaceToken(pszAlias);
}

HANDLE OpenNamespace(HANDLE hBoundary, LPCWSTR pszAlias) noexcept {
    if (Fails(LockCall::kOpenNamespace)) return nullptr;
    if (hBoundary != &test::g_boundaryToken) return OpenPrivateNamespaceW(hBoundary, pszAlias);
    std::atomic<int>& count = test::OpenCount(pszAlias);
    int open = count.load();
    do {
        if (open == 0) {  // its last holder closed it meanwhile
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
    } while (!count.compare_exchange_weak(open, open + 1));
    return test::NamespaceToken(pszAlias);
}

void CloseNamespace(HANDLE hNamespace) noexcept {
    for (int i = 0; i < 2; ++i) {
        if (hNamespace == &test::g_namespaceTokens[i]) {
            --test::g_openNamespaces[i];
            return;
        }
    }
    (void)ClosePrivateNamespace(hNamespace, 0);
}

BOOL ReadAdministratorsSid(PSID pSid, DWORD cbSid) noexcept {
    if (Fails(LockCall::kReadSid)) return FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, pSid, &cbSid);
}

BOOL ReadProcessUser(PSID pSid, DWORD cbSid, wchar_t* pszText, size_t cchText) noexcept {
    if (Fails(LockCall::kReadSid)) return FALSE;
    return ReadProcessUserSid(pSid, cbSid, pszText, cchText);
}

BOOL ConvertAccessRules(LPCWSTR pszRules, PSECURITY_DESCRIPTOR* ppDescriptor) noexcept {
    if (Fails(LockCall::kConvertRules)) return FALSE;
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(pszRules, SDDL_REVISION_1, ppDescriptor,
                                                                nullptr);
}

HANDLE CreateLockMutex(SECURITY_ATTRIBUTES* pAttributes, LPCWSTR pszName) noexcept {
    if (Fails(LockCall::kCreateMutex)) return nullptr;
    // A name without a namespace of the platform's is one inside the stand-in's namespace.
    const bool inNamespace =
        std::wcsncmp(pszName, L"Global\\", 7) != 0 && std::wcsncmp(pszName, L"Local\\", 6) != 0;
    if (inNamespace && test::g_standIn.load()) {
        wchar_t name[MAX_PATH];
        std::swprintf(name, MAX_PATH, L"Local\\stand-in-%ls", pszName);
        for (wchar_t* p = std::wcschr(name, L'\\') + 1; *p != L'\0'; ++p) {
            if (*p == L'\\') *p = L'-';
        }
        return CreateMutexExW(pAttributes, name, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    }
    return CreateMutexExW(pAttributes, pszName, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
}

DWORD Wait(HANDLE hObject, DWORD dwMilliseconds) noexcept {
    if (Fails(LockCall::kWait)) return test::g_waitAnswer.load();
    return WaitForSingleObject(hObject, dwMilliseconds);
}

}  // namespace rynapi::lock_platform
