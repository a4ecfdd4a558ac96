// rynapi.dll through its exports, loaded with LoadLibrary: the class object, its lookup,
// CreateInstance and LockServer, and the module lock they hold.
#include <windows.h>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"
#include "support/ref_count.h"

namespace rynapi::test {
namespace {

// {8CD4AB47-5C7F-4B39-9F04-C1A5F1E3B2D0}: no class of the library.
constexpr CLSID kOtherClassId = {
    0x8CD4AB47, 0x5C7F, 0x4B39, {0x9F, 0x04, 0xC1, 0xA5, 0xF1, 0xE3, 0xB2, 0xD0}};
void* const kMarker = reinterpret_cast<void*>(0xdeadbeef);

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, m_apartment.Result());
        ASSERT_TRUE(m_server) << "LoadLibrary failed: " << m_server.LoadError();
    }

    ApartmentScope m_apartment;
    LoadedServer m_server{WindowsPath(RYNAPI_DLL_PATH)};
};

TEST_F(ExportsTest, CanUnloadRightAfterLoad) { EXPECT_HR(S_OK, m_server.CanUnloadNow()); }

TEST_F(ExportsTest, GetClassObjectResults) {
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"another class", &kOtherClassId, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"the null class", &GUID_NULL, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
        {"an interface the class object lacks", &CLSID_RynAPI, &IID_IRynAPI, E_NOINTERFACE},
        {"IClassFactory", &CLSID_RynAPI, &IID_IClassFactory, S_OK},
        {"IUnknown", &CLSID_RynAPI, &IID_IUnknown, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* pv = kMarker;
        EXPECT_HR(c.expected, m_server.GetClassObject(*c.clsid, *c.iid, &pv));
        if (FAILED(c.expected)) {
            EXPECT_EQ(nullptr, pv);
        } else {
            ASSERT_NE(nullptr, pv);
            static_cast<IUnknown*>(pv)->Release();
        }
    }
    EXPECT_HR(E_POINTER, m_server.GetClassObject(CLSID_RynAPI, IID_IClassFactory, nullptr));
    EXPECT_HR(S_OK, m_server.CanUnloadNow());
}

TEST_F(ExportsTest, TheClassObjectIsMadeOnceAndCached) {
    // A request for an interface it lacks already creates and caches the class object.
    void* pv = kMarker;
    EXPECT_HR(E_NOINTERFACE, m_server.GetClassObject(CLSID_RynAPI, IID_IRynAPI, &pv));
    ComPtr<IClassFactory> first = m_server.ClassFactory();
    ComPtr<IUnknown> second;
    ASSERT_HR(S_OK, m_server.GetClassObject(CLSID_RynAPI, IID_PPV_ARGS(second.put())));
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<IUnknown*>(first.get()), second.get());  // one pointer for both
    // The object map's reference and the two of this test.
    EXPECT_REF(first.get(), 3);
}

TEST_F(ExportsTest, TheModuleIsLockedWhileAClientHoldsTheClassObject) {
    ComPtr<IClassFactory> factory = m_server.ClassFactory();
    ASSERT_TRUE(factory);
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    ComPtr<IClassFactory> again = m_server.ClassFactory();
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    again.reset();
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    factory.reset();
    EXPECT_HR(S_OK, m_server.CanUnloadNow());
}

TEST_F(ExportsTest, LockServerLocksAndUnlocksTheModule) {
    ComPtr<IClassFactory> factory = m_server.ClassFactory();
    ASSERT_TRUE(factory);
    IClassFactory* raw = factory.get();
    factory.reset();  // only the object map holds it now
    ASSERT_HR(S_OK, m_server.CanUnloadNow());

    EXPECT_HR(S_OK, raw->LockServer(TRUE));
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    EXPECT_HR(S_OK, raw->LockServer(FALSE));
    EXPECT_HR(S_OK, m_server.CanUnloadNow());
    // An unmatched unlock leaves the count at -1: no unload until a lock brings it back.
    EXPECT_HR(S_OK, raw->LockServer(FALSE));
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    EXPECT_HR(S_OK, raw->LockServer(TRUE));
    EXPECT_HR(S_OK, m_server.CanUnloadNow());
}

TEST_F(ExportsTest, CreateInstanceResults) {
    ComPtr<IClassFactory> factory = m_server.ClassFactory();
    ASSERT_TRUE(factory);
    IClassFactory* raw = factory.get();
    factory.reset();
    ComPtr<IUnknown> outer;
    ASSERT_HR(S_OK, raw->QueryInterface(IID_PPV_ARGS(outer.put())));  // any object will do
    ASSERT_HR(S_FALSE, m_server.CanUnloadNow());
    outer.reset();

    struct Case {
        const char* name;
        bool bOuter;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"plain, IRynAPI", false, &IID_IRynAPI, S_OK},
        {"plain, IDispatch", false, &IID_IDispatch, S_OK},
        {"plain, IUnknown", false, &IID_IUnknown, S_OK},
        {"plain, an interface it lacks", false, &IID_IClassFactory, E_NOINTERFACE},
        {"outer object, IRynAPI", true, &IID_IRynAPI, CLASS_E_NOAGGREGATION},
        {"outer object, IDispatch", true, &IID_IDispatch, CLASS_E_NOAGGREGATION},
    };
    ComPtr<IUnknown> someOuter;
    ASSERT_HR(S_OK, raw->QueryInterface(IID_PPV_ARGS(someOuter.put())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* pv = kMarker;
        EXPECT_HR(c.expected, raw->CreateInstance(c.bOuter ? someOuter.get() : nullptr, *c.iid, &pv));
        if (FAILED(c.expected)) {
            EXPECT_EQ(nullptr, pv);
            continue;
        }
        ASSERT_NE(nullptr, pv);
        auto* instance = static_cast<IUnknown*>(pv);
        EXPECT_REF(instance, 1);
        instance->Release();
    }
    EXPECT_HR(E_POINTER, raw->CreateInstance(nullptr, IID_IRynAPI, nullptr));
    someOuter.reset();
    EXPECT_HR(S_OK, m_server.CanUnloadNow());  // nothing was left alive or locked
}

TEST_F(ExportsTest, AnInstanceLocksTheModuleUntilItsLastRelease) {
    ComPtr<IClassFactory> factory = m_server.ClassFactory();
    ASSERT_TRUE(factory);
    ComPtr<IRynAPI> instance;
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(instance.put())));
    factory.reset();
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    ComPtr<IDispatch> dispatch;
    ASSERT_HR(S_OK, instance.QueryTo(&dispatch));
    instance.reset();
    EXPECT_HR(S_FALSE, m_server.CanUnloadNow());
    dispatch.reset();
    EXPECT_HR(S_OK, m_server.CanUnloadNow());
}

}  // namespace
}  // namespace rynapi::test
