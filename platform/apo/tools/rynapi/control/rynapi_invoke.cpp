// IRynAPI's late-bound methods: Invoke of DISPID 1 and 2 with the arguments converted here.
#include "control/rynapi_invoke.h"

#include <cstring>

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

// Whether the cch characters at pch hold a NUL. Four characters are tested at a time: in
// a 64-bit word, (w - 0x0001...) & ~w & 0x8000... is non-zero exactly when one of its four
// 16-bit characters is zero. An identifier of some fifty characters takes a dozen steps.
bool HoldsNul(const wchar_t* pch, UINT cch) noexcept {
    constexpr unsigned long long kOnes = 0x0001000100010001ull;
    constexpr unsigned long long kHighs = 0x8000800080008000ull;
    UINT i = 0;
    for (; i + 4 <= cch; i += 4) {
        unsigned long long word;
        std::memcpy(&word, pch + i, sizeof word);
        if (((word - kOnes) & ~word & kHighs) != 0) return true;
    }
    for (; i < cch; ++i) {
        if (pch[i] == L'\0') return true;
    }
    return false;
}

// The endpoint identifier that a BSTR holds. A BSTR carries its length, and one with a NUL
// before its end would reach the method cut at that NUL, naming another endpoint than
// the caller's: E_INVALIDARG. (The early-bound methods take a NUL-terminated string,
// which has no such case.) The test reads no further than the BSTR's own length and runs
// in the library: late binding stays as fast as the early-bound call (lstrlenW would add
// an exception frame of the platform's to every call).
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

HRESULT CallEnableInboundNR(IRynAPI* pThis, const DISPPARAMS& params, EXCEPINFO* pExcepInfo,
                            UINT* puArgErr) noexcept {
    Arguments args;
    RETURN_IF_FAILED(MapArguments(params, 2, &args, puArgErr));
    // An argument that does not convert also names its index in *puArgErr.
    LPWSTR pszEndpointId = nullptr;
    HRESULT hr = EndpointFrom(args.pArg[0], false, &pszEndpointId);
    if (FAILED(hr)) return ArgumentError(hr, args.uIndex[0], puArgErr);
    VARIANT_BOOL bEnable = VARIANT_FALSE;
    hr = FlagFrom(args.pArg[1], &bEnable);
    if (FAILED(hr)) return ArgumentError(hr, args.uIndex[1], puArgErr);

    // A failing method becomes DISP_E_EXCEPTION; a success is S_OK, whatever its code.
    hr = pThis->EnableInboundNR(pszEndpointId, bEnable);
    return FAILED(hr) ? MethodFailed(hr, pExcepInfo) : S_OK;
}

HRESULT CallIsInboundNREnabled(IRynAPI* pThis, const DISPPARAMS& params, VARIANT* pVarResult,
                               EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept {
    Arguments args;
    RETURN_IF_FAILED(MapArguments(params, 1, &args, puArgErr));
    // An argument that does not convert also names its index in *puArgErr.
    LPWSTR pszEndpointId = nullptr;
    HRESULT hr = EndpointFrom(args.pArg[0], true, &pszEndpointId);
    if (FAILED(hr)) return ArgumentError(hr, args.uIndex[0], puArgErr);

    VARIANT_BOOL bEnable = VARIANT_FALSE;
    hr = pThis->IsInboundNREnabled(pszEndpointId, &bEnable);
    // A failing method becomes DISP_E_EXCEPTION.
    if (FAILED(hr)) return MethodFailed(hr, pExcepInfo);
    if (pVarResult != nullptr) {
        V_VT(pVarResult) = VT_BOOL;
        V_BOOL(pVarResult) = bEnable;
    }
    return S_OK;
}

}  // namespace

bool InvokeRynAPIMethod(IDispatch* pThis, DISPID dispIdMember, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr, HRESULT* phr) noexcept {
    if ((wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) return false;
    const bool bAsMethod = (wFlags & DISPATCH_METHOD) != 0;
    const bool bAsGet = (wFlags & DISPATCH_PROPERTYGET) != 0;
    if (!(dispIdMember == DISPID_EnableInboundNR && bAsMethod) &&
        !(dispIdMember == DISPID_IsInboundNREnabled && (bAsMethod || bAsGet)))
        return false;

    // VariantInit's whole work, without a call into the platform on every Invoke.
    if (pVarResult != nullptr) V_VT(pVarResult) = VT_EMPTY;
    if (pDispParams == nullptr) {
        *phr = E_INVALIDARG;
        return true;
    }
    // The instance's own interface pointer: the call stays with the object it arrived at.
    IRynAPI* pRynAPI = static_cast<IRynAPI*>(pThis);
    *phr = dispIdMember == DISPID_EnableInboundNR
               ? CallEnableInboundNR(pRynAPI, *pDispParams, pExcepInfo, puArgErr)
               : CallIsInboundNREnabled(pRynAPI, *pDispParams, pVarResult, pExcepInfo, puArgErr);
    return true;
}

}  // namespace rynapi
