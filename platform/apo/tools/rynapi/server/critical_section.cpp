#include "server/critical_section.h"

#include "common/hresult.h"

namespace rynapi {

HRESULT InitializeRecordLock(CRITICAL_SECTION* pLock) noexcept {
    if (InitializePlatformCriticalSection(pLock)) return S_OK;
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace rynapi
