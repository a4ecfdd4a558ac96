// Identity and reference counting of noise-reduction instances, plain and aggregated into
// an outer object, created through the class object of rynapi.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/outer_object.h"
#include "support/policy_config_double.h"
#include "support/ref_count.h"

namespace rynapi::test {
namespace {

class ObjectIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        ASSERT_TRUE(m_server);
        m_factory = m_server.ClassFactory();
        ASSERT_TRUE(m_factory);
    }
    void TearDown() override {
        m_factory.reset();
        EXPECT_HR(S_OK, m_server.CanUnloadNow()) << "an instance or lock was left behind";
    }

    ApartmentScope m_apartment;
    LoadedServer m_server{WindowsPath(RYNAPI_DLL_PATH)};
    ComPtr<IClassFactory> m_factory;
};

TEST_F(ObjectIdentityTest, APlainInstanceHasOnePointerForItsThreeInterfaces) {
    ComPtr<IUnknown> object;
    ASSERT_HR(S_OK, m_factory->CreateInstance(nullptr, IID_PPV_ARGS(object.put())));
    const IID* iids[] = {&IID_IUnknown, &IID_IDispatch, &IID_IRynAPI};
    for (const IID* from : iids) {
        ComPtr<IUnknown> start;
        ASSERT_HR(S_OK, object->QueryInterface(*from, start.put_void()));
        for (const IID* to : iids) {
            void* pv = nullptr;
            ASSERT_HR(S_OK, start->QueryInterface(*to, &pv));
            EXPECT_EQ(object.get(), pv);
            EXPECT_REF(object.get(), 3);  // object, start and pv
            static_cast<IUnknown*>(pv)->Release();
        }
    }
    for (const IID* other : {&IID_IClassFactory, &IID_IPersist, &GUID_NULL}) {
        void* pv = reinterpret_cast<void*>(0xdeadbeef);
        EXPECT_HR(E_NOINTERFACE, object->QueryInterface(*other, &pv));
        EXPECT_EQ(nullptr, pv);
    }
    EXPECT_HR(E_POINTER, object->QueryInterface(IID_IRynAPI, nullptr));
    EXPECT_REF(object.get(), 1);
}

TEST_F(ObjectIdentityTest, TheContainedPartPresentsTheOuterObject) {
    auto outer = OuterObject::Create();
    ASSERT_HR(S_OK, outer->Aggregate(m_factory.get()));
    IUnknown* inner = outer->Inner();
    ASSERT_NE(nullptr, inner);
    EXPECT_NE(static_cast<IUnknown*>(outer.get()), inner);
    EXPECT_REF(inner, 1);  // held by the outer object alone
    EXPECT_EQ(1, outer->References());

    // The inner unknown answers IUnknown with itself, on its own count.
    ComPtr<IUnknown> innerAgain;
    ASSERT_HR(S_OK, inner->QueryInterface(IID_PPV_ARGS(innerAgain.put())));
    EXPECT_EQ(inner, innerAgain.get());
    EXPECT_REF(inner, 2);
    innerAgain.reset();

    // IRynAPI comes from the contained part, and the reference it adds is the outer's.
    ComPtr<IRynAPI> contained;
    ASSERT_HR(S_OK, inner->QueryInterface(IID_PPV_ARGS(contained.put())));
    EXPECT_NE(static_cast<void*>(inner), static_cast<void*>(contained.get()));
    EXPECT_EQ(2, outer->References());
    EXPECT_REF(inner, 1);

    // AddRef and Release of the contained part are the outer object's.
    EXPECT_EQ(3u, contained->AddRef());
    EXPECT_EQ(3, outer->References());
    EXPECT_EQ(2u, contained->Release());

    // So is its QueryInterface: IUnknown gives the outer object, IDispatch comes back round
    // through the outer object to the contained part.
    const LONG queries = outer->QueryInterfaceCalls();
    ComPtr<IUnknown> identity;
    ASSERT_HR(S_OK, contained.QueryTo(&identity));
    EXPECT_EQ(static_cast<IUnknown*>(outer.get()), identity.get());
    identity.reset();
    ComPtr<IDispatch> dispatch;
    ASSERT_HR(S_OK, contained.QueryTo(&dispatch));
    EXPECT_EQ(static_cast<void*>(contained.get()), static_cast<void*>(dispatch.get()));
    EXPECT_EQ(queries + 2, outer->QueryInterfaceCalls());
    dispatch.reset();

    // Releasing the contained part releases the outer object; the aggregate lives on until
    // the outer object gives up the inner unknown.
    contained.reset();
    EXPECT_EQ(1, outer->References());
    m_factory.reset();
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    outer->ReleaseInner();
    EXPECT_HR(S_OK, m_server.CanUnloadNow());
}

TEST_F(ObjectIdentityTest, AnAggregateIsRefusedForAnyInterfaceButIUnknown) {
    auto outer = OuterObject::Create();
    for (const IID* iid : {&IID_IRynAPI, &IID_IDispatch, &IID_IClassFactory}) {
        void* pv = reinterpret_cast<void*>(0xdeadbeef);
        EXPECT_HR(CLASS_E_NOAGGREGATION, m_factory->CreateInstance(outer.get(), *iid, &pv));
        EXPECT_EQ(nullptr, pv);
    }
    EXPECT_EQ(1, outer->References());  // nothing was created that could have held it
}

// Without the platform's policy-configuration object both forms are still created; their
// methods report the missing object.
TEST_F(ObjectIdentityTest, InstancesWithoutThePlatformObject) {
    ComPtr<IRynAPI> plain;
    ASSERT_HR(S_OK, m_factory->CreateInstance(nullptr, IID_PPV_ARGS(plain.put())));
    auto outer = OuterObject::Create();
    ASSERT_HR(S_OK, outer->Aggregate(m_factory.get()));
    ComPtr<IRynAPI> contained;
    ASSERT_HR(S_OK, outer->QueryInterface(IID_PPV_ARGS(contained.put())));
    wchar_t endpoint[] = L"endpoint";
    for (IRynAPI* object : {plain.get(), contained.get()}) {
        EXPECT_HR(E_UNEXPECTED, object->EnableInboundNR(endpoint, VARIANT_TRUE));
        VARIANT_BOOL bEnable = 0x5A5A;
        EXPECT_HR(E_UNEXPECTED, object->IsInboundNREnabled(endpoint, &bEnable));
        EXPECT_EQ(0, bEnable);
    }
}

TEST_F(ObjectIdentityTest, BothFormsReachThePlatformObject) {
    auto store = PolicyConfigDouble::Create();
    store->SetStoreMode(true);
    PolicyConfigRegistration registration(store.get());
    ASSERT_HR(S_OK, registration.Result());
    ComPtr<IRynAPI> plain;
    ASSERT_HR(S_OK, m_factory->CreateInstance(nullptr, IID_PPV_ARGS(plain.put())));
    auto outer = OuterObject::Create();
    ASSERT_HR(S_OK, outer->Aggregate(m_factory.get()));
    ComPtr<IRynAPI> contained;
    ASSERT_HR(S_OK, outer->QueryInterface(IID_PPV_ARGS(contained.put())));
    EXPECT_EQ(2, registration.Created());

    wchar_t endpoint[] = L"endpoint";
    EXPECT_HR(S_OK, contained->EnableInboundNR(endpoint, VARIANT_TRUE));
    VARIANT_BOOL bEnable = 0;
    EXPECT_HR(S_OK, plain->IsInboundNREnabled(endpoint, &bEnable));
    EXPECT_EQ(1, bEnable);
    const LONG held = store->References();
    contained.reset();
    outer->ReleaseInner();  // final release of the aggregate gives up its reference
    EXPECT_EQ(held - 1, store->References());
}

}  // namespace
}  // namespace rynapi::test
