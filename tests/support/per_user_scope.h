// Sets the process-wide PerUserRegistration switch for one scope and restores it
// afterwards. For test programs that link the library's code (rynapi_core).
#pragma once

#include "registration/per_user_registration.h"

namespace rynapi::test {

class PerUserScope {
public:
    explicit PerUserScope(bool on) : m_saved(PerUserRegistration.exchange(on)) {}
    PerUserScope(const PerUserScope&) = delete;
    PerUserScope& operator=(const PerUserScope&) = delete;
    ~PerUserScope() { PerUserRegistration = m_saved; }

private:
    bool m_saved;
};

}  // namespace rynapi::test
