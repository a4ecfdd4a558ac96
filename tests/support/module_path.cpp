// The build tree's module paths as Wine's Windows side sees them.
#include "support/module_path.h"

#include <windows.h>

namespace rynapi::test {

std::wstring WindowsPath(const char* pszUnixPath) {
    // Wine's own conversion, which uses the prefix's drives as its loader does: under
    // arm64 Wine, whose "/" is the folder it was unpacked into, the build tree has a
    // drive of its own and Z: does not reach it.
    using DosFileName = LPWSTR(CDECL*)(LPCSTR);
    const auto dosFileName = reinterpret_cast<DosFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dosFileName != nullptr) {
        if (LPWSTR converted = dosFileName(pszUnixPath)) {
            std::wstring path = converted;
            HeapFree(GetProcessHeap(), 0, converted);
            return path;
        }
    }
    std::wstring path = L"Z:";
    for (const char* p = pszUnixPath; *p != '\0'; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

}  // namespace rynapi::test
