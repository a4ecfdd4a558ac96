// CComCoClass: ties a class to its class identifier.
#pragma once

#include <windows.h>

namespace rynapi {

template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    static const CLSID& GetObjectCLSID() noexcept { return *pclsid; }
};

}  // namespace rynapi
