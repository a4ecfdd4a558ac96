// A lock's initialisation through the platform; the lock-failure tests link a stand-in instead.
#include "server/critical_section.h"

namespace rynapi {

BOOL InitializePlatformCriticalSection(CRITICAL_SECTION* pLock) noexcept {
    return InitializeCriticalSectionAndSpinCount(pLock, 0);
}

}  // namespace rynapi
