// IRynAPI called by name through IDispatch, as a script host does: GetIDsOfNames for
// each method, then Invoke with the identifier as a VT_BSTR argument. Only the class
// identifier comes from rynapi.h; the interface is never used directly.
#include "inbound_nr_switch.h"

#include <new>
#include <utility>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "rynapi.h"

namespace rynctl {
namespace {

// Owns a VARIANT: VariantInit on construction, VariantClear on destruction.
class UniqueVariant {
public:
    UniqueVariant() noexcept { VariantInit(&m_value); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant() { VariantClear(&m_value); }
    VARIANT* get() noexcept { return &m_value; }

private:
    VARIANT m_value;
};

// Owns the strings that Invoke may hand out in an EXCEPINFO.
struct ExceptionInfo {
    EXCEPINFO info = {};
    ExceptionInfo() = default;
    ExceptionInfo(const ExceptionInfo&) = delete;
    ExceptionInfo& operator=(const ExceptionInfo&) = delete;
    ~ExceptionInfo() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }

    // The HRESULT that the method itself returned, when Invoke reports it as an exception.
    HRESULT MethodResult() noexcept {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        return FAILED(info.scode) ? info.scode : DISP_E_EXCEPTION;
    }
};

HRESULT GetDispatchId(IDispatch* dispatch, const wchar_t* name, DISPID* pId) noexcept {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, pId);
}

class LateBoundSwitch final : public InboundNRSwitch {
public:
    LateBoundSwitch(rynapi::ComPtr<IDispatch> dispatch, DISPID enableId, DISPID isEnabledId) noexcept
        : m_dispatch(std::move(dispatch)), m_enableId(enableId), m_isEnabledId(isEnabledId) {}

    HRESULT Enable(const std::wstring& endpointId, bool on) noexcept override {
        rynapi::UniqueBstr id(SysAllocStringLen(endpointId.data(), static_cast<UINT>(endpointId.size())));
        if (!id) return E_OUTOFMEMORY;
        // Arguments go in reverse order: the last parameter first.
        VARIANTARG args[2];
        args[0].vt = VT_BOOL;
        args[0].boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
        args[1].vt = VT_BSTR;
        args[1].bstrVal = id.get();
        UniqueVariant result;
        return Invoke(m_enableId, args, 2, result.get());
    }

    HRESULT IsEnabled(const std::wstring& endpointId, bool* pOn) noexcept override {
        *pOn = false;
        rynapi::UniqueBstr id(SysAllocStringLen(endpointId.data(), static_cast<UINT>(endpointId.size())));
        if (!id) return E_OUTOFMEMORY;
        VARIANTARG arg;
        arg.vt = VT_BSTR;
        arg.bstrVal = id.get();
        UniqueVariant result;
        const HRESULT hr = Invoke(m_isEnabledId, &arg, 1, result.get());
        if (hr != S_OK) return hr;
        // The retval arrives as a VT_BOOL; anything else that converts to one is taken too.
        const HRESULT converted = VariantChangeType(result.get(), result.get(), 0, VT_BOOL);
        if (FAILED(converted)) return converted;
        *pOn = result.get()->boolVal != VARIANT_FALSE;
        return S_OK;
    }

private:
    HRESULT Invoke(DISPID id, VARIANTARG* args, UINT count, VARIANT* pResult) noexcept {
        DISPPARAMS params = {args, nullptr, count, 0};
        ExceptionInfo exception;
        UINT argError = 0;
        const HRESULT hr = m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                              pResult, &exception.info, &argError);
        return hr == DISP_E_EXCEPTION ? exception.MethodResult() : hr;
    }

    rynapi::ComPtr<IDispatch> m_dispatch;
    DISPID m_enableId;
    DISPID m_isEnabledId;
};

}  // namespace

HRESULT CreateLateBoundSwitch(std::unique_ptr<InboundNRSwitch>* pSwitch) noexcept {
    pSwitch->reset();
    rynapi::ComPtr<IDispatch> dispatch;
    HRESULT hr =
        CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dispatch.put_void());
    if (FAILED(hr)) return hr;
    DISPID enableId = DISPID_UNKNOWN;
    DISPID isEnabledId = DISPID_UNKNOWN;
    hr = GetDispatchId(dispatch.get(), L"EnableInboundNR", &enableId);
    if (FAILED(hr)) return hr;
    hr = GetDispatchId(dispatch.get(), L"IsInboundNREnabled", &isEnabledId);
    if (FAILED(hr)) return hr;
    pSwitch->reset(new (std::nothrow) LateBoundSwitch(std::move(dispatch), enableId, isEnabledId));
    return *pSwitch ? S_OK : E_OUTOFMEMORY;
}

}  // namespace rynctl
