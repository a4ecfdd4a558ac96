// RegistryKey against the registry of the test prefix, each test below a scratch key.
#include "registration/registry_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_resource.h"
#include "support/registry_tree.h"
#include "support/scratch_registry_key.h"

namespace rynapi {
namespace {

using test::DescribeTree;
using test::KeyExists;
using test::ReadValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

void MakeKey(HKEY parent, const wchar_t* path) {
    UniqueHkey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
}

void SetString(HKEY parent, const wchar_t* path, const wchar_t* name, const wchar_t* text) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(parent, path, name, REG_SZ, text,
                                             static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))));
}

registry_key_detail::DeleteKeyExFunction PlatformDeleteKeyEx() {
    return reinterpret_cast<registry_key_detail::DeleteKeyExFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"Advapi32.dll"), "RegDeleteKeyExW")));
}

// Stands in for RegDeleteKeyExW to see what DeleteSubkey passes, and forwards the call.
struct DeleteKeyExCall {
    std::wstring name;
    REGSAM sam;
};
std::vector<DeleteKeyExCall> g_deleteKeyExCalls;
LONG WINAPI RecordingDeleteKeyEx(HKEY key, LPCWSTR name, REGSAM sam, DWORD reserved) {
    g_deleteKeyExCalls.push_back({name, sam});
    return PlatformDeleteKeyEx()(key, name, sam, reserved);
}

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, scratch.get());
        g_deleteKeyExCalls.clear();
    }
    void TearDown() override {
        // Every test leaves the process-wide lookup as the platform would have it.
        registry_key_detail::SetDeleteKeyExState(PlatformDeleteKeyEx(), true);
    }
    test::ScratchRegistryKey scratch;
};

TEST_F(RegistryKeyTest, OpenOfAbsentKeyKeepsTheHeldKeyOpen) {
    MakeKey(scratch.get(), L"present");
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"present", KEY_READ | KEY_WRITE));
    const HKEY held = key.Handle;

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.OpenKey(scratch.get(), L"absent", KEY_READ));
    EXPECT_EQ(held, key.Handle);
    // Still open: a value goes in through it.
    EXPECT_EQ(ERROR_SUCCESS, key.WriteDword(L"n", 1));
    EXPECT_EQ(REG_DWORD, ReadValue(scratch.get(), L"present", L"n").type);
}

TEST_F(RegistryKeyTest, OpenWithNullNameGivesASecondHandleToTheParent) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_WRITE));
    EXPECT_NE(nullptr, key.Handle);
    EXPECT_NE(scratch.get(), key.Handle);
    EXPECT_EQ(ERROR_SUCCESS, key.WriteString(L"v", L"x"));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("v = sz \"x\""));
}

TEST_F(RegistryKeyTest, ViewBitsFollowTheOpenAndReachRegDeleteKeyEx) {
    MakeKey(scratch.get(), L"parent\\child");
    registry_key_detail::SetDeleteKeyExState(&RecordingDeleteKeyEx, true);

    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"parent", KEY_READ | KEY_WRITE | KEY_WOW64_64KEY));
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), key.ViewBits);
    EXPECT_EQ(ERROR_SUCCESS, key.DeleteSubkey(L"child"));
    ASSERT_EQ(1u, g_deleteKeyExCalls.size());
    EXPECT_EQ(L"child", g_deleteKeyExCalls[0].name);
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), g_deleteKeyExCalls[0].sam);

    ASSERT_EQ(ERROR_SUCCESS, key.CreateKey(scratch.get(), L"parent"));
    EXPECT_EQ(0u, key.ViewBits);
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"parent", KEY_READ | KEY_WOW64_32KEY));
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_32KEY), key.ViewBits);
    EXPECT_EQ(ERROR_SUCCESS, key.CloseKey());
    EXPECT_EQ(nullptr, key.Handle);
    EXPECT_EQ(0u, key.ViewBits);
    EXPECT_EQ(ERROR_SUCCESS, key.CloseKey());  // nothing held: nothing to close
}

TEST_F(RegistryKeyTest, DeleteTreeUsesTheViewBitsBelowAtEveryDepth) {
    MakeKey(scratch.get(), L"tree\\a\\aa");
    registry_key_detail::SetDeleteKeyExState(&RecordingDeleteKeyEx, true);
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_ALL_ACCESS | KEY_WOW64_64KEY));
    EXPECT_EQ(ERROR_SUCCESS, key.DeleteTree(L"tree"));
    ASSERT_EQ(3u, g_deleteKeyExCalls.size());
    // Deepest first.
    EXPECT_EQ(L"aa", g_deleteKeyExCalls[0].name);
    EXPECT_EQ(L"a", g_deleteKeyExCalls[1].name);
    EXPECT_EQ(L"tree", g_deleteKeyExCalls[2].name);
    for (const DeleteKeyExCall& call : g_deleteKeyExCalls)
        EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), call.sam);
}

TEST_F(RegistryKeyTest, WithoutRegDeleteKeyExEveryDeletionUsesRegDeleteKey) {
    MakeKey(scratch.get(), L"one");
    MakeKey(scratch.get(), L"two");
    // As on a platform whose registry library lacks the function: looked up, not found.
    registry_key_detail::SetDeleteKeyExState(nullptr, true);
    BorrowedRegistryKey parent(scratch.get());
    EXPECT_EQ(ERROR_SUCCESS, parent->DeleteSubkey(L"one"));
    EXPECT_EQ(ERROR_SUCCESS, parent->DeleteSubkey(L"two"));
    EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
    // The lookup is not tried again.
    EXPECT_TRUE(registry_key_detail::DeleteKeyExLookedUp());
    EXPECT_EQ(nullptr, registry_key_detail::DeleteKeyExEntry());
}

TEST_F(RegistryKeyTest, FirstDeletionLooksRegDeleteKeyExUpInTheLoadedRegistryLibrary) {
    MakeKey(scratch.get(), L"k");
    registry_key_detail::SetDeleteKeyExState(nullptr, false);
    BorrowedRegistryKey parent(scratch.get());
    EXPECT_EQ(ERROR_SUCCESS, parent->DeleteSubkey(L"k"));
    EXPECT_TRUE(registry_key_detail::DeleteKeyExLookedUp());
    EXPECT_NE(nullptr, registry_key_detail::DeleteKeyExEntry());
    EXPECT_EQ(PlatformDeleteKeyEx(), registry_key_detail::DeleteKeyExEntry());
}

TEST_F(RegistryKeyTest, DeleteSubkeyLeavesAKeyThatHasSubkeys) {
    MakeKey(scratch.get(), L"k\\child");
    BorrowedRegistryKey parent(scratch.get());
    EXPECT_NE(ERROR_SUCCESS, parent->DeleteSubkey(L"k"));
    EXPECT_TRUE(KeyExists(scratch.get(), L"k\\child"));
}

TEST_F(RegistryKeyTest, DeleteTreeOfAbsentKeyChangesNothing) {
    MakeKey(scratch.get(), L"other\\child");
    BorrowedRegistryKey parent(scratch.get());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, parent->DeleteTree(L"absent"));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("other", "other\\child"));
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesTheWholeTreeAndNothingBeside) {
    MakeKey(scratch.get(), L"tree\\a\\aa");
    MakeKey(scratch.get(), L"tree\\a\\ab");
    MakeKey(scratch.get(), L"tree\\b");
    SetString(scratch.get(), L"tree\\a\\aa", L"v", L"x");
    SetString(scratch.get(), L"tree", nullptr, L"default");
    MakeKey(scratch.get(), L"treeSibling\\kept");

    BorrowedRegistryKey parent(scratch.get());
    EXPECT_EQ(ERROR_SUCCESS, parent->DeleteTree(L"tree"));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("treeSibling", "treeSibling\\kept"));
}

TEST_F(RegistryKeyTest, HasSubkeysCountsKeysNotValues) {
    MakeKey(scratch.get(), L"withValues");
    SetString(scratch.get(), L"withValues", L"v", L"x");
    SetString(scratch.get(), L"withValues", nullptr, L"d");
    MakeKey(scratch.get(), L"withChild\\child");

    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"withValues", KEY_READ));
    EXPECT_FALSE(RegistryKey::HasSubkeys(key.Handle));
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"withChild", KEY_READ));
    EXPECT_TRUE(RegistryKey::HasSubkeys(key.Handle));
    EXPECT_FALSE(RegistryKey::HasSubkeys(nullptr));  // the platform cannot tell
}

TEST_F(RegistryKeyTest, CreateKeyOpensAnExistingKeyAndKeepsItsValues) {
    SetString(scratch.get(), L"k", L"v", L"kept");
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.CreateKey(scratch.get(), L"k"));
    EXPECT_EQ(ERROR_SUCCESS, key.WriteDword(L"n", 7));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("k", "k n = dword 0x7", "k v = sz \"kept\""));
}

TEST_F(RegistryKeyTest, CreateKeyFailureLeavesTheKeyAsItWas) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.CreateKey(scratch.get(), L"k"));
    const HKEY held = key.Handle;
    // A key cannot be created below a closed handle.
    HKEY closed = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(scratch.get(), nullptr, 0, KEY_ALL_ACCESS, &closed));
    RegCloseKey(closed);
    EXPECT_NE(ERROR_SUCCESS, key.CreateKey(closed, L"x"));
    EXPECT_EQ(held, key.Handle);
}

struct WriterCase {
    const char* what;
    LONG (*write)(RegistryKey&);
    DWORD type;
    std::vector<BYTE> bytes;
};

std::vector<BYTE> Utf16Bytes(const wchar_t* text, size_t cch) {
    const BYTE* b = reinterpret_cast<const BYTE*>(text);
    return std::vector<BYTE>(b, b + cch * sizeof(wchar_t));
}

TEST_F(RegistryKeyTest, WritersStoreTheirTypesAndByteCounts) {
    const WriterCase cases[] = {
        {"empty string: its terminator alone", [](RegistryKey& k) { return k.WriteString(L"v", L""); },
         REG_SZ, Utf16Bytes(L"", 1)},
        {"string with its terminator", [](RegistryKey& k) { return k.WriteString(L"v", L"abc"); }, REG_SZ,
         Utf16Bytes(L"abc", 4)},
        {"dword, least significant byte first",
         [](RegistryKey& k) { return k.WriteDword(L"v", 0x12345678); },
         REG_DWORD,
         {0x78, 0x56, 0x34, 0x12}},
        {"multi-string a, b", [](RegistryKey& k) { return k.WriteMultiString(L"v", L"a\0b\0"); },
         REG_MULTI_SZ, Utf16Bytes(L"a\0b\0", 5)},
        {"multi-string stops at the first empty string",
         [](RegistryKey& k) { return k.WriteMultiString(L"v", L"a\0\0b\0"); }, REG_MULTI_SZ,
         Utf16Bytes(L"a\0", 3)},
        {"multi-string whose first string is empty",
         [](RegistryKey& k) { return k.WriteMultiString(L"v", L"\0a\0"); }, REG_MULTI_SZ, Utf16Bytes(L"", 1)},
        {"binary",
         [](RegistryKey& k) { return k.WriteBinary(L"v", "\x01\x00\xff", 3); },
         REG_BINARY,
         {0x01, 0x00, 0xff}},
        {"empty binary", [](RegistryKey& k) { return k.WriteBinary(L"v", nullptr, 0); }, REG_BINARY, {}},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_ALL_ACCESS));
        EXPECT_EQ(ERROR_SUCCESS, c.write(key));
        const test::RegistryValue value = ReadValue(scratch.get(), nullptr, L"v");
        EXPECT_EQ(ERROR_SUCCESS, value.result);
        EXPECT_EQ(c.type, value.type);
        EXPECT_EQ(c.bytes, value.bytes);
    }
}

TEST_F(RegistryKeyTest, NullValueNameWritesTheDefaultValue) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_ALL_ACCESS));
    EXPECT_EQ(ERROR_SUCCESS, key.WriteString(nullptr, L"d"));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("@ = sz \"d\""));
}

TEST_F(RegistryKeyTest, MultiStringWithoutListIsInvalidDataAndWritesNothing) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_ALL_ACCESS));
    EXPECT_EQ(ERROR_INVALID_DATA, key.WriteMultiString(L"v", nullptr));
    EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
}

TEST_F(RegistryKeyTest, DeleteValue) {
    SetString(scratch.get(), nullptr, L"v", L"x");
    SetString(scratch.get(), nullptr, L"w", L"y");
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_ALL_ACCESS));
    EXPECT_EQ(ERROR_SUCCESS, key.DeleteValue(L"v"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.DeleteValue(L"v"));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("w = sz \"y\""));
}

TEST_F(RegistryKeyTest, BorrowedKeyIsNeverClosed) {
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(scratch.get(), nullptr, 0, KEY_ALL_ACCESS, &parent));
    {
        BorrowedRegistryKey borrowed(parent);
        EXPECT_EQ(ERROR_SUCCESS, borrowed->WriteDword(L"n", 1));
    }
    // The handle is still the caller's and still open.
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(parent, L"m", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
}

TEST_F(RegistryKeyTest, MovedKeyOwnsTheHandle) {
    RegistryKey first;
    ASSERT_EQ(ERROR_SUCCESS, first.OpenKey(scratch.get(), nullptr, KEY_ALL_ACCESS | KEY_WOW64_64KEY));
    const HKEY handle = first.Handle;
    RegistryKey second(std::move(first));
    EXPECT_EQ(nullptr, first.Handle);
    EXPECT_EQ(handle, second.Handle);
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), second.ViewBits);
    EXPECT_EQ(ERROR_SUCCESS, second.WriteDword(L"n", 1));
}

}  // namespace
}  // namespace rynapi
