// VARIANT arguments as late-bound callers pass them. None of them owns what it points to.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace rynapi::test {

inline VARIANT OfType(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = vt;
    return v;
}

inline VARIANT Bool(VARIANT_BOOL value) {
    VARIANT v = OfType(VT_BOOL);
    V_BOOL(&v) = value;
    return v;
}

inline VARIANT Int(LONG value) {
    VARIANT v = OfType(VT_I4);
    V_I4(&v) = value;
    return v;
}

// The BSTR stays the caller's.
inline VARIANT Bstr(BSTR value) {
    VARIANT v = OfType(VT_BSTR);
    V_BSTR(&v) = value;
    return v;
}

// A variable passed by reference, as a script host passes one: VT_VARIANT|VT_BYREF.
inline VARIANT Ref(VARIANT* target) {
    VARIANT v = OfType(VT_VARIANT | VT_BYREF);
    V_VARIANTREF(&v) = target;
    return v;
}

}  // namespace rynapi::test
