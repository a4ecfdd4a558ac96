// IDispatchImpl: the IDispatch half of a dual interface, answered from the type library.
//
// NOT BUILT YET: the four methods answer E_NOTIMPL.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace rynapi {

class CComTypeInfoHolder;

template <class T, const IID* piid, const GUID* plibid, WORD wMajor, WORD wMinor,
          class tihclass = CComTypeInfoHolder>
class IDispatchImpl : public T {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* /*pctinfo*/) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/,
                                          ITypeInfo** /*ppTInfo*/) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID /*riid*/, LPOLESTR* /*rgszNames*/, UINT /*cNames*/,
                                            LCID /*lcid*/, DISPID* /*rgDispId*/) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID /*dispIdMember*/, REFIID /*riid*/, LCID /*lcid*/,
                                     WORD /*wFlags*/, DISPPARAMS* /*pDispParams*/,
                                     VARIANT* /*pVarResult*/, EXCEPINFO* /*pExcepInfo*/,
                                     UINT* /*puArgErr*/) noexcept override {
        return E_NOTIMPL;
    }
};

}  // namespace rynapi
