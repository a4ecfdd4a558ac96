// CTqRynAPI: final construction through the real CoCreateInstance, the argument and
// state checks of both methods, and final release.
#include <windows.h>

#include <gtest/gtest.h>

#include "control/tq_rynapi.h"
#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/policy_config_double.h"
#include "support/ref_count.h"
#include "tq_rynapi_instance.h"

namespace rynapi::test {
namespace {

const PropertyValue kOnBlob = PropertyValue::Blob({1, 0, 0, 0, 1, 0, 0, 0});

class TqRynAPITest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HR(S_OK, m_apartment.Result()); }

    ApartmentScope m_apartment;
    ComPtr<PolicyConfigDouble> m_store = PolicyConfigDouble::Create();
    wchar_t m_endpoint[16] = L"endpoint-1";
};

TEST_F(TqRynAPITest, FinalConstructionCreatesThePolicyConfigObject) {
    PolicyConfigRegistration registration(m_store.get());
    ASSERT_HR(S_OK, registration.Result());
    ComPtr<IRynAPI> object = CreateTqRynAPI();
    ASSERT_TRUE(object);
    EXPECT_EQ(1, registration.Created());
    const LONG held = m_store->References();
    object.reset();
    // Final release gave up the instance's one reference.
    EXPECT_EQ(held - 1, m_store->References());
}

TEST_F(TqRynAPITest, WithoutThePlatformObjectBothMethodsAnswerUnexpected) {
    // Nothing registered for the class, or a class object that fails to create it.
    for (HRESULT creation : {S_OK, E_ACCESSDENIED}) {
        SCOPED_TRACE(HrText(creation));
        std::unique_ptr<PolicyConfigRegistration> registration;
        if (FAILED(creation)) {
            registration = std::make_unique<PolicyConfigRegistration>(m_store.get());
            registration->FailCreation(creation);
        }
        ComPtr<IRynAPI> object = CreateTqRynAPI();
        ASSERT_TRUE(object);  // handed out all the same
        EXPECT_HR(E_UNEXPECTED, object->EnableInboundNR(m_endpoint, VARIANT_TRUE));
        EXPECT_HR(E_POINTER, object->EnableInboundNR(nullptr, VARIANT_TRUE));
        VARIANT_BOOL bEnable = 0x5A5A;
        EXPECT_HR(E_UNEXPECTED, object->IsInboundNREnabled(m_endpoint, &bEnable));
        EXPECT_EQ(0, bEnable);
        bEnable = 0x5A5A;
        EXPECT_HR(E_UNEXPECTED, object->IsInboundNREnabled(nullptr, &bEnable));
        EXPECT_EQ(0, bEnable);
        EXPECT_HR(E_POINTER, object->IsInboundNREnabled(m_endpoint, nullptr));
        EXPECT_REF(object.get(), 1);
    }
    EXPECT_TRUE(m_store->Calls().empty());
}

class TqRynAPIWithStoreTest : public TqRynAPITest {
protected:
    void SetUp() override {
        TqRynAPITest::SetUp();
        ASSERT_HR(S_OK, m_registration.Result());
        m_object = CreateTqRynAPI();
        ASSERT_TRUE(m_object);
    }

    PolicyConfigRegistration m_registration{m_store.get()};
    ComPtr<IRynAPI> m_object;
};

TEST_F(TqRynAPIWithStoreTest, ArgumentsAreCheckedBeforeThePlatformIsCalled) {
    EXPECT_HR(E_POINTER, m_object->EnableInboundNR(nullptr, VARIANT_TRUE));
    EXPECT_HR(E_POINTER, m_object->IsInboundNREnabled(m_endpoint, nullptr));
    EXPECT_TRUE(m_store->Calls().empty());
}

TEST_F(TqRynAPIWithStoreTest, ANullIdentifierReachesTheRead) {
    m_store->ScriptRead({S_OK, kOnBlob});
    VARIANT_BOOL bEnable = 0;
    EXPECT_HR(S_OK, m_object->IsInboundNREnabled(nullptr, &bEnable));
    EXPECT_EQ(1, bEnable);
    const auto calls = m_store->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(nullptr, calls[0].pszEndpointId);
}

TEST_F(TqRynAPIWithStoreTest, ReadResults) {
    struct Case {
        const char* name;
        ReadAnswer answer;
        HRESULT expected;
        VARIANT_BOOL bEnable;
    };
    const Case cases[] = {
        {"on", {S_OK, kOnBlob}, S_OK, 1},  // 1, not VARIANT_TRUE
        {"off", {S_OK, PropertyValue::Blob({1, 0, 0, 0, 0, 0, 0, 0})}, S_OK, 0},
        {"S_FALSE", {S_FALSE, kOnBlob}, S_FALSE, 0},
        {"platform failure", {E_ACCESSDENIED, kOnBlob}, E_ACCESSDENIED, 0},
        {"blob without data", {S_OK, PropertyValue::BlobWithoutData(8)}, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->ScriptRead(c.answer);
        VARIANT_BOOL bEnable = 0x5A5A;
        EXPECT_HR(c.expected, m_object->IsInboundNREnabled(m_endpoint, &bEnable));
        EXPECT_EQ(c.bEnable, bEnable);
    }
}

TEST_F(TqRynAPIWithStoreTest, WriteResultIsPassedBack) {
    m_store->ScriptWrite(E_ACCESSDENIED);
    EXPECT_HR(E_ACCESSDENIED, m_object->EnableInboundNR(m_endpoint, VARIANT_TRUE));
}

// The object keeps no state: what one instance wrote, another reads from the store.
TEST_F(TqRynAPIWithStoreTest, WrittenStateReadsBackThroughAnotherInstance) {
    m_store->SetStoreMode(true);
    ComPtr<IRynAPI> other = CreateTqRynAPI();
    ASSERT_TRUE(other);
    struct Step {
        VARIANT_BOOL bWrite;
        VARIANT_BOOL bRead;
    };
    for (const Step& step : {Step{VARIANT_TRUE, 1}, Step{VARIANT_FALSE, 0}, Step{7, 1}}) {
        SCOPED_TRACE(step.bWrite);
        EXPECT_HR(S_OK, m_object->EnableInboundNR(m_endpoint, step.bWrite));
        VARIANT_BOOL bEnable = 0x5A5A;
        EXPECT_HR(S_OK, other->IsInboundNREnabled(m_endpoint, &bEnable));
        EXPECT_EQ(step.bRead, bEnable);
    }
    // An endpoint never written gets the store's own answer for it.
    m_store->ScriptRead({S_FALSE, PropertyValue{}});
    wchar_t otherEndpoint[] = L"endpoint-2";
    VARIANT_BOOL bEnable = 0x5A5A;
    EXPECT_HR(S_FALSE, m_object->IsInboundNREnabled(otherEndpoint, &bEnable));
    EXPECT_EQ(0, bEnable);
}

}  // namespace
}  // namespace rynapi::test
