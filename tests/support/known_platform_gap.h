// A check that the platform is known to fail, kept as an expected failure in the manner
// of Wine's todo_wine instead of a skip: while a probe (platform_probes.h) says the gap is
// there, the failures of the checks in the object's scope are expected and reported as
// such; the day they pass, the test fails and says that the gap has closed, so that the
// mark goes. Where the probe says no gap, the checks count as usual.
//     {
//         KnownPlatformGap gap(UnaskedHelpDirectoryIsRecorded(), "a HELPDIR recorded unasked");
//         EXPECT_EQ(L"", helpDir);
//     }
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rynapi::test {

class KnownPlatformGap {
public:
    KnownPlatformGap(bool bPresent, const char* pszGap);
    KnownPlatformGap(const KnownPlatformGap&) = delete;
    KnownPlatformGap& operator=(const KnownPlatformGap&) = delete;
    ~KnownPlatformGap();

private:
    std::string m_gap;
    ::testing::TestPartResultArray m_failures;
    std::optional<::testing::ScopedFakeTestPartResultReporter> m_reporter;
};

}  // namespace rynapi::test
