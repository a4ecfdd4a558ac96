// Paths of the build tree's modules as Wine's Windows side sees them.
#pragma once

#include <string>

namespace rynapi::test {

// The Windows form of an absolute Linux path: "/a/b" is "Z:\a\b" under Wine.
std::wstring WindowsPath(const char* pszUnixPath);

}  // namespace rynapi::test
