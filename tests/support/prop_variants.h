// Comparing PROPVARIANTs as a store keeps them.
#pragma once

#include <windows.h>
#include <propidl.h>

namespace rynapi::test {

// Expects actual to hold the same type as expected and, for the types a store keeps
// (VT_UI4, VT_BOOL, VT_LPWSTR, VT_BLOB), the same value; an empty blob that expected
// holds without data must come back without data.
void ExpectSamePropVariant(const PROPVARIANT& expected, const PROPVARIANT& actual);

}  // namespace rynapi::test
