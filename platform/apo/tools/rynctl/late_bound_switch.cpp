// IRynAPI called by name through IDispatch, as a script host does: GetIDsOfNames for
// each method, then Invoke with the identifier as a VT_BSTR argument. Only the class
// identifier comes from rynapi.h; the interface is never used directly.
#include "inbound_nr_switch.h"

#include <new>
#include <utility>

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "rynapi.h"

namespace rynctl {
namespace {

using rynapi::UniqueBstr;
using rynapi::UniqueVariant;

HRESULT GetDispatchId(IDispatch* dispatch, const wchar_t* name, DISPID* pId) noexcept {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, pId);
}

class LateBoundSwitch final : public InboundNRSwitch {
public:
    LateBoundSwitch(rynapi::ComPtr<IDispatch> dispatch, DISPID enableId, DISPID isEnabledId) noexcept
        : m_dispatch(std::move(dispatch)), m_enableId(enableId), m_isEnabledId(isEnabledId) {}

    HRESULT Enable(const std::wstring& endpointId, bool on) noexcept override {
        UniqueBstr id(SysAllocStringLen(endpointId.data(), static_cast<UINT>(endpointId.size())));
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
        UniqueBstr id(SysAllocStringLen(endpointId.data(), static_cast<UINT>(endpointId.size())));
        if (!id) return E_OUTOFMEMORY;
        VARIANTARG arg;
        arg.vt = VT_BSTR;
        arg.bstrVal = id.get();
        UniqueVariant result;
        const HRESULT hr = Invoke(m_isEnabledId, &arg, 1, result.get());
        // Passed on unchanged: a failure, or a success other than S_OK, which carries no state.
        if (hr != S_OK) return hr;
        // The retval arrives as a VT_BOOL; anything else that converts to one is taken too.
        RETURN_IF_FAILED(VariantChangeType(result.get(), result.get(), 0, VT_BOOL));
        *pOn = result.get()->boolVal != VARIANT_FALSE;
        return S_OK;
    }

private:
    HRESULT Invoke(DISPID id, VARIANTARG* args, UINT count, VARIANT* pResult) noexcept {
        DISPPARAMS params = {args, nullptr, count, 0};
        EXCEPINFO exception = {};
        UINT argError = 0;
        const HRESULT hr = m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                              pResult, &exception, &argError);
        // Only an exception fills the EXCEPINFO; a deferred fill-in completes it first.
        if (hr == DISP_E_EXCEPTION && exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        // The exception's strings are the caller's.
        const UniqueBstr source(exception.bstrSource);
        const UniqueBstr description(exception.bstrDescription);
        const UniqueBstr helpFile(exception.bstrHelpFile);
        if (hr != DISP_E_EXCEPTION) return hr;
        // The HRESULT that the method itself returned, which Invoke reports as an exception.
        return FAILED(exception.scode) ? exception.scode : DISP_E_EXCEPTION;
    }

    rynapi::ComPtr<IDispatch> m_dispatch;
    DISPID m_enableId;
    DISPID m_isEnabledId;
};

}  // namespace

HRESULT CreateLateBoundSwitch(std::unique_ptr<InboundNRSwitch>* pSwitch) noexcept {
    pSwitch->reset();
    rynapi::ComPtr<IDispatch> dispatch;
    RETURN_IF_FAILED(
        CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dispatch.put())));
    DISPID enableId = DISPID_UNKNOWN;
    DISPID isEnabledId = DISPID_UNKNOWN;
    RETURN_IF_FAILED(GetDispatchId(dispatch.get(), L"EnableInboundNR", &enableId));
    RETURN_IF_FAILED(GetDispatchId(dispatch.get(), L"IsInboundNREnabled", &isEnabledId));
    pSwitch->reset(new (std::nothrow) LateBoundSwitch(std::move(dispatch), enableId, isEnabledId));
    return *pSwitch ? S_OK : E_OUTOFMEMORY;
}

}  // namespace rynctl
