// A test fixture for code that talks to the policy-configuration double: a single-threaded
// apartment, the task-allocator spy registered for the whole test, and a fresh double.
#pragma once

#include <gtest/gtest.h>

#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/malloc_spy.h"
#include "support/policy_config_double.h"

namespace rynapi::test {

class SpiedStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        ASSERT_HR(S_OK, m_spy.Register());
    }
    void TearDown() override { m_spy.Revoke(); }

    ApartmentScope m_apartment;
    MallocSpy m_spy;
    ComPtr<PolicyConfigDouble> m_store = PolicyConfigDouble::Create();
};

}  // namespace rynapi::test
