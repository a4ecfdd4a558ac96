// A loaded module's import-table slots, through which it calls the functions it imports:
// a test puts a stand-in of its own in a slot to see or fail that module's calls.
#pragma once

#include <windows.h>

namespace rynapi::test {

// The slot through which hModule calls pszFunction of pszDll (the DLL's name compared
// without regard to case); null when it imports no such function by name.
void** FindImportSlot(HMODULE hModule, const char* pszDll, const char* pszFunction);

// Writes pValue into the slot, whose page is made writable meanwhile; the slot's old
// value, or null (slot unchanged) when the page cannot be made writable.
void* ReplaceImportSlot(void** slot, void* pValue);

}  // namespace rynapi::test
