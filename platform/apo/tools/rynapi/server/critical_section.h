// Critical sections of the module records and of the class factory.
#pragma once

#include <windows.h>

namespace rynapi {

// Initialises *pLock with spin count 0. The lock counts as initialised unless the platform
// reports failure and HRESULT_FROM_WIN32 of the thread's last error is negative; that
// HRESULT is then returned (a failure with last error 0 gives S_OK).
HRESULT InitializeRecordLock(CRITICAL_SECTION* pLock) noexcept;

// The platform's InitializeCriticalSectionAndSpinCount(pLock, 0), alone in its file as a
// link-time seam for testing: tests/server/scripted_lock_failure.cpp replaces it.
BOOL InitializePlatformCriticalSection(CRITICAL_SECTION* pLock) noexcept;

}  // namespace rynapi
