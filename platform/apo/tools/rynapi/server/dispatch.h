// CTypeLibDispatch: the IDispatch half of a dual interface T, answered from its registered
// type library through the one CTypeInfoHolder of the interface.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "server/type_info_holder.h"

namespace rynapi {

// Which of an interface's calls Invoke carries out itself, before the type information:
// none, unless the interface's own code specialises this with a DirectInvokeFunction
// (declared before the class that implements the interface).
template <class T>
struct DirectMethodCalls {
    static constexpr DirectInvokeFunction Invoke = nullptr;
};

template <class T, const IID* piid, const GUID* plibid, WORD wMajor, WORD wMinor,
          class Holder = CTypeInfoHolder>
class CTypeLibDispatch : public T {
public:
    // E_POINTER for a null pctinfo; otherwise 1.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) noexcept override {
        if (pctinfo == nullptr) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) noexcept override {
        return s_typeInfoHolder.GetTypeInfo(iTInfo, lcid, ppTInfo);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                            DISPID* rgDispId) noexcept override {
        return s_typeInfoHolder.GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    }
    // The call is made on this interface pointer, so it reaches the instance it arrived
    // at, plain or contained in an aggregate.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                     UINT* puArgErr) noexcept override {
        return s_typeInfoHolder.Invoke(static_cast<IDispatch*>(this), dispIdMember, riid, lcid, wFlags,
                                       pDispParams, pVarResult, pExcepInfo, puArgErr,
                                       DirectMethodCalls<T>::Invoke);
    }

    // Shared by every instance of every class that implements T this way.
    static Holder s_typeInfoHolder;
};

template <class T, const IID* piid, const GUID* plibid, WORD wMajor, WORD wMinor, class Holder>
Holder CTypeLibDispatch<T, piid, plibid, wMajor, wMinor, Holder>::s_typeInfoHolder{piid, plibid, wMajor,
                                                                                   wMinor};

}  // namespace rynapi
