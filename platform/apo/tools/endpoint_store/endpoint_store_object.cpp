// The endpoint store object: IEndpointPolicyConfig over the store's two layouts.
#include "endpoint_store_object.h"

#include <new>

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "endpoint_registry.h"
#include "platform_endpoints.h"

namespace rynapi::store {
namespace {

LONG g_cModuleLocks = 0;

// Argument checks shared by both methods, after their pointer checks.
HRESULT CheckTarget(LPCWSTR pszEndpointId, int nStore) noexcept {
    RETURN_IF_FAILED(ValidateEndpointId(pszEndpointId));
    LPCWSTR pszStoreKey = nullptr;
    return StoreKeyName(nStore, &pszStoreKey);
}

// An endpoint that was not added by hand may be one of the platform's.
HRESULT ReadPlatformEndpoint(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key,
                             PROPVARIANT* pValue) noexcept {
    PlatformEndpoint endpoint;
    RETURN_IF_FAILED(FindPlatformEndpoint(pszEndpointId, &endpoint));
    return ReadPlatformProperty(endpoint, nStore, key, pValue);
}

HRESULT WritePlatformEndpoint(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY& key,
                              const PROPVARIANT* pValue) noexcept {
    PlatformEndpoint endpoint;
    RETURN_IF_FAILED(FindPlatformEndpoint(pszEndpointId, &endpoint));
    return WritePlatformProperty(endpoint, nStore, key, pValue);
}

// The class object is static: its references only keep the module loaded.
class CEndpointStoreFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override {
        LockModule();
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() noexcept override {
        UnlockModule();
        return 1;
    }
    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) noexcept override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (pOuter != nullptr) return CLASS_E_NOAGGREGATION;
        return CEndpointStore::Create(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL fLock) noexcept override {
        if (fLock) LockModule();
        else UnlockModule();
        return S_OK;
    }
};

CEndpointStoreFactory g_factory;

}  // namespace

void LockModule() noexcept { InterlockedIncrement(&g_cModuleLocks); }
void UnlockModule() noexcept { InterlockedDecrement(&g_cModuleLocks); }
LONG ModuleLockCount() noexcept { return InterlockedCompareExchange(&g_cModuleLocks, 0, 0); }

CEndpointStore::CEndpointStore() noexcept { LockModule(); }
CEndpointStore::~CEndpointStore() { UnlockModule(); }

HRESULT CEndpointStore::Create(REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The creation reference goes when the owner does, whatever the query answers.
    const ComPtr<CEndpointStore> store(new (std::nothrow) CEndpointStore());
    if (!store) return E_OUTOFMEMORY;
    return store->QueryInterface(riid, ppv);
}

STDMETHODIMP CEndpointStore::QueryInterface(REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IEndpointPolicyConfig) return E_NOINTERFACE;
    *ppv = static_cast<IEndpointPolicyConfig*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CEndpointStore::AddRef() noexcept {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEndpointStore::Release() noexcept {
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CEndpointStore::Unused3() noexcept { return E_NOTIMPL; }
STDMETHODIMP CEndpointStore::Unused4() noexcept { return E_NOTIMPL; }
STDMETHODIMP CEndpointStore::Unused5() noexcept { return E_NOTIMPL; }
STDMETHODIMP CEndpointStore::Unused6() noexcept { return E_NOTIMPL; }
STDMETHODIMP CEndpointStore::Unused7() noexcept { return E_NOTIMPL; }
STDMETHODIMP CEndpointStore::Unused8() noexcept { return E_NOTIMPL; }
STDMETHODIMP CEndpointStore::Unused9() noexcept { return E_NOTIMPL; }

STDMETHODIMP CEndpointStore::ReadEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                                  PROPVARIANT* pValue) noexcept {
    if (pValue == nullptr) return E_POINTER;
    PropVariantInit(pValue);
    if (pszEndpointId == nullptr || pKey == nullptr) return E_POINTER;
    RETURN_IF_FAILED(CheckTarget(pszEndpointId, nStore));

    HRESULT hrForced = S_OK;
    const HRESULT hr = GetForcedAnswer(pszEndpointId, StoreOperation::Read, &hrForced);
    if (hr == kEndpointNotFound) return ReadPlatformEndpoint(pszEndpointId, nStore, *pKey, pValue);
    RETURN_IF_FAILED(hr);
    if (hr == S_OK) return hrForced;
    return ReadProperty(pszEndpointId, nStore, *pKey, pValue);
}

STDMETHODIMP CEndpointStore::WriteEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                                   const PROPVARIANT* pValue) noexcept {
    if (pszEndpointId == nullptr || pKey == nullptr || pValue == nullptr) return E_POINTER;
    RETURN_IF_FAILED(CheckTarget(pszEndpointId, nStore));

    HRESULT hrForced = S_OK;
    const HRESULT hr = GetForcedAnswer(pszEndpointId, StoreOperation::Write, &hrForced);
    if (hr == kEndpointNotFound) return WritePlatformEndpoint(pszEndpointId, nStore, *pKey, pValue);
    RETURN_IF_FAILED(hr);
    if (hr == S_OK) return hrForced;
    // The value is serialized into a buffer of our own before the registry write, so the
    // caller may release it as soon as this returns.
    return WriteProperty(pszEndpointId, nStore, *pKey, pValue);
}

HRESULT GetEndpointStoreClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_EndpointPolicyConfig) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

}  // namespace rynapi::store
