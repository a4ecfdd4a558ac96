// WriteInboundNR and ReadInboundNR against the policy-configuration double, with the
// platform's task-allocator spy watching every PROPVARIANT and blob. The paths that show
// a message are in diagnostic_message_test.cpp.
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "control/inbound_nr.h"
#include "support/spied_store_test.h"

namespace rynapi::test {
namespace {

using Bytes = std::vector<BYTE>;

const Bytes kOn = {1, 0, 0, 0, 1, 0, 0, 0};
const Bytes kOff = {1, 0, 0, 0, 0, 0, 0, 0};

void ExpectInboundNRKey(const PolicyConfigCall& call) {
    ASSERT_TRUE(call.key.has_value());
    EXPECT_TRUE(IsEqualGUID(PKEY_InboundNR.fmtid, call.key->fmtid));
    EXPECT_EQ(0x96EA7000u, call.key->pid);
    EXPECT_EQ(1, call.nStore);  // the effects property store
}

class InboundNRTest : public SpiedStoreTest {
protected:
    wchar_t m_endpoint[32] = L"{0.0.1.00000000}.{mic}";
};

TEST_F(InboundNRTest, KeyIsFixed) {
    const GUID fmtid = {0x62ED63E1, 0x4BA0, 0x45BA, {0xB9, 0xC5, 0x07, 0xA2, 0x0F, 0x57, 0xF1, 0xDD}};
    EXPECT_TRUE(IsEqualGUID(fmtid, PKEY_InboundNR.fmtid));
    EXPECT_EQ(2531946496u, PKEY_InboundNR.pid);
}

TEST_F(InboundNRTest, WriteHandsOverTheRecordForTheState) {
    struct Case {
        VARIANT_BOOL bEnable;
        Bytes expected;
    };
    const Case cases[] = {
        {VARIANT_TRUE, kOn},
        {1, kOn},
        {2, kOn},
        {0x7FFF, kOn},
        {static_cast<VARIANT_BOOL>(0x8000), kOn},
        {0x0100, kOn},
        {VARIANT_FALSE, kOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bEnable);
        m_store->ClearCalls();
        EXPECT_HR(S_OK, WriteInboundNR(m_store.get(), m_endpoint, c.bEnable));
        const auto calls = m_store->Calls();
        ASSERT_EQ(1u, calls.size());
        const PolicyConfigCall& call = calls[0];
        EXPECT_EQ(PolicyConfigCall::Method::Write, call.method);
        EXPECT_EQ(m_endpoint, call.pszEndpointId);  // passed on as given, not copied
        ExpectInboundNRKey(call);
        EXPECT_EQ(VT_BLOB, call.value.vt);
        EXPECT_EQ(8u, call.value.cbSize);
        EXPECT_EQ(c.expected, call.value.bytes);
        EXPECT_EQ(0u, m_spy.Outstanding());
    }
    EXPECT_EQ(7u, m_spy.Allocations());  // one 8-byte block per write, each freed
}

TEST_F(InboundNRTest, WriteReturnsThePlatformResultUnchanged) {
    for (HRESULT result :
         {E_ACCESSDENIED, static_cast<HRESULT>(0x80070490), S_FALSE, static_cast<HRESULT>(0x88890004)}) {
        SCOPED_TRACE(HrText(result));
        m_store->ScriptWrite(result);
        EXPECT_HR(result, WriteInboundNR(m_store.get(), m_endpoint, VARIANT_TRUE));
        EXPECT_EQ(0u, m_spy.Outstanding());
    }
}

TEST_F(InboundNRTest, WriteWithoutMemoryForTheValueDoesNotCallThePlatform) {
    m_spy.FailNextAllocations(1);
    EXPECT_HR(E_OUTOFMEMORY, WriteInboundNR(m_store.get(), m_endpoint, VARIANT_TRUE));
    EXPECT_TRUE(m_store->Calls().empty());
    EXPECT_EQ(0u, m_spy.Outstanding());
}

TEST_F(InboundNRTest, ReadDecodesTheStoredBlob) {
    struct Case {
        const char* name;
        PropertyValue value;
        bool bOn;
    };
    const Case cases[] = {
        {"on", PropertyValue::Blob(kOn), true},
        {"header with other bits, state all ones", PropertyValue::Blob({3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
         true},
        {"header bit 0 clear", PropertyValue::Blob({0, 0, 0, 0, 1, 0, 0, 0}), false},
        {"header 2", PropertyValue::Blob({2, 0, 0, 0, 1, 0, 0, 0}), false},
        {"header all ones but bit 0", PropertyValue::Blob({0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}), false},
        {"state in the high byte", PropertyValue::Blob({1, 0, 0, 0, 0, 0, 0, 0x80}), true},
        {"off", PropertyValue::Blob(kOff), false},
        {"4 bytes: the state keeps its preset 0", PropertyValue::Blob({1, 0, 0, 0}), false},
        {"5 bytes", PropertyValue::Blob({1, 0, 0, 0, 1}), true},
        {"6 bytes", PropertyValue::Blob({1, 0, 0, 0, 1, 0}), true},
        {"1 byte: the header keeps its preset", PropertyValue::Blob({0}), false},
        {"0 bytes", PropertyValue::Blob({}), false},
        {"0 bytes without data", PropertyValue::BlobWithoutData(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->ScriptRead({S_OK, c.value});
        m_store->ClearCalls();
        bool bOn = !c.bOn;
        EXPECT_HR(S_OK, ReadInboundNR(m_store.get(), m_endpoint, &bOn));
        EXPECT_EQ(c.bOn, bOn);
        const auto calls = m_store->Calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(PolicyConfigCall::Method::Read, calls[0].method);
        EXPECT_EQ(m_endpoint, calls[0].pszEndpointId);
        ExpectInboundNRKey(calls[0]);
        EXPECT_EQ(0u, m_spy.Outstanding());
    }
}

// The result is checked before the value: whatever was filled in is released, not
// looked at, and no message is shown (a non-blob or oversized value would show one).
TEST_F(InboundNRTest, ReadReturnsAnyResultButSOkUnchanged) {
    struct Case {
        HRESULT hr;
        PropertyValue value;
    };
    const Case cases[] = {
        {S_FALSE, PropertyValue::Blob(kOn)},
        {static_cast<HRESULT>(2), PropertyValue::Blob(kOn)},
        {E_ACCESSDENIED, PropertyValue::Blob(kOn)},
        {static_cast<HRESULT>(0x80070490), PropertyValue::OfType(VT_EMPTY)},
        {E_FAIL, PropertyValue::OfType(VT_LPWSTR)},
        {E_INVALIDARG, PropertyValue::Blob(Bytes(9, 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HrText(c.hr));
        m_store->ScriptRead({c.hr, c.value});
        bool bOn = true;
        EXPECT_HR(c.hr, ReadInboundNR(m_store.get(), m_endpoint, &bOn));
        EXPECT_FALSE(bOn);
        EXPECT_EQ(0u, m_spy.Outstanding());
    }
    EXPECT_LE(5u, m_spy.Allocations());  // the spy did see the values come and go
}

// The bounded copy of a null source answers E_INVALIDARG.
TEST_F(InboundNRTest, ReadOfABlobWithSizeButNoDataFails) {
    for (ULONG cbSize = 1; cbSize <= 8; ++cbSize) {
        SCOPED_TRACE(cbSize);
        m_store->ScriptRead({S_OK, PropertyValue::BlobWithoutData(cbSize)});
        bool bOn = true;
        EXPECT_HR(E_INVALIDARG, ReadInboundNR(m_store.get(), m_endpoint, &bOn));
        EXPECT_FALSE(bOn);
        EXPECT_EQ(0u, m_spy.Outstanding());
    }
}

TEST_F(InboundNRTest, ReadPassesANullIdentifierOn) {
    m_store->ScriptRead({S_OK, PropertyValue::Blob(kOn)});
    bool bOn = false;
    EXPECT_HR(S_OK, ReadInboundNR(m_store.get(), nullptr, &bOn));
    EXPECT_TRUE(bOn);
    const auto calls = m_store->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(nullptr, calls[0].pszEndpointId);
}

TEST_F(InboundNRTest, OnlyTheTwoPropertyMethodsAreCalled) {
    m_store->ScriptRead({S_OK, PropertyValue::Blob(kOn)});
    bool bOn = false;
    EXPECT_HR(S_OK, WriteInboundNR(m_store.get(), m_endpoint, VARIANT_TRUE));
    EXPECT_HR(S_OK, ReadInboundNR(m_store.get(), m_endpoint, &bOn));
    for (const PolicyConfigCall& call : m_store->Calls())
        EXPECT_NE(PolicyConfigCall::Method::Unused, call.method);
    EXPECT_EQ(1, m_store->References());  // neither procedure keeps a reference
}

}  // namespace
}  // namespace rynapi::test
