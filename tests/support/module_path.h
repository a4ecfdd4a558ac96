// Paths of the build tree's modules as Wine's Windows side sees them.
#pragma once

#include <string>

namespace rynapi::test {

// The Windows form of an absolute Linux path, as Wine converts it: "/a/b" is "Z:\a\b"
// unless a drive of the prefix names a folder of it.
std::wstring WindowsPath(const char* pszUnixPath);

}  // namespace rynapi::test
