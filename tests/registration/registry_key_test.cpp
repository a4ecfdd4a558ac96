// RegistryKey against the registry of the test prefix, each test below a scratch key.
#include "registration/registry_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_resource.h"
#include "support/registry_call_watch.h"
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

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, scratch.get()); }
    test::ScratchRegistryKey scratch;
};

// The machine's class keys are kept apart per registry view, by Windows and by Wine: a
// key of the tests' own there, made in both views, shows which view a deletion reached.
constexpr wchar_t kViewsTestKey[] = L"CLSID\\{6E1D0C55-43A8-4C1B-9D4E-2B7F0A9C3E61}";
constexpr REGSAM kThisView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// HKEY_LOCAL_MACHINE\Software\Classes of one view, opened for read and write.
UniqueHkey MachineClasses(REGSAM view) {
    UniqueHkey classes;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0,
                                           KEY_READ | KEY_WRITE | view, classes.put()));
    return classes;
}

// What kViewsTestKey holds in one view (the key opened in one call with the view's flag).
std::vector<std::string> ViewsTestTree(REGSAM view) {
    UniqueHkey key;
    const std::wstring path = std::wstring(L"Software\\Classes\\") + kViewsTestKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS)
        return {"(absent)"};
    return DescribeTree(key.get());
}

// kViewsTestKey with `below` beneath it in both views while the object lives.
class KeyInBothViews {
public:
    explicit KeyInBothViews(const wchar_t* below) {
        for (REGSAM view : {kThisView, kOtherView}) {
            UniqueHkey key;
            const std::wstring path = std::wstring(L"Software\\Classes\\") + kViewsTestKey + L"\\" + below;
            EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                     KEY_ALL_ACCESS | view, nullptr, key.put(), nullptr));
        }
    }
    KeyInBothViews(const KeyInBothViews&) = delete;
    KeyInBothViews& operator=(const KeyInBothViews&) = delete;
    ~KeyInBothViews() {
        for (REGSAM view : {kThisView, kOtherView}) {
            UniqueHkey classes = MachineClasses(view);
            RegDeleteTreeW(classes.get(), kViewsTestKey);
            RegDeleteKeyExW(classes.get(), kViewsTestKey, view, 0);
        }
    }
};

TEST_F(RegistryKeyTest, OpenOfAbsentKeyKeepsTheHeldKeyOpen) {
    MakeKey(scratch.get(), L"present");
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"present", KEY_READ | KEY_WRITE));
    const HKEY held = key.get();

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.OpenKey(scratch.get(), L"absent", KEY_READ));
    EXPECT_EQ(held, key.get());
    // Still open: a value goes in through it.
    EXPECT_EQ(ERROR_SUCCESS, key.WriteDword(L"n", 1));
    EXPECT_EQ(REG_DWORD, ReadValue(scratch.get(), L"present", L"n").type);
}

TEST_F(RegistryKeyTest, OpenWithNullNameGivesASecondHandleToTheParent) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_WRITE));
    EXPECT_NE(nullptr, key.get());
    EXPECT_NE(scratch.get(), key.get());
    EXPECT_EQ(ERROR_SUCCESS, key.WriteString(L"v", L"x"));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("v = sz \"x\""));
}

// The deletions below name their keys by paths from HKEY_LOCAL_MACHINE itself, so that
// the view bits alone choose the view (below a handle opened in one view, Wine may keep
// to that view whatever the bits say: docs/platform.md).
TEST_F(RegistryKeyTest, ViewBitsFollowTheOpenAndChooseTheViewOfTheDeletion) {
    KeyInBothViews keys(L"child");
    ASSERT_EQ(std::vector<std::string>{"child"}, ViewsTestTree(kOtherView));

    RegistryKey machine;
    ASSERT_EQ(ERROR_SUCCESS, machine.OpenKey(HKEY_LOCAL_MACHINE, nullptr, KEY_READ | KEY_WRITE | kOtherView));
    EXPECT_EQ(kOtherView, machine.ViewBits());
    const std::wstring child = std::wstring(L"Software\\Classes\\") + kViewsTestKey + L"\\child";
    EXPECT_EQ(ERROR_SUCCESS, machine.DeleteSubkey(child.c_str()));
    EXPECT_THAT(ViewsTestTree(kOtherView), IsEmpty());
    EXPECT_EQ(std::vector<std::string>{"child"}, ViewsTestTree(kThisView));

    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_READ | KEY_WOW64_64KEY));
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), key.ViewBits());
    ASSERT_EQ(ERROR_SUCCESS, key.CreateKey(scratch.get(), L"parent"));
    EXPECT_EQ(0u, key.ViewBits());
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"parent", KEY_READ | KEY_WOW64_32KEY));
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_32KEY), key.ViewBits());
    EXPECT_EQ(ERROR_SUCCESS, key.CloseKey());
    EXPECT_EQ(nullptr, key.get());
    EXPECT_EQ(0u, key.ViewBits());
    EXPECT_EQ(ERROR_SUCCESS, key.CloseKey());  // nothing held: nothing to close
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesTheTreeOfItsViewAlone) {
    KeyInBothViews keys(L"a\\aa");
    RegistryKey machine;
    ASSERT_EQ(ERROR_SUCCESS, machine.OpenKey(HKEY_LOCAL_MACHINE, nullptr, KEY_ALL_ACCESS | kOtherView));
    const std::wstring tree = std::wstring(L"Software\\Classes\\") + kViewsTestKey;
    EXPECT_EQ(ERROR_SUCCESS, machine.DeleteTree(tree.c_str()));
    EXPECT_EQ(std::vector<std::string>{"(absent)"}, ViewsTestTree(kOtherView));
    EXPECT_THAT(ViewsTestTree(kThisView), ElementsAre("a", "a\\aa"));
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

// Windows documents 255 characters for a key name and 512 levels for a tree; Wine takes
// 256 characters and trees deeper than a thread's stack would allow one frame a level.
TEST_F(RegistryKeyTest, DeleteTreeTakesTreesOfAnyDepthWithNamesOfAnyStoredLength) {
    const std::wstring longest(256, L'n');
    UniqueHkey probe;
    if (RegCreateKeyExW(scratch.get(), longest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, probe.put(),
                        nullptr) != ERROR_SUCCESS) {
        GTEST_SKIP() << "the platform takes no key name of 256 characters";
    }
    probe.reset();
    RegDeleteKeyW(scratch.get(), longest.c_str());
    struct Case {
        const char* what;
        std::wstring name;
        int nDepth;
    };
    const Case cases[] = {
        {"a chain of 256-character names", longest, 3},
        {"6,000 levels", L"d", 6000},
        {"4,000 levels of 200 characters", std::wstring(200, L'w'), 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ERROR_SUCCESS, test::MakeKeyChain(scratch.get(), L"tree", c.name, c.nDepth));
        MakeKey(scratch.get(), L"treeSibling\\kept");
        ASSERT_EQ(c.nDepth, test::KeyChainDepth(scratch.get(), L"tree", c.name));

        BorrowedRegistryKey parent(scratch.get());
        EXPECT_EQ(ERROR_SUCCESS, parent->DeleteTree(L"tree"));
        EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("treeSibling", "treeSibling\\kept"));
        RegDeleteTreeW(scratch.get(), nullptr);
    }
}

TEST_F(RegistryKeyTest, HasSubkeysCountsKeysNotValues) {
    MakeKey(scratch.get(), L"withValues");
    SetString(scratch.get(), L"withValues", L"v", L"x");
    SetString(scratch.get(), L"withValues", nullptr, L"d");
    MakeKey(scratch.get(), L"withChild\\child");

    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"withValues", KEY_READ));
    EXPECT_FALSE(RegistryKey::HasSubkeys(key.get()));
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), L"withChild", KEY_READ));
    EXPECT_TRUE(RegistryKey::HasSubkeys(key.get()));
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
    const HKEY held = key.get();
    // A key cannot be created below a closed handle.
    HKEY closed = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(scratch.get(), nullptr, 0, KEY_ALL_ACCESS, &closed));
    RegCloseKey(closed);
    EXPECT_NE(ERROR_SUCCESS, key.CreateKey(closed, L"x"));
    EXPECT_EQ(held, key.get());
}

// The close of the handle held before cannot be made to fail but by a stand-in: the open
// or create that replaces it succeeds all the same, holds the new key, and says nothing
// of the old one.
TEST_F(RegistryKeyTest, ASuccessfulOpenOrCreateHoldsTheNewKeyWhateverTheOldOnesClose) {
    test::RegistryCallWatch watch(GetModuleHandleW(nullptr));
    ASSERT_TRUE(watch.Installed());
    struct Case {
        const char* what;
        LONG (*replace)(RegistryKey&, HKEY);
        REGSAM viewBits;
    };
    const Case cases[] = {
        {"OpenKey",
         [](RegistryKey& key, HKEY parent) {
             return key.OpenKey(parent, nullptr, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
         },
         KEY_WOW64_64KEY},
        {"CreateKey", [](RegistryKey& key, HKEY parent) { return key.CreateKey(parent, L"k"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_READ));
        const HKEY old = key.get();
        watch.ArmCallOf(test::RegistryCallWatch::Function::CloseKey, 1, ERROR_WRITE_FAULT);
        EXPECT_EQ(ERROR_SUCCESS, c.replace(key, scratch.get()));
        watch.Disarm();
        EXPECT_TRUE(watch.Failed()) << "the old key was not closed";
        EXPECT_NE(nullptr, key.get());
        EXPECT_NE(old, key.get());
        EXPECT_EQ(c.viewBits, key.ViewBits());
        EXPECT_EQ(ERROR_SUCCESS, key.WriteDword(L"n", 1));
    }
}

TEST_F(RegistryKeyTest, ResetClosesAndKeepsTheLastError) {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.OpenKey(scratch.get(), nullptr, KEY_ALL_ACCESS | KEY_WOW64_64KEY));
    HKEY other = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(scratch.get(), nullptr, 0, KEY_ALL_ACCESS, &other));
    SetLastError(ERROR_ACCESS_DENIED);
    key.reset(other);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(other, key.get());
    EXPECT_EQ(0u, key.ViewBits());
    SetLastError(ERROR_NOT_FOUND);
    key.reset();
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, key.get());
    // The handle it held is closed: the platform refuses it now.
    EXPECT_NE(ERROR_SUCCESS, RegSetValueExW(other, L"m", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2));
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
    const HKEY handle = first.get();
    RegistryKey second(std::move(first));
    EXPECT_EQ(nullptr, first.get());
    EXPECT_EQ(handle, second.get());
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), second.ViewBits());
    EXPECT_EQ(ERROR_SUCCESS, second.WriteDword(L"n", 1));
}

}  // namespace
}  // namespace rynapi
