// IEndpointPolicyConfig: the platform's endpoint policy-configuration object, through
// which the effects properties of an audio endpoint are read and written.
//
// Only ReadEndpointProperty (virtual-table slot 10) and WriteEndpointProperty (slot 11)
// are ever called. The slots between IUnknown and them belong to methods this system
// never calls; they are declared only so that the two methods sit where the platform
// has them.
#pragma once

#include <windows.h>
#include <propidl.h>
#include <propsys.h>
#include <unknwn.h>

namespace rynapi {

// {294935CE-F637-4E7C-A41B-AB255460B862}
inline constexpr CLSID CLSID_EndpointPolicyConfig = {
    0x294935CE, 0xF637, 0x4E7C, {0xA4, 0x1B, 0xAB, 0x25, 0x54, 0x60, 0xB8, 0x62}};

// Store selectors of the two property methods.
inline constexpr int kDevicePropertyStore = 0;
inline constexpr int kEffectsPropertyStore = 1;

struct IEndpointPolicyConfig : public IUnknown {
    // Slots 3 to 9: not used by this system.
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;

    // Slot 10. Fills *pValue, which the caller has set to VT_EMPTY, with the value stored
    // under *pKey in the store that nStore selects; the caller releases it with
    // PropVariantClear. The value is usable only when the result is S_OK.
    virtual HRESULT STDMETHODCALLTYPE ReadEndpointProperty(LPCWSTR pszEndpointId, int nStore,
                                                           const PROPERTYKEY* pKey, PROPVARIANT* pValue) = 0;

    // Slot 11. Stores a copy of *pValue under *pKey; the caller keeps and releases *pValue.
    virtual HRESULT STDMETHODCALLTYPE WriteEndpointProperty(LPCWSTR pszEndpointId, int nStore,
                                                            const PROPERTYKEY* pKey,
                                                            const PROPVARIANT* pValue) = 0;
};

}  // namespace rynapi

// {568B9108-44BF-40B4-9006-86AFE5B5A620}, what __uuidof and typed queries take.
__CRT_UUID_DECL(rynapi::IEndpointPolicyConfig, 0x568B9108, 0x44BF, 0x40B4, 0x90, 0x06, 0x86, 0xAF, 0xE5, 0xB5,
                0xA6, 0x20)

namespace rynapi {

inline constexpr IID IID_IEndpointPolicyConfig = __uuidof(IEndpointPolicyConfig);

}  // namespace rynapi
