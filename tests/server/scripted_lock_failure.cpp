// A lock initialisation that fails as a test scripts it, linked in place of the platform's.
#include "scripted_lock_failure.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

void ScriptLockFailureForTesting(int nCall, DWORD dwLastError) noexcept {
    g_read.store(true);
    g_lastError.store(dwLastError);
    g_callsUntilFailure.store(nCall);
}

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
