// The store's registry layout: identifiers, value names, where data lands, forced answers.
#include "endpoint_registry.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unique_resource.h"
#include "store_test_helpers.h"
#include "support/hresult_printer.h"
#include "common/unique_resource.h"
#include "value_codec.h"

namespace rynapi::store {
namespace {

using test::kInboundNrKey;
using test::kInboundNrName;
using test::TestEndpoint;
using Bytes = std::vector<BYTE>;

std::wstring EndpointKeyPath(LPCWSTR pszEndpointId) {
    return std::wstring(kEndpointsKeyPath) + L"\\" + pszEndpointId;
}

// The store keeps its data in the 64-bit registry view, from programs of either bitness.
bool KeyExists(const std::wstring& path, REGSAM view = KEY_WOW64_64KEY) {
    UniqueHkey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS;
}

// The raw registry value, or type REG_NONE when it is missing.
struct RawValue {
    DWORD type = REG_NONE;
    Bytes bytes;
};
RawValue ReadRaw(const std::wstring& keyPath, LPCWSTR pszName) {
    RawValue value;
    BYTE buffer[512];
    DWORD cb = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), pszName,
                     RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY, &value.type, buffer,
                     &cb) == ERROR_SUCCESS)
        value.bytes.assign(buffer, buffer + cb);
    else value.type = REG_NONE;
    return value;
}

void PlantValue(const std::wstring& keyPath, LPCWSTR pszName, DWORD type, const void* pData, DWORD cb) {
    UniqueHkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0,
                                           KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key.get(), pszName, 0, type, static_cast<const BYTE*>(pData), cb));
}

TEST(EndpointRegistry, IdentifiersThatCannotNameOneKeyAreRefused) {
    const std::wstring longest(kMaxEndpointIdChars, L'x');
    const std::wstring tooLong(kMaxEndpointIdChars + 1, L'x');
    struct Case {
        const char* name;
        LPCWSTR id;
        HRESULT expected;
    } cases[] = {
        {"null", nullptr, E_POINTER},
        {"empty", L"", E_INVALIDARG},
        {"backslash", L"a\\b", E_INVALIDARG},
        {"backslash alone", L"\\", E_INVALIDARG},
        {"climbing out", L"..\\..\\Classes", E_INVALIDARG},
        {"256 characters", tooLong.c_str(), E_INVALIDARG},
        {"255 characters", longest.c_str(), S_OK},
        {"an endpoint identifier", L"{0.0.1.00000000}.{8d4a3c3e-4b8c-4b7a-9a8e-52d0f0c1a0b1}", S_OK},
        {"slash and dots", L"../a/b", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_HR(c.expected, ValidateEndpointId(c.id));
    }
}

// Whatever the identifier, nothing outside the endpoint's own key is touched: an empty
// identifier would name Endpoints itself, a backslash any key below the store's root.
TEST(EndpointRegistry, RefusedIdentifiersTouchNothing) {
    TestEndpoint endpoint(L"refused");
    const std::wstring escape = L"..\\x";
    for (LPCWSTR id : {L"", L"\\", L"a\\b", escape.c_str()}) {
        SCOPED_TRACE(testing::Message() << "id \"" << std::string(id, id + wcslen(id)) << "\"");
        EXPECT_HR(E_INVALIDARG, AddEndpoint(id));
        EXPECT_HR(E_INVALIDARG, RemoveEndpoint(id));
        EXPECT_HR(E_INVALIDARG, SetForcedAnswer(id, StoreOperation::Read, E_FAIL));
        const BYTE empty[2] = {};
        EXPECT_HR(E_INVALIDARG, WriteStoredValue(id, 1, kInboundNrKey, empty, sizeof empty));
    }
    EXPECT_TRUE(KeyExists(EndpointKeyPath(endpoint.id())));
    // One set of data for both bitnesses: nothing of it in the 32-bit view.
    EXPECT_FALSE(KeyExists(EndpointKeyPath(endpoint.id()), KEY_WOW64_32KEY));
    EXPECT_FALSE(KeyExists(std::wstring(kEndpointsKeyPath) + L"\\a"));
    EXPECT_EQ(REG_NONE, ReadRaw(kEndpointsKeyPath, kForcedReadAnswerName).type);
}

// The longest identifier the store takes is one the registry takes as a key name.
TEST(EndpointRegistry, TheLongestIdentifierNamesAnEndpoint) {
    std::wstring id = test::UniqueEndpointId(L"longest");
    id.resize(kMaxEndpointIdChars, L'z');
    ASSERT_HR(S_OK, AddEndpoint(id.c_str()));
    const BYTE stored[] = {0x13, 0x00, 1, 0, 0, 0};
    EXPECT_HR(S_OK, WriteStoredValue(id.c_str(), 1, kInboundNrKey, stored, sizeof stored));
    UniquePropVariant value;
    EXPECT_HR(S_OK, ReadProperty(id.c_str(), 1, kInboundNrKey, value.put()));
    EXPECT_EQ(VT_UI4, value->vt);
    EXPECT_HR(S_OK, RemoveEndpoint(id.c_str()));
}

// The platform's registry has no "..": it is a name like any other, below Endpoints.
TEST(EndpointRegistry, DotsNameAnEndpointBelowTheStoresOwnKey) {
    RemoveEndpoint(L"..");
    ASSERT_HR(S_OK, AddEndpoint(L".."));
    EXPECT_TRUE(KeyExists(EndpointKeyPath(L"..") + L"\\Effects"));
    EXPECT_FALSE(KeyExists(L"Software\\Rynapi\\EndpointStore\\Effects"));
    EXPECT_HR(S_OK, RemoveEndpoint(L".."));
}

TEST(EndpointRegistry, PropertyNamesAreTheKeyInRegistryForm) {
    wchar_t szName[kPropertyNameChars];
    FormatPropertyName(kInboundNrKey, szName);
    EXPECT_STREQ(kInboundNrName, szName);
    const PROPERTYKEY largest = {
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, 0xFFFFFFFF};
    FormatPropertyName(largest, szName);
    EXPECT_STREQ(L"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF},4294967295", szName);

    struct Case {
        LPCWSTR name;
        bool parses;
    } cases[] = {
        {kInboundNrName, true},
        {L"{62ed63e1-4ba0-45ba-b9c5-07a20f57f1dd},2531946496", true},
        {L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},0x96EA7000", true},
        {L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},4294967296", false},
        {L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},", false},
        {L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},25x", false},
        {L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD}2531946496", false},
        {L"62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD,2531946496", false},
        {L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DG},2531946496", false},
        {L"{62ED63E1+4BA0-45BA-B9C5-07A20F57F1DD},2531946496", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        PROPERTYKEY key = {};
        ASSERT_EQ(c.parses, ParsePropertyName(c.name, &key));
        if (c.parses) {
            EXPECT_TRUE(IsEqualGUID(kInboundNrKey.fmtid, key.fmtid));
            EXPECT_EQ(kInboundNrKey.pid, key.pid);
        }
    }
}

// The layout the README documents: one REG_BINARY value per property, below the store's
// key of the endpoint, named by the property key.
TEST(EndpointRegistry, PropertiesLandInTheSelectedStoreKey) {
    TestEndpoint endpoint(L"layout");
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = 0x01020304;
    ASSERT_HR(S_OK, WriteProperty(endpoint.id(), 1, kInboundNrKey, &value));
    value.ulVal = 0x0A0B0C0D;
    ASSERT_HR(S_OK, WriteProperty(endpoint.id(), 0, kInboundNrKey, &value));

    const RawValue effects = ReadRaw(EndpointKeyPath(endpoint.id()) + L"\\Effects", kInboundNrName);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), effects.type);
    EXPECT_EQ((Bytes{0x13, 0x00, 0x04, 0x03, 0x02, 0x01}), effects.bytes);
    const RawValue device = ReadRaw(EndpointKeyPath(endpoint.id()) + L"\\Device", kInboundNrName);
    EXPECT_EQ((Bytes{0x13, 0x00, 0x0D, 0x0C, 0x0B, 0x0A}), device.bytes);

    EXPECT_HR(E_INVALIDARG, WriteProperty(endpoint.id(), 2, kInboundNrKey, &value));
    EXPECT_HR(E_INVALIDARG, WriteProperty(endpoint.id(), -1, kInboundNrKey, &value));
}

TEST(EndpointRegistry, EndpointsAreAddedListedAndRemovedWithTheirData) {
    const std::wstring id = test::UniqueEndpointId(L"lifetime");
    RemoveEndpoint(id.c_str());
    auto listed = [&] {
        std::vector<std::wstring> ids;
        EXPECT_HR(S_OK, ForEachEndpoint(
                            [](void* pContext, LPCWSTR pszId) -> HRESULT {
                                static_cast<std::vector<std::wstring>*>(pContext)->push_back(pszId);
                                return S_OK;
                            },
                            &ids));
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_FALSE(listed());

    ASSERT_HR(S_OK, AddEndpoint(id.c_str()));
    EXPECT_TRUE(listed());
    const BYTE stored[] = {0x41, 0x00, 0x01};
    ASSERT_HR(S_OK, WriteStoredValue(id.c_str(), 1, kInboundNrKey, stored, sizeof stored));
    // Adding again keeps what is there.
    EXPECT_HR(S_FALSE, AddEndpoint(id.c_str()));
    DWORD type = REG_NONE;
    ByteBuffer bytes;
    EXPECT_HR(S_OK, ReadStoredValue(id.c_str(), 1, kInboundNrKey, &type, &bytes));
    EXPECT_EQ(3u, bytes.size());

    EXPECT_HR(S_OK, RemoveEndpoint(id.c_str()));
    EXPECT_FALSE(listed());
    EXPECT_FALSE(KeyExists(EndpointKeyPath(id.c_str())));
    EXPECT_HR(kEndpointNotFound, RemoveEndpoint(id.c_str()));
    EXPECT_HR(kEndpointNotFound, ReadStoredValue(id.c_str(), 1, kInboundNrKey, &type, &bytes));
    EXPECT_HR(kEndpointNotFound, WriteStoredValue(id.c_str(), 1, kInboundNrKey, stored, sizeof stored));
    // A write to a removed endpoint does not bring it back.
    EXPECT_FALSE(KeyExists(EndpointKeyPath(id.c_str())));
}

TEST(EndpointRegistry, StoredValuesAreEnumeratedAsTheRegistryHoldsThem) {
    TestEndpoint endpoint(L"enumerate");
    const BYTE blob[] = {0x41, 0x00, 0x01, 0x02};
    ASSERT_HR(S_OK, WriteStoredValue(endpoint.id(), 1, kInboundNrKey, blob, sizeof blob));
    // A value longer than any buffer the enumeration starts with.
    Bytes large(3000, 0x5A);
    large[0] = 0x41;
    large[1] = 0x00;
    const PROPERTYKEY other = {kInboundNrKey.fmtid, 7};
    ASSERT_HR(S_OK, WriteStoredValue(endpoint.id(), 1, other, large.data(), large.size()));

    struct Seen {
        std::wstring name;
        DWORD type;
        Bytes bytes;
    };
    std::vector<Seen> seen;
    ASSERT_HR(S_OK,
              ForEachStoredValue(
                  endpoint.id(), 1,
                  [](void* pContext, LPCWSTR pszName, DWORD type, const BYTE* pData, size_t cb) -> HRESULT {
                      static_cast<std::vector<Seen>*>(pContext)->push_back(
                          {pszName, type, Bytes(pData, pData + cb)});
                      return S_OK;
                  },
                  &seen));
    ASSERT_EQ(2u, seen.size());
    for (const Seen& s : seen) {
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), s.type);
        if (s.name == kInboundNrName) {
            EXPECT_EQ(Bytes(blob, blob + sizeof blob), s.bytes);
        } else {
            EXPECT_EQ(L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},7", s.name);
            EXPECT_EQ(large, s.bytes);
        }
    }
    // The visitor's failure stops the walk and comes back.
    int calls = 0;
    EXPECT_HR(E_ABORT, ForEachStoredValue(
                           endpoint.id(), 1,
                           [](void* pContext, LPCWSTR, DWORD, const BYTE*, size_t) -> HRESULT {
                               ++*static_cast<int*>(pContext);
                               return E_ABORT;
                           },
                           &calls));
    EXPECT_EQ(1, calls);
}

TEST(EndpointRegistry, ValuesOfAnotherFormReadAsUndecodable) {
    TestEndpoint endpoint(L"foreign");
    const DWORD number = 1;
    PlantValue(EndpointKeyPath(endpoint.id()) + L"\\Effects", kInboundNrName, REG_DWORD, &number,
               sizeof number);
    PROPVARIANT value;
    value.vt = VT_UI4;
    EXPECT_HR(kUndecodableValue, ReadProperty(endpoint.id(), 1, kInboundNrKey, &value));
    EXPECT_EQ(VT_EMPTY, value.vt);
    // Never written reads as empty, without failure.
    EXPECT_HR(S_OK, ReadProperty(endpoint.id(), 0, kInboundNrKey, &value));
    EXPECT_EQ(VT_EMPTY, value.vt);
}

TEST(EndpointRegistry, ForcedAnswersAreKeptBesideTheEndpoint) {
    TestEndpoint endpoint(L"forced");
    HRESULT hr = E_FAIL;
    EXPECT_HR(S_FALSE, GetForcedAnswer(endpoint.id(), StoreOperation::Read, &hr));
    EXPECT_HR(S_OK, hr);

    ASSERT_HR(S_OK, SetForcedAnswer(endpoint.id(), StoreOperation::Read, S_FALSE));
    ASSERT_HR(S_OK, SetForcedAnswer(endpoint.id(), StoreOperation::Write, E_ACCESSDENIED));
    EXPECT_HR(S_OK, GetForcedAnswer(endpoint.id(), StoreOperation::Read, &hr));
    EXPECT_HR(S_FALSE, hr);
    EXPECT_HR(S_OK, GetForcedAnswer(endpoint.id(), StoreOperation::Write, &hr));
    EXPECT_HR(E_ACCESSDENIED, hr);
    const RawValue raw = ReadRaw(EndpointKeyPath(endpoint.id()), kForcedWriteAnswerName);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), raw.type);
    EXPECT_EQ((Bytes{0x05, 0x00, 0x07, 0x80}), raw.bytes);

    EXPECT_HR(S_OK, ClearForcedAnswer(endpoint.id(), StoreOperation::Read));
    EXPECT_HR(S_FALSE, ClearForcedAnswer(endpoint.id(), StoreOperation::Read));
    EXPECT_HR(S_FALSE, GetForcedAnswer(endpoint.id(), StoreOperation::Read, &hr));

    const wchar_t text[] = L"1";
    PlantValue(EndpointKeyPath(endpoint.id()), kForcedReadAnswerName, REG_SZ, text, sizeof text);
    EXPECT_HR(kUndecodableValue, GetForcedAnswer(endpoint.id(), StoreOperation::Read, &hr));

    const std::wstring missing = test::UniqueEndpointId(L"forced-missing");
    EXPECT_HR(kEndpointNotFound, GetForcedAnswer(missing.c_str(), StoreOperation::Read, &hr));
    EXPECT_HR(kEndpointNotFound, SetForcedAnswer(missing.c_str(), StoreOperation::Read, E_FAIL));
    EXPECT_FALSE(KeyExists(EndpointKeyPath(missing.c_str())));
}

}  // namespace
}  // namespace rynapi::store
