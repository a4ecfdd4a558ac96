// The fixture of the tests that call rynapi.dll late-bound: the built module loaded in a
// single-threaded apartment with its class object at hand, the policy-configuration
// double in place of the platform's object (in store mode), and the type library
// registered from the module for the test and removed again. A derived SetUp calls this
// one first and returns when it failed (HasFatalFailure).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"

namespace rynapi::test {

class LateBindingTest : public ::testing::Test {
protected:
    // pszEndpoint: the endpoint identifier that the test's calls name (m_endpoint).
    explicit LateBindingTest(const wchar_t* pszEndpoint) : m_endpoint(SysAllocString(pszEndpoint)) {}

    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        ASSERT_HR(S_OK, m_registration.Result());
        ASSERT_TRUE(m_server);
        m_factory = m_server.ClassFactory();
        ASSERT_TRUE(m_factory);
        ASSERT_TRUE(m_endpoint);
        m_store->SetStoreMode(true);
    }

    ApartmentScope m_apartment;
    ComPtr<PolicyConfigDouble> m_store = PolicyConfigDouble::Create();
    PolicyConfigRegistration m_registration{m_store.get()};
    TypeLibraryScope m_typeLibrary{WindowsPath(RYNAPI_DLL_PATH)};
    LoadedServer m_server{WindowsPath(RYNAPI_DLL_PATH)};
    ComPtr<IClassFactory> m_factory;
    UniqueBstr m_endpoint;
};

}  // namespace rynapi::test
