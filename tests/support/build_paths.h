// Paths of files of the build tree as a Windows program under Wine sees them: Wine shows
// the Linux file system as drive Z:, so /a/b is Z:\a\b.
#pragma once

#include <string>

namespace rynapi::test {

inline std::wstring WindowsPathOf(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p != '\0'; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

}  // namespace rynapi::test
