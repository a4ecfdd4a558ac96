#include "server/critical_section.h"

namespace rynapi {

BOOL InitializePlatformCriticalSection(CRITICAL_SECTION* pLock) noexcept {
    return InitializeCriticalSectionAndSpinCount(pLock, 0);
}

}  // namespace rynapi
