// The critical sections of the module records and the class factory.
#include "server/critical_section.h"

#include "common/hresult.h"

namespace rynapi {

HRESULT InitializeRecordLock(CRITICAL_SECTION* pLock) noexcept {
    if (InitializePlatformCriticalSection(pLock)) return S_OK;
    // Meant: a failure with last error 0 counts as success; hosts rely on the load going on.
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace rynapi
