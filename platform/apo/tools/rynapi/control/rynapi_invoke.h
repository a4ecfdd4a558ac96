// Late binding of IRynAPI's methods.
//
// The platform's ITypeInfo::Invoke refuses to call a method with an LPWSTR parameter
// (Wine answers DISP_E_BADVARTYPE), and both methods of IRynAPI take the endpoint
// identifier as one. So Invoke of DISPID 1 and 2 as methods (DISPID 2 also as a property
// get, which script hosts send together with the method flag) is carried out here, on
// the interface pointer on which the call arrived, as the platform's dispatch would do
// it for an automation method; every other call still goes to the type information.
// rynapi_invoke.cpp holds one row a method: its DISPID, the Invoke flags it answers, and
// the early-bound method with its parameters' types (an [out, retval] VARIANT_BOOL is
// seen from the method's own signature); a new method is a new row.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "rynapi.h"

#include "server/dispatch.h"

namespace rynapi {

inline constexpr DISPID DISPID_EnableInboundNR = 1;
inline constexpr DISPID DISPID_IsInboundNREnabled = 2;

// A DirectInvokeFunction for IRynAPI (pThis is an IRynAPI). Takes the calls of the
// table's rows and answers them:
//   the endpoint (parameter 0) from a VT_BSTR by value or by reference, or a
//   VT_VARIANT|VT_BYREF holding one; VT_EMPTY and VT_NULL give a null identifier, for
//   IsInboundNREnabled only. The string is passed on as it is, not copied.
//   the flag (parameter 1) from anything VariantChangeType turns into VT_BOOL.
//   named arguments by parameter DISPID; DISP_E_PARAMNOTFOUND (*puArgErr set) for an
//   unknown or repeated one; DISP_E_BADPARAMCOUNT for a wrong number of arguments;
//   DISP_E_TYPEMISMATCH (*puArgErr set) for an argument that does not convert;
//   E_INVALIDARG for DISPPARAMS without the arrays their counts promise.
//   IsInboundNREnabled's VT_BOOL (1 or 0, as the method wrote it) in *pVarResult when
//   asked for; a failing method gives DISP_E_EXCEPTION and fills *pExcepInfo (which may
//   be null): its HRESULT in scode, bstrSource "RynAPI", bstrDescription the platform's
//   text for the HRESULT (its symbolic name where the platform has none, as Wine for
//   E_UNEXPECTED), every other field 0. The two strings are the caller's to free.
bool InvokeRynAPIMethod(IDispatch* pThis, DISPID dispIdMember, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr, HRESULT* phr) noexcept;

// IRynAPI's Invoke takes its two methods here (see CTypeLibDispatch).
template <>
struct DirectMethodCalls<IRynAPI> {
    static constexpr DirectInvokeFunction Invoke = &InvokeRynAPIMethod;
};

}  // namespace rynapi
