// ReadString against the test prefix's registry: any length, default values, failures.
#include "common/registry_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_registry_key.h"

namespace rynapi {
namespace {

using test::ScratchRegistryKey;

// A value of a test's own: its type and its bytes as stored.
struct StoredValue {
    DWORD type;
    std::vector<BYTE> bytes;
};

StoredValue Text(DWORD type, const std::wstring& text, bool withNul = true) {
    const BYTE* first = reinterpret_cast<const BYTE*>(text.c_str());
    const size_t cb = (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t);
    return {type, std::vector<BYTE>(first, first + cb)};
}

class RegistryStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, m_scratch.get());
        ASSERT_TRUE(SetEnvironmentVariableW(L"RYNAPI_TEST_FOLDER", L"C:\\some folder"));
    }
    void TearDown() override { SetEnvironmentVariableW(L"RYNAPI_TEST_FOLDER", nullptr); }

    void Store(const wchar_t* name, const StoredValue& value) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(m_scratch.get(), name, 0, value.type, value.bytes.data(),
                                                static_cast<DWORD>(value.bytes.size())));
    }

    ScratchRegistryKey m_scratch;
};

TEST_F(RegistryStringTest, ReadsStringsOfAnyLengthEndedWithANul) {
    const std::wstring longPath = L"C:\\" + std::wstring(40000, L'a') + L"\\rynapi.dll";
    struct Case {
        const char* what;
        StoredValue stored;
        StringExpansion expansion;
        std::wstring expected;
    };
    const Case cases[] = {
        {"REG_SZ", Text(REG_SZ, L"C:\\x\\rynapi.dll"), StringExpansion::kAsStored, L"C:\\x\\rynapi.dll"},
        {"REG_SZ stored without its NUL", Text(REG_SZ, L"C:\\x\\rynapi.dll", false),
         StringExpansion::kAsStored, L"C:\\x\\rynapi.dll"},
        {"empty REG_SZ", Text(REG_SZ, L""), StringExpansion::kAsStored, L""},
        {"REG_SZ longer than any fixed buffer", Text(REG_SZ, longPath), StringExpansion::kAsStored, longPath},
        {"REG_SZ is never expanded", Text(REG_SZ, L"%RYNAPI_TEST_FOLDER%\\rynapi.dll"),
         StringExpansion::kExpandEnvironment, L"%RYNAPI_TEST_FOLDER%\\rynapi.dll"},
        {"REG_EXPAND_SZ expanded", Text(REG_EXPAND_SZ, L"%RYNAPI_TEST_FOLDER%\\rynapi.dll"),
         StringExpansion::kExpandEnvironment, L"C:\\some folder\\rynapi.dll"},
        {"REG_EXPAND_SZ as stored", Text(REG_EXPAND_SZ, L"%RYNAPI_TEST_FOLDER%\\rynapi.dll"),
         StringExpansion::kAsStored, L"%RYNAPI_TEST_FOLDER%\\rynapi.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(L"value", c.stored);
        RegistryString text;
        ASSERT_EQ(ERROR_SUCCESS, ReadRegistryString(m_scratch.get(), nullptr, L"value", c.expansion, &text));
        EXPECT_EQ(c.expected, std::wstring(text.c_str()));
        EXPECT_EQ(c.expected.size(), text.length());
    }
}

TEST_F(RegistryStringTest, DefaultValueOfASubkey) {
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(m_scratch.get(), L"InprocServer32", 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &raw, nullptr));
    UniqueHkey server(raw);
    const StoredValue path = Text(REG_SZ, L"C:\\x\\rynapi.dll");
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(server.get(), nullptr, 0, path.type, path.bytes.data(), path.bytes.size()));
    RegistryString text;
    ASSERT_EQ(ERROR_SUCCESS, ReadRegistryString(m_scratch.get(), L"InprocServer32", nullptr,
                                                StringExpansion::kExpandEnvironment, &text));
    EXPECT_STREQ(L"C:\\x\\rynapi.dll", text.c_str());
}

TEST_F(RegistryStringTest, FailuresLeaveTheStringEmpty) {
    const DWORD number = 7;
    Store(L"number", {REG_DWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&number),
                                                   reinterpret_cast<const BYTE*>(&number + 1))});
    Store(L"list", Text(REG_MULTI_SZ, std::wstring(L"a\0b\0", 4)));
    Store(L"text", Text(REG_SZ, L"left from before"));
    struct Case {
        const char* what;
        const wchar_t* subKey;
        const wchar_t* name;
        LONG expected;
    };
    const Case cases[] = {
        {"a missing value", nullptr, L"missing", ERROR_FILE_NOT_FOUND},
        {"a missing key", L"missing", nullptr, ERROR_FILE_NOT_FOUND},
        {"REG_DWORD", nullptr, L"number", ERROR_UNSUPPORTED_TYPE},
        {"REG_MULTI_SZ", nullptr, L"list", ERROR_UNSUPPORTED_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (StringExpansion expansion : {StringExpansion::kAsStored, StringExpansion::kExpandEnvironment}) {
            RegistryString text;
            ASSERT_EQ(ERROR_SUCCESS, ReadRegistryString(m_scratch.get(), nullptr, L"text", expansion, &text));
            EXPECT_EQ(c.expected, ReadRegistryString(m_scratch.get(), c.subKey, c.name, expansion, &text));
            EXPECT_STREQ(L"", text.c_str());
            EXPECT_EQ(0u, text.length());
        }
    }
}

}  // namespace
}  // namespace rynapi
