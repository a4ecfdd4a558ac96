// A module built from the library exactly as rynapi.dll is, with a few more exports that
// let tests look at its module records, and with a platform lock initialisation that can
// be made to fail (scripted_lock_failure.h).
#include <windows.h>

#include "../scripted_lock_failure.h"
#include "server/module.h"

using rynapi::CurrentModule;
using rynapi::ObjectMapRecord;

extern "C" {

LONG WINAPI ProbeGetLockCount() { return CurrentModule->GetLockCount(); }

// Adds a term function to the module; it runs when the module is unloaded.
HRESULT WINAPI ProbeAddTermFunction(rynapi::TermFunction pFunction, DWORD_PTR dwArgument) {
    return rynapi::AddTermFunction(CurrentModule, pFunction, dwArgument);
}

// Whether the object map's entry still holds its class object.
BOOL WINAPI ProbeIsClassObjectCached() {
    return (*ObjectMapRecord.ObjectMapBegin)->CachedClassObject.load() != nullptr;
}

void WINAPI ProbeFailLock(int nCall, DWORD dwLastError) {
    rynapi::test::ScriptLockFailureForTesting(nCall, dwLastError);
}

}  // extern "C"
