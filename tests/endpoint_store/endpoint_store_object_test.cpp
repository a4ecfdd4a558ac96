// The store object's contract, through the class object of the built rynstore.dll.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "endpoint_registry.h"
#include "platform_endpoints.h"
#include "store_test_helpers.h"
#include "support/audio_endpoints.h"
#include "support/hresult_printer.h"
#include "support/malloc_spy.h"
#include "support/prop_variants.h"

namespace rynapi::test {
namespace {

using Bytes = std::vector<BYTE>;

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

class StoreObject : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_NE(nullptr, m_dll.module());
        m_store = m_dll.Create();
        ASSERT_TRUE(m_store);
    }
    void TearDown() override {
        m_store.reset();
        CoUninitialize();
    }

    // A value preset to a marker, so that a test sees whether the method set it empty.
    static PROPVARIANT Marked() {
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = VT_UI4;
        value.ulVal = 0xDEADBEEF;
        return value;
    }

    LoadedStore m_dll;
    ComPtr<IEndpointPolicyConfig> m_store;
};

// A PROPVARIANT holding task-allocator memory, as a client builds one to write.
struct OwnedValue {
    UniquePropVariant value;

    static OwnedValue Blob(const Bytes& bytes) {
        OwnedValue v;
        PROPVARIANT* pv = v.value.get();
        pv->vt = VT_BLOB;
        pv->blob.cbSize = static_cast<ULONG>(bytes.size());
        if (!bytes.empty()) {
            pv->blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
            std::memcpy(pv->blob.pBlobData, bytes.data(), bytes.size());
        }
        return v;
    }
    static OwnedValue Text(const wchar_t* psz) {
        OwnedValue v;
        const size_t cb = (wcslen(psz) + 1) * sizeof(wchar_t);
        v.value.get()->vt = VT_LPWSTR;
        v.value.get()->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
        std::memcpy(v.value.get()->pwszVal, psz, cb);
        return v;
    }
    static OwnedValue Ui4(ULONG number) {
        OwnedValue v;
        v.value.get()->vt = VT_UI4;
        v.value.get()->ulVal = number;
        return v;
    }
    static OwnedValue Bool(VARIANT_BOOL b) {
        OwnedValue v;
        v.value.get()->vt = VT_BOOL;
        v.value.get()->boolVal = b;
        return v;
    }
    static OwnedValue Empty() { return OwnedValue(); }
};

TEST_F(StoreObject, EachKeptTypeIsWrittenAndReadBackInEitherStore) {
    TestEndpoint endpoint(L"roundtrip");
    struct Case {
        const char* name;
        OwnedValue value;
    } cases[] = {
        {"empty", OwnedValue::Empty()},
        {"blob of 8 bytes", OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0})},
        {"blob of 9 bytes", OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0, 9})},
        {"blob of 0 bytes", OwnedValue::Blob({})},
        {"ui4", OwnedValue::Ui4(1)},
        {"bool", OwnedValue::Bool(VARIANT_TRUE)},
        {"lpwstr", OwnedValue::Text(L"Front microphone")},
    };
    for (int nStore : {kEffectsPropertyStore, kDevicePropertyStore}) {
        for (Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " in store " << nStore);
            ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), nStore, &kInboundNrKey,
                                                           c.value.value.get()));
            UniquePropVariant read;
            ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), nStore, &kInboundNrKey, read.get()));
            ExpectSamePropVariant(*c.value.value.get(), *read.get());
        }
    }
    // The two stores are apart: a property written only to one reads empty in the other.
    const PROPERTYKEY effectsOnly = {kInboundNrKey.fmtid, 11};
    OwnedValue number = OwnedValue::Ui4(5);
    ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), kEffectsPropertyStore, &effectsOnly,
                                                   number.value.get()));
    PROPVARIANT read = Marked();
    EXPECT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), kDevicePropertyStore, &effectsOnly, &read));
    EXPECT_EQ(VT_EMPTY, read.vt);
}

TEST_F(StoreObject, ANeverWrittenPropertyReadsEmpty) {
    TestEndpoint endpoint(L"never-written");
    PROPVARIANT value = Marked();
    EXPECT_HR(S_OK,
              m_store->ReadEndpointProperty(endpoint.id(), kEffectsPropertyStore, &kInboundNrKey, &value));
    EXPECT_EQ(VT_EMPTY, value.vt);
}

TEST_F(StoreObject, BadArgumentsAndUnknownEndpointsAreRefusedWithTheirCodes) {
    TestEndpoint endpoint(L"arguments");
    const std::wstring tooLong(256, L'e');
    const std::wstring unknown = UniqueEndpointId(L"never-added");
    const std::wstring unknownId = unknown;
    struct Case {
        const char* name;
        LPCWSTR id;
        int nStore;
        const PROPERTYKEY* pKey;
        bool nullValue;
        HRESULT expected;
    } cases[] = {
        {"null identifier", nullptr, 1, &kInboundNrKey, false, E_POINTER},
        {"null key", endpoint.id(), 1, nullptr, false, E_POINTER},
        {"null value", endpoint.id(), 1, &kInboundNrKey, true, E_POINTER},
        {"empty identifier", L"", 1, &kInboundNrKey, false, E_INVALIDARG},
        {"identifier with a backslash", L"..\\Endpoints", 1, &kInboundNrKey, false, E_INVALIDARG},
        {"identifier of 256 characters", tooLong.c_str(), 1, &kInboundNrKey, false, E_INVALIDARG},
        {"store selector 2", endpoint.id(), 2, &kInboundNrKey, false, E_INVALIDARG},
        {"store selector -1", endpoint.id(), -1, &kInboundNrKey, false, E_INVALIDARG},
        {"endpoint never added", unknownId.c_str(), 1, &kInboundNrKey, false, kNotFound},
        {"unknown endpoint and bad selector", unknownId.c_str(), 7, &kInboundNrKey, false, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PROPVARIANT read = Marked();
        EXPECT_HR(c.expected,
                  m_store->ReadEndpointProperty(c.id, c.nStore, c.pKey, c.nullValue ? nullptr : &read));
        if (!c.nullValue) {
            EXPECT_EQ(VT_EMPTY, read.vt);
        }

        OwnedValue written = OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0});
        EXPECT_HR(c.expected, m_store->WriteEndpointProperty(c.id, c.nStore, c.pKey,
                                                             c.nullValue ? nullptr : written.value.get()));
        EXPECT_EQ(VT_BLOB, written.value->vt);
    }
    // Nothing of the refused writes reached the endpoint.
    PROPVARIANT read = Marked();
    EXPECT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, &read));
    EXPECT_EQ(VT_EMPTY, read.vt);
}

TEST_F(StoreObject, ForcedAnswersReplaceTheOperation) {
    TestEndpoint endpoint(L"forced");
    OwnedValue stored = OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, stored.value.get()));

    struct Case {
        const char* name;
        store::StoreOperation operation;
        HRESULT answer;
    } cases[] = {
        {"read S_FALSE", store::StoreOperation::Read, S_FALSE},
        {"read failure", store::StoreOperation::Read, E_ACCESSDENIED},
        {"read S_OK", store::StoreOperation::Read, S_OK},
        {"write S_FALSE", store::StoreOperation::Write, S_FALSE},
        {"write failure", store::StoreOperation::Write, static_cast<HRESULT>(0x88890004)},
        {"write S_OK, value dropped", store::StoreOperation::Write, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_HR(S_OK, store::SetForcedAnswer(endpoint.id(), c.operation, c.answer));
        const bool forcedRead = c.operation == store::StoreOperation::Read;

        UniquePropVariant read(Marked());
        const HRESULT hrRead = m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, read.get());
        // A forced read answers without a value; an unforced one still sees the blob.
        EXPECT_HR(forcedRead ? c.answer : S_OK, hrRead);
        EXPECT_EQ(forcedRead ? VT_EMPTY : VT_BLOB, read->vt);

        OwnedValue other = OwnedValue::Ui4(7);
        EXPECT_HR(forcedRead ? S_OK : c.answer,
                  m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, other.value.get()));
        ASSERT_HR(S_OK, store::ClearForcedAnswer(endpoint.id(), c.operation));
        UniquePropVariant after;
        ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, after.get()));
        // A forced write stores nothing.
        EXPECT_EQ(forcedRead ? VT_UI4 : VT_BLOB, after->vt);
        ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, stored.value.get()));
    }
    // Forced answers hold for their own endpoint only.
    TestEndpoint neighbour(L"forced-neighbour");
    ASSERT_HR(S_OK, store::SetForcedAnswer(endpoint.id(), store::StoreOperation::Read, E_FAIL));
    UniquePropVariant read;
    EXPECT_HR(S_OK, m_store->ReadEndpointProperty(neighbour.id(), 1, &kInboundNrKey, read.get()));
}

// The caller releases its PROPVARIANT as soon as the write returns (and may change its
// bytes before): the store must have copied them during the call.
TEST_F(StoreObject, AWrittenValueIsCopiedDuringTheCall) {
    TestEndpoint endpoint(L"copied");
    {
        OwnedValue blob = OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0});
        ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, blob.value.get()));
        std::memset(blob.value->blob.pBlobData, 0xEE, 8);
        blob.value.reset();
    }
    const PROPERTYKEY textKey = {kInboundNrKey.fmtid, 12};
    {
        OwnedValue text = OwnedValue::Text(L"kept");
        ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &textKey, text.value.get()));
        text.value->pwszVal[0] = L'X';
        text.value.reset();
    }
    UniquePropVariant blob;
    ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, blob.get()));
    ASSERT_EQ(VT_BLOB, blob->vt);
    ASSERT_EQ(8u, blob->blob.cbSize);
    EXPECT_EQ((Bytes{1, 0, 0, 0, 1, 0, 0, 0}), Bytes(blob->blob.pBlobData, blob->blob.pBlobData + 8));
    UniquePropVariant text;
    ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, &textKey, text.get()));
    ASSERT_EQ(VT_LPWSTR, text->vt);
    EXPECT_STREQ(L"kept", text->pwszVal);
}

// What a read hands out is the caller's, in task-allocator blocks that PropVariantClear
// frees; a write leaves no block of the task allocator behind.
TEST_F(StoreObject, PropVariantClearReleasesWhatAReadHandsOut) {
    TestEndpoint endpoint(L"released");
    const PROPERTYKEY textKey = {kInboundNrKey.fmtid, 13};
    OwnedValue blob = OwnedValue::Blob({1, 0, 0, 0, 0, 0, 0, 0});
    OwnedValue text = OwnedValue::Text(L"microphone");
    ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, blob.value.get()));
    ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &textKey, text.value.get()));

    MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    for (const PROPERTYKEY* pKey : {&kInboundNrKey, &textKey}) {
        SCOPED_TRACE(pKey == &textKey ? "lpwstr" : "blob");
        PROPVARIANT read;
        PropVariantInit(&read);
        ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, pKey, &read));
        EXPECT_TRUE(spy.IsLive(read.vt == VT_BLOB ? static_cast<void*>(read.blob.pBlobData)
                                                  : static_cast<void*>(read.pwszVal)));
        EXPECT_EQ(1u, spy.Outstanding());
        EXPECT_HR(S_OK, PropVariantClear(&read));
        EXPECT_EQ(0u, spy.Outstanding());
    }
    OwnedValue again = OwnedValue::Ui4(3);
    ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, again.value.get()));
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());
}

TEST_F(StoreObject, AReadWhoseCopyCannotBeAllocatedFailsEmpty) {
    TestEndpoint endpoint(L"no-memory");
    const PROPERTYKEY textKey = {kInboundNrKey.fmtid, 13};
    OwnedValue longText = OwnedValue::Text(L"longer text");
    ASSERT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &textKey, longText.value.get()));
    MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    if (!SpyFailsAllocations(spy)) {
        EXPECT_HR(S_OK, spy.Revoke());
        GTEST_SKIP() << "the task-allocator spy cannot make allocations fail here";
    }
    spy.FailNextAllocations(1);
    PROPVARIANT read = Marked();
    EXPECT_HR(E_OUTOFMEMORY, m_store->ReadEndpointProperty(endpoint.id(), 1, &textKey, &read));
    EXPECT_EQ(VT_EMPTY, read.vt);
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());
}

TEST_F(StoreObject, StoredValuesThatDoNotDecodeAndTypesNotKeptAreRefused) {
    TestEndpoint endpoint(L"undecodable");
    const BYTE truncatedUi4[] = {0x13, 0x00, 0x01, 0x00};
    ASSERT_HR(S_OK,
              store::WriteStoredValue(endpoint.id(), 1, kInboundNrKey, truncatedUi4, sizeof truncatedUi4));
    PROPVARIANT read = Marked();
    EXPECT_HR(kInvalidData, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, &read));
    EXPECT_EQ(VT_EMPTY, read.vt);

    PROPVARIANT number;
    PropVariantInit(&number);
    number.vt = VT_I4;
    number.lVal = -1;
    EXPECT_HR(DISP_E_BADVARTYPE, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, &number));
    DWORD type = REG_NONE;
    store::ByteBuffer bytes;
    ASSERT_HR(S_OK, store::ReadStoredValue(endpoint.id(), 1, kInboundNrKey, &type, &bytes));
    EXPECT_EQ(sizeof truncatedUi4, bytes.size());
}

TEST_F(StoreObject, OnlyTheTwoPropertyMethodsAreImplemented) {
    IEndpointPolicyConfig* p = m_store.get();
    EXPECT_HR(E_NOTIMPL, p->Unused3());
    EXPECT_HR(E_NOTIMPL, p->Unused4());
    EXPECT_HR(E_NOTIMPL, p->Unused5());
    EXPECT_HR(E_NOTIMPL, p->Unused6());
    EXPECT_HR(E_NOTIMPL, p->Unused7());
    EXPECT_HR(E_NOTIMPL, p->Unused8());
    EXPECT_HR(E_NOTIMPL, p->Unused9());
}

TEST_F(StoreObject, AnswersQueryInterfaceForItsInterfacesOnly) {
    ComPtr<IUnknown> unknown;
    EXPECT_HR(S_OK, m_store.QueryTo(&unknown));
    EXPECT_EQ(static_cast<IUnknown*>(m_store.get()), unknown.get());
    ComPtr<IEndpointPolicyConfig> again;
    EXPECT_HR(S_OK, unknown.QueryTo(&again));
    EXPECT_EQ(m_store.get(), again.get());
    void* pv = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_HR(E_NOINTERFACE, m_store->QueryInterface(IID_IDispatch, &pv));
    EXPECT_EQ(nullptr, pv);
    EXPECT_HR(E_POINTER, m_store->QueryInterface(IID_IUnknown, nullptr));
}

TEST_F(StoreObject, TheClassObjectServesOnlyTheStoresClassWithoutAggregation) {
    void* pv = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE,
              m_dll.GetClassObject(IID_IEndpointPolicyConfig, IID_IClassFactory, &pv));
    EXPECT_EQ(nullptr, pv);
    EXPECT_HR(E_POINTER, m_dll.GetClassObject(CLSID_EndpointPolicyConfig, IID_IClassFactory, nullptr));

    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, m_dll.GetClassObject(CLSID_EndpointPolicyConfig, IID_PPV_ARGS(factory.put())));
    pv = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(m_store.get(), IID_IUnknown, &pv));
    EXPECT_EQ(nullptr, pv);
    pv = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IDispatch, &pv));
    EXPECT_EQ(nullptr, pv);
}

TEST_F(StoreObject, TheModuleMayUnloadOnceNothingHoldsIt) {
    EXPECT_HR(S_FALSE, m_dll.CanUnloadNow());
    m_store.reset();
    EXPECT_HR(S_OK, m_dll.CanUnloadNow());

    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, m_dll.GetClassObject(CLSID_EndpointPolicyConfig, IID_PPV_ARGS(factory.put())));
    EXPECT_HR(S_FALSE, m_dll.CanUnloadNow());
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    factory.reset();
    EXPECT_HR(S_FALSE, m_dll.CanUnloadNow());
    ASSERT_HR(S_OK, m_dll.GetClassObject(CLSID_EndpointPolicyConfig, IID_PPV_ARGS(factory.put())));
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.reset();
    EXPECT_HR(S_OK, m_dll.CanUnloadNow());
}

// Threading model "Both": one object, called from several threads at once, each thread
// on its own property of one endpoint.
TEST_F(StoreObject, OneObjectServesManyThreadsAtOnce) {
    TestEndpoint endpoint(L"threads");
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::vector<HRESULT> failures(kThreads, S_OK);
    std::vector<std::thread> threads;
    IEndpointPolicyConfig* pStore = m_store.get();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            const PROPERTYKEY key = {kInboundNrKey.fmtid, static_cast<DWORD>(100 + t)};
            for (int round = 0; round < kRounds && failures[t] == S_OK; ++round) {
                PROPVARIANT value;
                PropVariantInit(&value);
                value.vt = VT_UI4;
                value.ulVal = static_cast<ULONG>(t * 1000 + round);
                HRESULT hr = pStore->WriteEndpointProperty(endpoint.id(), 1, &key, &value);
                PROPVARIANT read;
                PropVariantInit(&read);
                if (hr == S_OK) hr = pStore->ReadEndpointProperty(endpoint.id(), 1, &key, &read);
                if (hr == S_OK && (read.vt != VT_UI4 || read.ulVal != value.ulVal)) hr = E_UNEXPECTED;
                failures[t] = hr;
            }
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_HR(S_OK, failures[t]) << "thread " << t;
}

// --- The platform's endpoints ----------------------------------------------------------

// The store object on the platform's own endpoints, which the test runner's ALSA null
// device provides. Each test writes properties of its own pids and deletes them after.
class PlatformEndpointStore : public StoreObject {
protected:
    void SetUp() override {
        StoreObject::SetUp();
        m_capture = DefaultCaptureEndpoint();
        ASSERT_FALSE(m_capture.id.empty());
        for (const PlatformAudioEndpoint& endpoint : PlatformAudioEndpoints()) {
            if (endpoint.flow == eRender) m_render = endpoint;
        }
        ASSERT_FALSE(m_render.id.empty()) << "the platform lists no render endpoint";
    }
    void TearDown() override {
        for (const PROPERTYKEY& key : m_written) {
            wchar_t szName[store::kPropertyNameChars];
            store::FormatPropertyName(key, szName);
            DeleteEffectsValue(m_capture, szName);
            DeleteEffectsValue(m_render, szName);
        }
        StoreObject::TearDown();
    }

    // A property key of this test's own, deleted from both endpoints afterwards.
    PROPERTYKEY Key(DWORD pid) {
        const PROPERTYKEY key = {kInboundNrKey.fmtid, 0x7E570100 + pid};
        m_written.push_back(key);
        return key;
    }

    // The registry's type and bytes of the property in the endpoint's effects store.
    static Bytes StoredBytes(const PlatformAudioEndpoint& endpoint, const PROPERTYKEY& key, DWORD* pType) {
        wchar_t szName[store::kPropertyNameChars];
        store::FormatPropertyName(key, szName);
        BYTE data[64] = {};
        DWORD cbData = sizeof data;
        *pType = REG_NONE;
        // The platform's endpoints are in the 64-bit view, whatever this program's bitness.
        if (RegGetValueW(HKEY_LOCAL_MACHINE, endpoint.effectsKey.c_str(), szName,
                         RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, pType, data, &cbData) != ERROR_SUCCESS) {
            return {};
        }
        return Bytes(data, data + cbData);
    }

    PlatformAudioEndpoint m_capture;
    PlatformAudioEndpoint m_render;
    std::vector<PROPERTYKEY> m_written;
};

// The form observed on Windows for an FxProperties value: the type, two unexplained bytes
// (written as 0), the DWORD 1, then the payload.
TEST_F(PlatformEndpointStore, EachKeptTypeIsKeptUnderFxPropertiesInTheObservedForm) {
    struct Case {
        const char* name;
        OwnedValue value;
        Bytes stored;
    } cases[] = {
        {"empty", OwnedValue::Empty(), {0x00, 0x00, 0, 0, 1, 0, 0, 0}},
        {"blob on",
         OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0}),
         {0x41, 0x00, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"blob of 9 bytes",
         OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0, 9}),
         {0x41, 0x00, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9}},
        {"blob of 0 bytes", OwnedValue::Blob({}), {0x41, 0x00, 0, 0, 1, 0, 0, 0}},
        {"ui4", OwnedValue::Ui4(0x96EA7000), {0x13, 0x00, 0, 0, 1, 0, 0, 0, 0x00, 0x70, 0xEA, 0x96}},
        {"bool", OwnedValue::Bool(VARIANT_TRUE), {0x0B, 0x00, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF}},
        {"lpwstr",
         OwnedValue::Text(L"ab"),
         {0x1F, 0x00, 0, 0, 1, 0, 0, 0, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00}},
    };
    DWORD pid = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PROPERTYKEY key = Key(pid++);
        ASSERT_HR(S_OK, m_store->WriteEndpointProperty(m_capture.id.c_str(), kEffectsPropertyStore, &key,
                                                       c.value.value.get()));
        DWORD type = REG_NONE;
        EXPECT_EQ(c.stored, StoredBytes(m_capture, key, &type));
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
        UniquePropVariant read;
        ASSERT_HR(S_OK, m_store->ReadEndpointProperty(m_capture.id.c_str(), kEffectsPropertyStore, &key,
                                                      read.get()));
        ExpectSamePropVariant(*c.value.value.get(), *read.get());
    }
    // A render endpoint keeps its properties under its own key, apart from the capture one.
    const PROPERTYKEY key = Key(pid);
    OwnedValue on = OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_HR(S_OK, m_store->WriteEndpointProperty(m_render.id.c_str(), kEffectsPropertyStore, &key,
                                                   on.value.get()));
    DWORD type = REG_NONE;
    EXPECT_EQ((Bytes{0x41, 0x00, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}),
              StoredBytes(m_render, key, &type));
    EXPECT_EQ(Bytes{}, StoredBytes(m_capture, key, &type));
    PROPVARIANT read = Marked();
    EXPECT_HR(S_OK, m_store->ReadEndpointProperty(m_capture.id.c_str(), kEffectsPropertyStore, &key, &read));
    EXPECT_EQ(VT_EMPTY, read.vt);
}

TEST_F(PlatformEndpointStore, WhatThePlatformDoesNotServeIsRefusedAndNothingIsWritten) {
    std::wstring otherCase = m_capture.id;
    for (wchar_t& c : otherCase) c = static_cast<wchar_t>(towlower(c));
    const std::wstring unknownGuid = L"{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}";
    struct Case {
        const char* name;
        LPCWSTR id;
        int nStore;
        HRESULT expected;
    } cases[] = {
        {"the device store", m_capture.id.c_str(), kDevicePropertyStore, store::kStoreNotServed},
        {"store selector 2", m_capture.id.c_str(), 2, E_INVALIDARG},
        // Wine's enumerator compares identifiers exactly (measured: E_INVALIDARG).
        {"the identifier in lower case", otherCase.c_str(), kEffectsPropertyStore, kNotFound},
        {"an unknown GUID in the platform's form", unknownGuid.c_str(), kEffectsPropertyStore, kNotFound},
    };
    const PROPERTYKEY key = Key(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PROPVARIANT read = Marked();
        EXPECT_HR(c.expected, m_store->ReadEndpointProperty(c.id, c.nStore, &key, &read));
        EXPECT_EQ(VT_EMPTY, read.vt);
        OwnedValue on = OwnedValue::Blob({1, 0, 0, 0, 1, 0, 0, 0});
        EXPECT_HR(c.expected, m_store->WriteEndpointProperty(c.id, c.nStore, &key, on.value.get()));
    }
    DWORD type = REG_NONE;
    EXPECT_EQ(Bytes{}, StoredBytes(m_capture, key, &type));
    // A property never written reads empty.
    PROPVARIANT read = Marked();
    EXPECT_HR(S_OK, m_store->ReadEndpointProperty(m_capture.id.c_str(), kEffectsPropertyStore, &key, &read));
    EXPECT_EQ(VT_EMPTY, read.vt);
}

TEST_F(PlatformEndpointStore, StoredValuesNotOfTheObservedFormAreRefused) {
    struct Case {
        const char* name;
        DWORD type;
        Bytes bytes;
    } cases[] = {
        {"a header cut short", REG_BINARY, {0x41, 0x00, 0, 0, 1, 0, 0}},
        {"a header whose DWORD is 0", REG_BINARY, {0x41, 0x00, 0, 0, 0, 0, 0, 0, 1}},
        {"the store's own form", REG_BINARY, {0x41, 0x00, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"a ui4 of 2 bytes", REG_BINARY, {0x13, 0x00, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"a REG_DWORD", REG_DWORD, {1, 0, 0, 0}},
    };
    UniqueHkey effects;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_capture.effectsKey.c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, effects.put(), nullptr));
    DWORD pid = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PROPERTYKEY key = Key(pid++);
        wchar_t szName[store::kPropertyNameChars];
        store::FormatPropertyName(key, szName);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(effects.get(), szName, 0, c.type, c.bytes.data(),
                                                static_cast<DWORD>(c.bytes.size())));
        PROPVARIANT read = Marked();
        EXPECT_HR(kInvalidData,
                  m_store->ReadEndpointProperty(m_capture.id.c_str(), kEffectsPropertyStore, &key, &read));
        EXPECT_EQ(VT_EMPTY, read.vt);
    }
}

}  // namespace
}  // namespace rynapi::test
