// The object map: the table of creatable classes, and the lookup behind DllGetClassObject.
#pragma once

#include <windows.h>

#include "server/module.h"

namespace rynapi {

// The bounds of the library's entry array (end exclusive), for the object-map record.
// The classes of the library supply them.
ObjectMapEntry** ObjectMapEntriesBegin() noexcept;
ObjectMapEntry** ObjectMapEntriesEnd() noexcept;

// Hands out the class object of rclsid for riid, creating it once and caching it in its
// entry. *ppv is null on every failure after the pointer test:
//   E_POINTER (null ppv), E_INVALIDARG (null record), E_UNEXPECTED (record not
//   constructed), CLASS_E_CLASSNOTAVAILABLE (no entry, or no interface handed out),
//   the creator's result when the class object cannot be made, or the class object's
//   QueryInterface result (E_NOINTERFACE; the class object stays cached).
// The cached path takes no lock.
HRESULT GetClassObjectFromMap(CObjectMapModule* pRecord, REFCLSID rclsid, REFIID riid, void** ppv) noexcept;

}  // namespace rynapi
