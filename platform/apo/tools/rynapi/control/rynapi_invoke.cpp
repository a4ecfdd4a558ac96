// IRynAPI's late-bound methods: Invoke of DISPID 1 and 2 with the arguments converted here.
#include "control/rynapi_invoke.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include <oleauto.h>

#include "common/error_macros.h"
#include "common/hresult_text.h"

namespace rynapi {

namespace {

constexpr UINT kMaxParams = 2;

// The argument of each parameter, in parameter order, with its index in rgvarg.
struct Arguments {
    VARIANTARG* pArg[kMaxParams] = {};
    UINT uIndex[kMaxParams] = {};
};

HRESULT ArgumentError(HRESULT hr, UINT uIndex, UINT* puArgErr) noexcept {
    if (puArgErr != nullptr) *puArgErr = uIndex;
    return hr;
}

// Positional arguments lie at the end of rgvarg in reverse order; named ones at its start,
// each with its parameter's DISPID in rgdispidNamedArgs.
HRESULT MapArguments(const DISPPARAMS& params, UINT cParams, Arguments* pArgs, UINT* puArgErr) noexcept {
    if (params.cArgs != cParams) return DISP_E_BADPARAMCOUNT;
    if (params.cNamedArgs > params.cArgs) return E_INVALIDARG;
    if (params.cArgs != 0 && params.rgvarg == nullptr) return E_INVALIDARG;
    if (params.cNamedArgs != 0 && params.rgdispidNamedArgs == nullptr) return E_INVALIDARG;

    const UINT cPositional = params.cArgs - params.cNamedArgs;
    for (UINT p = 0; p < cPositional; ++p) {
        pArgs->uIndex[p] = params.cArgs - 1 - p;
        pArgs->pArg[p] = &params.rgvarg[pArgs->uIndex[p]];
    }
    for (UINT i = 0; i < params.cNamedArgs; ++i) {
        const DISPID named = params.rgdispidNamedArgs[i];
        if (named < 0 || static_cast<UINT>(named) >= cParams || pArgs->pArg[named] != nullptr)
            return ArgumentError(DISP_E_PARAMNOTFOUND, i, puArgErr);
        pArgs->pArg[named] = &params.rgvarg[i];
        pArgs->uIndex[named] = i;
    }
    return S_OK;
}

// A VT_VARIANT|VT_BYREF argument stands for the variant it points at.
const VARIANT* Dereferenced(const VARIANTARG* pArg) noexcept {
    return V_VT(pArg) == (VT_VARIANT | VT_BYREF) ? V_VARIANTREF(pArg) : pArg;
}

// Whether the cch characters at pch hold a NUL. The loop has no early exit, so that the
// compiler may test several characters at a time.
bool HoldsNul(const wchar_t* pch, UINT cch) noexcept {
    UINT cNul = 0;
    for (UINT i = 0; i < cch; ++i) cNul += pch[i] == L'\0' ? 1 : 0;
    return cNul != 0;
}

// The endpoint identifier that a BSTR holds. A BSTR carries its length, and one with a NUL
// before its end would reach the method cut at that NUL, naming another endpoint than
// the caller's: E_INVALIDARG. (The early-bound methods take a NUL-terminated string,
// which has no such case.) The test reads no further than the BSTR's own length.
HRESULT EndpointText(BSTR bstr, LPWSTR* ppszEndpointId) noexcept {
    if (bstr != nullptr && HoldsNul(bstr, SysStringLen(bstr))) return E_INVALIDARG;
    *ppszEndpointId = bstr;
    return S_OK;
}

HRESULT EndpointFrom(const VARIANTARG* pArg, bool bNullAllowed, LPWSTR* ppszEndpointId) noexcept {
    const VARIANT* pValue = Dereferenced(pArg);
    if (pValue == nullptr) return DISP_E_TYPEMISMATCH;
    switch (V_VT(pValue)) {
        case VT_BSTR:
            return EndpointText(V_BSTR(pValue), ppszEndpointId);
        case VT_BSTR | VT_BYREF:
            if (V_BSTRREF(pValue) == nullptr) return DISP_E_TYPEMISMATCH;
            return EndpointText(*V_BSTRREF(pValue), ppszEndpointId);
        case VT_EMPTY:
        case VT_NULL:
            if (!bNullAllowed) return DISP_E_TYPEMISMATCH;
            *ppszEndpointId = nullptr;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT FlagFrom(const VARIANTARG* pArg, VARIANT_BOOL* pbFlag) noexcept {
    const VARIANT* pValue = Dereferenced(pArg);
    if (pValue == nullptr) return DISP_E_TYPEMISMATCH;
    // The forms script hosts send, read without a conversion.
    if (V_VT(pValue) == VT_BOOL) {
        *pbFlag = V_BOOL(pValue);
        return S_OK;
    }
    if (V_VT(pValue) == (VT_BOOL | VT_BYREF) && V_BOOLREF(pValue) != nullptr) {
        *pbFlag = *V_BOOLREF(pValue);
        return S_OK;
    }
    VARIANT converted;
    VariantInit(&converted);
    // Whatever the conversion's failure, the argument's type does not match.
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(pValue), 0, VT_BOOL)))
        return DISP_E_TYPEMISMATCH;
    *pbFlag = V_BOOL(&converted);
    return S_OK;
}

// What a script reads as Err.Source.
constexpr wchar_t kExceptionSource[] = L"RynAPI";

// The words that Err.Description shows for hr.
BSTR DescriptionOf(HRESULT hr) noexcept {
    wchar_t szText[kHResultDescriptionChars];
    HResultDescription(hr, szText, kHResultDescriptionChars);
    return SysAllocString(szText);
}

// The strings are the caller's to free; one that cannot be allocated stays null, which
// the exception information allows.
HRESULT MethodFailed(HRESULT hr, EXCEPINFO* pExcepInfo) noexcept {
    if (pExcepInfo != nullptr) {
        std::memset(pExcepInfo, 0, sizeof *pExcepInfo);
        pExcepInfo->scode = hr;
        pExcepInfo->bstrSource = SysAllocString(kExceptionSource);
        pExcepInfo->bstrDescription = DescriptionOf(hr);
    }
    return DISP_E_EXCEPTION;
}

// The parameter types of a row: what each takes from its argument.
struct EndpointId {  // an LPWSTR, from a BSTR (EndpointFrom)
    using Type = LPWSTR;
    static HRESULT From(const VARIANTARG* pArg, Type* pValue) noexcept {
        return EndpointFrom(pArg, false, pValue);
    }
};
struct EndpointIdOrNull {  // the same, or null from VT_EMPTY and VT_NULL
    using Type = LPWSTR;
    static HRESULT From(const VARIANTARG* pArg, Type* pValue) noexcept {
        return EndpointFrom(pArg, true, pValue);
    }
};
struct Flag {  // a VARIANT_BOOL (FlagFrom)
    using Type = VARIANT_BOOL;
    static HRESULT From(const VARIANTARG* pArg, Type* pValue) noexcept { return FlagFrom(pArg, pValue); }
};

// Converts the arguments for Params, in parameter order (one that does not convert also
// names its index in *puArgErr), and calls the early-bound method with them. A method
// with one more parameter, a VARIANT_BOOL*, is an [out, retval] one: its value comes back
// as VT_BOOL in *pVarResult. A failing method becomes DISP_E_EXCEPTION; a success is S_OK,
// whatever its code.
template <auto EarlyBound, class... Params, size_t... I>
HRESULT CallConverted(IRynAPI* pThis, const DISPPARAMS& params, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr, std::index_sequence<I...>) noexcept {
    static_assert(sizeof...(Params) <= kMaxParams);
    Arguments args;
    RETURN_IF_FAILED(MapArguments(params, sizeof...(Params), &args, puArgErr));
    std::tuple<typename Params::Type...> values{};
    HRESULT hr = S_OK;
    size_t nFailed = 0;
    const bool bConverted =
        (... && (SUCCEEDED(hr = Params::From(args.pArg[I], &std::get<I>(values))) || (nFailed = I, false)));
    if (!bConverted) return ArgumentError(hr, args.uIndex[nFailed], puArgErr);
    if constexpr (std::is_invocable_v<decltype(EarlyBound), IRynAPI*, typename Params::Type...,
                                      VARIANT_BOOL*>) {
        VARIANT_BOOL bResult = VARIANT_FALSE;
        hr = (pThis->*EarlyBound)(std::get<I>(values)..., &bResult);
        if (FAILED(hr)) return MethodFailed(hr, pExcepInfo);
        if (pVarResult != nullptr) {
            V_VT(pVarResult) = VT_BOOL;
            V_BOOL(pVarResult) = bResult;
        }
    } else {
        hr = (pThis->*EarlyBound)(std::get<I>(values)...);
        if (FAILED(hr)) return MethodFailed(hr, pExcepInfo);
    }
    return S_OK;
}

using MethodCall = HRESULT (*)(IRynAPI* pThis, const DISPPARAMS& params, VARIANT* pVarResult,
                               EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept;

// The call of a row: the early-bound method and its parameters' types.
template <auto EarlyBound, class... Params>
HRESULT Call(IRynAPI* pThis, const DISPPARAMS& params, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
             UINT* puArgErr) noexcept {
    return CallConverted<EarlyBound, Params...>(pThis, params, pVarResult, pExcepInfo, puArgErr,
                                                std::index_sequence_for<Params...>());
}

// A method taken here: how it is called late-bound, and the early-bound call it becomes.
struct Method {
    DISPID dispid;
    WORD wFlags;  // the Invoke flags that reach it: any one of them
    MethodCall pfnCall;
};

// One row a method. DISPID 2 also answers a property get, which script hosts send with
// the method flag when they use its value.
constexpr Method kMethods[] = {
    {DISPID_EnableInboundNR, DISPATCH_METHOD, &Call<&IRynAPI::EnableInboundNR, EndpointId, Flag>},
    {DISPID_IsInboundNREnabled, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
     &Call<&IRynAPI::IsInboundNREnabled, EndpointIdOrNull>},
};

// The row that takes dispIdMember called with wFlags, or null. A property put is never
// one of them.
const Method* MethodFor(DISPID dispIdMember, WORD wFlags) noexcept {
    if ((wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) return nullptr;
    for (const Method& method : kMethods) {
        if (method.dispid == dispIdMember) return (method.wFlags & wFlags) != 0 ? &method : nullptr;
    }
    return nullptr;
}

}  // namespace

bool InvokeRynAPIMethod(IDispatch* pThis, DISPID dispIdMember, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr, HRESULT* phr) noexcept {
    const Method* pMethod = MethodFor(dispIdMember, wFlags);
    if (pMethod == nullptr) return false;

    // VariantInit's whole work, without a call into the platform on every Invoke.
    if (pVarResult != nullptr) V_VT(pVarResult) = VT_EMPTY;
    if (pDispParams == nullptr) {
        *phr = E_INVALIDARG;
        return true;
    }
    // The instance's own interface pointer: the call stays with the object it arrived at.
    *phr = pMethod->pfnCall(static_cast<IRynAPI*>(pThis), *pDispParams, pVarResult, pExcepInfo, puArgErr);
    return true;
}

}  // namespace rynapi
