// A check that the platform is known to fail, kept as an expected failure.
#include "support/known_platform_gap.h"

#include <cstdio>

namespace rynapi::test {

KnownPlatformGap::KnownPlatformGap(bool bPresent, const char* pszGap) : m_gap(pszGap) {
    if (bPresent)
        m_reporter.emplace(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                           &m_failures);
}

KnownPlatformGap::~KnownPlatformGap() {
    if (!m_reporter) return;
    // The checks' results go to the test again from here on.
    m_reporter.reset();
    if (m_failures.size() == 0) {
        ADD_FAILURE() << "the platform's known gap has closed (" << m_gap
                      << "): the checks marked for it pass now; remove the mark";
        return;
    }
    std::printf("[ KNOWN GAP] %s: %d check(s) fail as expected\n", m_gap.c_str(), m_failures.size());
    ::testing::Test::RecordProperty("known_platform_gap", m_gap);
}

}  // namespace rynapi::test
