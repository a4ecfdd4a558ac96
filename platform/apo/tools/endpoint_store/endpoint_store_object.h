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
    // Creates an object and queries it for riid: S_OK; E_POINTER; E_OUTOFMEMORY;
    // E_NOINTERFACE. *ppv is null on failure.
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
    // copy of the stored value, in task-allocator memory that PropVariantClear releases.
    // S_OK, with VT_EMPTY for a property never written; E_POINTER for a null argument;
    // E_INVALIDARG for an identifier that cannot name an endpoint or a selector other than
    // 0 and 1; HRESULT_FROM_WIN32(ERROR_NOT_FOUND) for an identifier that was never added
    // and that the platform's enumerator does not resolve; HRESULT_FROM_WIN32(
    // ERROR_NOT_SUPPORTED) for the device store of a platform endpoint;
    // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a stored value that does not decode; the
    // endpoint's forced read answer, when one is set, in place of the read (endpoints
    // added by hand only).
    STDMETHODIMP ReadEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                      PROPVARIANT* pValue) noexcept override;

    // Stores a copy of *pValue, made before the call returns; the caller keeps *pValue.
    // The codes of ReadEndpointProperty, and DISP_E_BADVARTYPE for a type the store does
    // not keep; the endpoint's forced write answer, when one is set, in place of the write
    // (nothing is stored).
    STDMETHODIMP WriteEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                       const PROPVARIANT* pValue) noexcept override;

private:
    CEndpointStore() noexcept;
    ~CEndpointStore();

    LONG m_cRef = 1;
};

// The class object of CLSID_EndpointPolicyConfig: S_OK; E_POINTER;
// CLASS_E_CLASSNOTAVAILABLE for any other class; E_NOINTERFACE. *ppv is null on failure.
HRESULT GetEndpointStoreClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept;

}  // namespace rynapi::store
