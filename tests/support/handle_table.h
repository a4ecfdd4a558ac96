// The handles this process holds, counted in the system's handle table
// (NtQuerySystemInformation with the extended handle list, which Wine fills in), so that
// a handle left open anywhere in the process shows, whatever its value. (Under Wine
// GetProcessHandleCount answers 0, and a fresh handle's value can stay the same while
// handles are lost: the lowest free value need not move.)
#pragma once

#include <windows.h>

namespace rynapi::test {

// The number of this process's entries in the handle table; kHandleCountUnknown when
// the table cannot be read.
inline constexpr ULONG kHandleCountUnknown = 0xFFFFFFFF;
ULONG CountOwnHandles();

}  // namespace rynapi::test
