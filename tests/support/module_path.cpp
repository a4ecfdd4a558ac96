#include "support/module_path.h"

namespace rynapi::test {

std::wstring WindowsPath(const char* pszUnixPath) {
    std::wstring path = L"Z:";
    for (const char* p = pszUnixPath; *p != '\0'; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

}  // namespace rynapi::test
