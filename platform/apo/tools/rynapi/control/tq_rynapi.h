// CTqRynAPI: the noise-reduction object behind the coclass RynAPI. It holds one
// reference to the platform's policy-configuration object, made in its final
// construction, and reads and writes PKEY_InboundNR of the endpoint a client names.
// Single-thread model: each instance is called only on its apartment's thread.
#pragma once

#include <windows.h>

#include "rynapi.h"
#include "rynapi_version.h"

#include "common/com_ptr.h"
#include "control/policy_config.h"
#include "control/rynapi_invoke.h"
#include "server/coclass.h"
#include "server/dispatch.h"
#include "server/object_root.h"

namespace rynapi {

class CTqRynAPI : public CObjectRootT<CSingleThreadPolicy>,
                  public CCoClass<CTqRynAPI, &CLSID_RynAPI>,
                  public CTypeLibDispatch<IRynAPI, &IID_IRynAPI, &LIBID_rynapiLib, RYNAPI_TYPE_LIBRARY_MAJOR,
                                          RYNAPI_TYPE_LIBRARY_MINOR, CTypeInfoHolder> {
public:
    CTqRynAPI() noexcept = default;
    CTqRynAPI(const CTqRynAPI&) = delete;
    CTqRynAPI& operator=(const CTqRynAPI&) = delete;

    // IRynAPI and IDispatch, both answered by this one interface pointer.
    static const InterfaceEntry* GetInterfaceTable() noexcept;

    // A plain creator holds a reference around FinalConstruction.
    static constexpr bool kProtectFinalConstruction = true;
    // Creates the policy-configuration object if there is none yet. Always S_OK: without
    // it the instance lives on and both methods answer E_UNEXPECTED.
    HRESULT FinalConstruction() noexcept;
    // Releases the policy-configuration object, if any.
    void FinalReleaseStep() noexcept;

    // Switches the endpoint's inbound noise reduction on (bEnable nonzero) or off.
    // E_POINTER for a null identifier, E_UNEXPECTED without a policy-configuration
    // object, otherwise the platform's write result.
    HRESULT STDMETHODCALLTYPE EnableInboundNR(LPWSTR pszEndpointId, VARIANT_BOOL bEnable) noexcept override;

    // *pbEnable becomes 1 (on) or 0 (off) with S_OK, and 0 on every failure after the
    // pointer check; E_UNEXPECTED without a policy-configuration object, otherwise
    // ReadInboundNR's result. A null identifier is passed on to the platform.
    HRESULT STDMETHODCALLTYPE IsInboundNREnabled(LPWSTR pszEndpointId,
                                                 VARIANT_BOOL* pbEnable) noexcept override;

protected:
    ComPtr<IEndpointPolicyConfig> m_pPolicyConfig;
};

}  // namespace rynapi
