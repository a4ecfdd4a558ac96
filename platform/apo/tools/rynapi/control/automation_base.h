// The base interfaces that rynapi.idl derives from (IUnknown, IDispatch) come from the
// platform's own headers in C and C++; automation_base.idl only describes them to widl.
#pragma once
#include <oaidl.h>
