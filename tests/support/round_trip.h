// One switch and read-back through each binding, as the server tests drive an instance.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "rynapi.h"

#include "common/unique_resource.h"
#include "support/variants.h"

namespace rynapi::test {

// Early: IRynAPI's methods. Late: Invoke of DISPIDs 1 and 2 through IDispatch (the object's
// own, or a proxy's). Each writes bOn and reads it back; false on any other answer.
inline bool EarlyBoundRoundTrip(IRynAPI* object, BSTR endpoint, bool bOn) {
    VARIANT_BOOL read = 0x5A5A;
    return object->EnableInboundNR(endpoint, bOn ? VARIANT_TRUE : VARIANT_FALSE) == S_OK &&
           object->IsInboundNREnabled(endpoint, &read) == S_OK && read == (bOn ? 1 : 0);
}

inline bool LateBoundRoundTrip(IDispatch* object, BSTR endpoint, bool bOn) {
    VARIANT enableArgs[] = {Bool(bOn ? VARIANT_TRUE : VARIANT_FALSE), Bstr(endpoint)};  // reversed
    DISPPARAMS enable{enableArgs, nullptr, 2, 0};
    VARIANT queryArgs[] = {Bstr(endpoint)};
    DISPPARAMS query{queryArgs, nullptr, 1, 0};
    UniqueVariant result;
    return object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &enable, nullptr, nullptr, nullptr) == S_OK &&
           object->Invoke(2, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &query, result.get(),
                          nullptr, nullptr) == S_OK &&
           V_VT(result.get()) == VT_BOOL && V_BOOL(result.get()) == (bOn ? 1 : 0);
}

}  // namespace rynapi::test
