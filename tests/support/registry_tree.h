// Reads a registry tree back as sorted text lines, so that a test can compare the whole
// state below a key with a table:
//     Programmable
//     InprocServer32
//     InprocServer32 @ = sz "Z:\rynapi.dll"
//     InprocServer32 ThreadingModel = sz "Apartment"
// A key is its path below the root ("\"-separated); a value adds its name ("@" for the
// default value), its type (sz, expand_sz, multi_sz, dword, binary, or the type's number)
// and its data: a string in double quotes, a multi-string as quoted strings separated by
// commas, a dword in hex (0x1f), binary as hex bytes (01 ff; nothing when empty).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace rynapi::test {

// The lines for everything below root (root itself not included), sorted.
std::vector<std::string> DescribeTree(HKEY root);
// The same below root\subkey; empty when the key is absent.
std::vector<std::string> DescribeTree(HKEY root, const wchar_t* subkey);

// Whether root\subkey exists.
bool KeyExists(HKEY root, const wchar_t* subkey);

// Makes root\subkey and below it a chain of nDepth keys, each named name and holding the
// string value "v" ("deep"), one level at a time (a path of thousands of levels does not
// fit one call). Returns the first failure's code, or ERROR_SUCCESS.
LONG MakeKeyChain(HKEY root, const wchar_t* subkey, const std::wstring& name, int nDepth);
// How many levels of keys named name stand below root\subkey, each below the one before;
// -1 when root\subkey is absent.
int KeyChainDepth(HKEY root, const wchar_t* subkey, const std::wstring& name);

// A value read with RegQueryValueExW: its type and its exact bytes.
struct RegistryValue {
    LONG result = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};
RegistryValue ReadValue(HKEY root, const wchar_t* subkey, const wchar_t* name);
// A REG_SZ value as text without its terminator; empty when absent or not REG_SZ.
std::wstring ReadString(HKEY root, const wchar_t* subkey, const wchar_t* name);

// UTF-8 of a UTF-16 text, for test messages.
std::string Narrow(const std::wstring& text);

}  // namespace rynapi::test
