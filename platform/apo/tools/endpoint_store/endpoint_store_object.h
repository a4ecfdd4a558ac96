// The endpoint store object: IEndpointPolicyConfig over the registry layout of
// endpoint_registry.h for endpoints added by hand, and of platform_endpoints.h for the
// platform's own endpoints, which it looks for when an identifier was not added. It holds no state but its
// reference count, so one object may be called from any thread of any apartment (threading model "Both").
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "control/policy_config.h"

namespace rynapi::store {

// Counts the objects alive, the references to the class object and LockServer locks;
// the module may unload while it is 0.
void LockModule() noexcept;
void UnlockModule() noexcept;
LONG ModuleLockCount() noexcept;

class CEndpointStore final : public IEndpointPolicyConfig {
public:
    // Creates an object and queries it for riid; *ppv is null on failure.
    static HRESULT Create(REFIID riid, void** ppv) noexcept;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;

    // Slots 3 to 9 answer E_NOTIMPL.
    STDMETHODIMP Unused3() noexcept override;
    STDMETHODIMP Unused4() noexcept override;
    STDMETHODIMP Unused5() noexcept override;
    STDMETHODIMP Unused6() noexcept override;
    STDMETHODIMP Unused7() noexcept override;
    STDMETHODIMP Unused8() noexcept override;
    STDMETHODIMP Unused9() noexcept override;

    // Fills *pValue (set to VT_EMPTY first, and VT_EMPTY on every answer but S_OK) with a
    // copy of the stored value, in task-allocator memory that PropVariantClear releases;
    // VT_EMPTY with S_OK for a property never written. The failures are the README's table;
    // a forced read answer of an endpoint added by hand replaces the read.
    STDMETHODIMP ReadEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                      PROPVARIANT* pValue) noexcept override;

    // Stores a copy of *pValue, made before the call returns; the caller keeps *pValue.
    // The failures are the README's table; a forced write answer replaces the write.
    STDMETHODIMP WriteEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                       const PROPVARIANT* pValue) noexcept override;

private:
    CEndpointStore() noexcept;
    ~CEndpointStore();

    LONG m_cRef = 1;
};

// The class object of CLSID_EndpointPolicyConfig (CLASS_E_CLASSNOTAVAILABLE for any other
// class); *ppv is null on failure.
HRESULT GetEndpointStoreClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept;

}  // namespace rynapi::store
