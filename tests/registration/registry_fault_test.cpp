// The registrar's failure paths at the registry calls it makes, each made to fail by a
// stand-in for that call (the platform cannot be made to fail one chosen call): the exact
// HRESULT that comes back, and what the registry below the scratch key holds afterwards.
#include "registration/registrar.h"
#include "registration/registration_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_resource.h"
#include "support/hresult_printer.h"
#include "support/registry_call_watch.h"
#include "support/registry_tree.h"
#include "support/scratch_registry_key.h"

namespace rynapi {
namespace {

using test::DescribeTree;
using Function = test::RegistryCallWatch::Function;
using Lines = std::vector<std::string>;

constexpr LONG kFault = ERROR_WRITE_FAULT;
const HRESULT kFaultHr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);

// A key, or a key with the string value "pre" ("" for the default value), put in place
// before a case runs.
struct Existing {
    const wchar_t* key;
    const wchar_t* value = nullptr;
};

struct FaultCase {
    const char* what;
    std::vector<Existing> before;
    const wchar_t* script;
    bool bRegister;
    Function function;  // its nth call fails
    size_t nth;
    HRESULT expected;
    Lines after;
};

// What the platform answers for the deletion of a key that still has a subkey.
LONG DeletionOfAKeyWithSubkeys(HKEY scratch) {
    HKEY child = nullptr;
    RegCreateKeyExW(scratch, L"probe\\child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
    RegCloseKey(child);
    const LONG result = RegDeleteKeyW(scratch, L"probe");
    RegDeleteTreeW(scratch, L"probe");
    RegDeleteKeyW(scratch, L"probe");
    return result;
}

class RegistryFaultTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_watch.Installed()); }

    void Run(const FaultCase& c) {
        SCOPED_TRACE(c.what);
        test::ScratchRegistryKey scratch;
        ASSERT_NE(nullptr, scratch.get());
        for (const Existing& existing : c.before) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(scratch.get(), existing.key, 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, &key, nullptr));
            if (existing.value != nullptr)
                RegSetValueExW(key, existing.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"pre"), 8);
            RegCloseKey(key);
        }
        test::PredefinedKeyOverride classesRoot(HKEY_CLASSES_ROOT, scratch.get());
        CScriptRegistrar registrar;
        ScriptParser parser{nullptr, &registrar};
        m_watch.ArmCallOf(c.function, c.nth, kFault);
        const HRESULT hr = ApplyScript(parser, c.script, c.bRegister);
        m_watch.Disarm();
        EXPECT_TRUE(m_watch.Failed()) << "the call was not made";
        EXPECT_HR(c.expected, hr);
        EXPECT_EQ(c.after, DescribeTree(scratch.get()));
    }

    test::RegistryCallWatch m_watch{GetModuleHandleW(nullptr)};
};

TEST_F(RegistryFaultTest, RegistrationFailuresAreReportedAndTakenBack) {
    const FaultCase cases[] = {
        {"the create of a key", {}, L"HKCR { k { sub } }", true, Function::CreateKey, 1, kFaultHr, {}},
        {"the create of a subkey: the key made before goes again",
         {},
         L"HKCR { k { sub } }",
         true,
         Function::CreateKey,
         2,
         kFaultHr,
         {}},
        {"below a key that was there: its default value gets back what it held",
         {{L"k", L""}},
         L"HKCR { k = s 'new' { sub } }",
         true,
         Function::CreateKey,
         1,
         kFaultHr,
         {"k", "k @ = sz \"pre\""}},
        // The close of the key that a block held before comes with the next key statement:
        // it fails that statement, and every key made before it is taken back.
        {"the close of the key before a key's create",
         {},
         L"HKCR { k { a b } }",
         true,
         Function::CloseKey,
         1,
         kFaultHr,
         {}},
        {"the close of the key before a key's create, below a key that was there",
         {{L"k", L""}},
         L"HKCR { k = s 'new' { a b } }",
         true,
         Function::CloseKey,
         1,
         kFaultHr,
         {"k", "k @ = sz \"pre\""}},
        {"an S value's write",
         {},
         L"HKCR { k { val v = s 'x' } }",
         true,
         Function::SetValue,
         1,
         kFaultHr,
         {}},
        {"a B value's write",
         {},
         L"HKCR { k { val v = b '01' } }",
         true,
         Function::SetValue,
         1,
         kFaultHr,
         {}},
        {"a D value's write", {}, L"HKCR { k { val v = d '1' } }", true, Function::SetValue, 1, kFaultHr, {}},
        {"an M value's write",
         {},
         L"HKCR { k { val v = m 'a' } }",
         true,
         Function::SetValue,
         1,
         kFaultHr,
         {}},
        {"the second of two writes: the first value is taken back too",
         {{L"k", L"v"}},
         L"HKCR { k { val v = s 'x' val w = s 'y' } }",
         true,
         Function::SetValue,
         2,
         kFaultHr,
         {"k", "k v = sz \"pre\""}},
        {"the read of the value about to be overwritten: nothing is written",
         {{L"k", L"v"}},
         L"HKCR { k { val v = s 'x' } }",
         true,
         Function::QueryValue,
         1,
         kFaultHr,
         {"k", "k v = sz \"pre\""}},
        {"the copy of the tree that ForceRemove removes: nothing is removed",
         {{L"k\\sub", L"v"}},
         L"HKCR { ForceRemove k { new } }",
         true,
         Function::EnumValue,
         1,
         kFaultHr,
         {"k", "k\\sub", "k\\sub v = sz \"pre\""}},
        {"ForceRemove's deletion that leaves part of the old tree: the statement fails",
         {{L"k\\sub"}},
         L"HKCR { ForceRemove k { new } }",
         true,
         Function::DeleteKeyEx,
         1,
         kFaultHr,
         {"k", "k\\sub"}},
    };
    for (const FaultCase& c : cases) Run(c);
}

TEST_F(RegistryFaultTest, RemovalFailuresAreReportedAndWhatWentStaysGone) {
    test::ScratchRegistryKey probe;
    const HRESULT refused = HRESULT_FROM_WIN32(DeletionOfAKeyWithSubkeys(probe.get()));
    ASSERT_TRUE(FAILED(refused)) << "the platform deletes a key that has a subkey";
    const FaultCase cases[] = {
        {"a value's deletion",
         {{L"a"}, {L"k", L"v"}},
         L"HKCR { a k { val v = s 'x' } }",
         false,
         Function::DeleteValue,
         1,
         kFaultHr,
         {"k", "k v = sz \"pre\""}},
        {"the write handle for a value's deletion",
         {{L"k", L"v"}},
         L"HKCR { k { val v = s 'x' } }",
         false,
         Function::OpenKey,
         2,
         kFaultHr,
         {"k", "k v = sz \"pre\""}},
        {"a key that is there but cannot be opened: its block is passed over, then it fails",
         {{L"k\\sub"}},
         L"HKCR { k { sub } }",
         false,
         Function::OpenKey,
         1,
         kFaultHr,
         {"k", "k\\sub"}},
        {"a key's deletion", {{L"k"}}, L"HKCR { k }", false, Function::DeleteKeyEx, 1, kFaultHr, {"k"}},
        {"the close before a key's deletion",
         {{L"k"}},
         L"HKCR { k }",
         false,
         Function::CloseKey,
         1,
         kFaultHr,
         {"k"}},
        {"a key whose subkeys cannot be counted is taken for empty: the platform refuses",
         {{L"k\\foreign"}},
         L"HKCR { k }",
         false,
         Function::QueryInfoKey,
         1,
         refused,
         {"k", "k\\foreign"}},
    };
    for (const FaultCase& c : cases) Run(c);
}

// A step of a roll-back that the registry refuses is reported (TakeBackTo answers its
// failure), and the other steps are still taken: below a key the run made (taken back
// first), a removed tree k { a { b } c } whose keys come back one by one.
TEST_F(RegistryFaultTest, RollBackStepsThatFailAreReportedAndTheOthersStillTaken) {
    struct Case {
        const char* what;
        Function function;
        size_t nth;
        Lines after;
    };
    const Case cases[] = {
        {"the made key's deletion: it stays",
         Function::DeleteKeyEx,
         1,
         {"k", "k v = sz \"pre\"", "k\\a", "k\\a\\b", "k\\a\\b v = sz \"pre\"", "k\\c", "made"}},
        {"a's re-creation: a and what was below it stay gone",
         Function::CreateKey,
         2,
         {"k", "k v = sz \"pre\"", "k\\c"}},
        {"a value's write: the rest comes back",
         Function::SetValue,
         1,
         {"k", "k\\a", "k\\a\\b", "k\\a\\b v = sz \"pre\"", "k\\c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchRegistryKey scratch;
        ASSERT_NE(nullptr, scratch.get());
        for (const wchar_t* key : {L"k", L"k\\a\\b", L"k\\c"}) {
            UniqueHkey made;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(scratch.get(), key, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, made.put(), nullptr));
            if (key[1] != L'\\' || key[2] == L'a')
                RegSetValueExW(made.get(), L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"pre"), 8);
        }
        test::PredefinedKeyOverride classesRoot(HKEY_CLASSES_ROOT, scratch.get());
        RegistrationJournal journal;
        ASSERT_HR(S_OK, journal.NoteTreeRemoval(HKEY_CLASSES_ROOT, L"k"));
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(scratch.get(), L"k"));
        ASSERT_FALSE(test::KeyExists(scratch.get(), L"k"));
        UniqueHkey made;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(scratch.get(), L"made", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, made.put(), nullptr));
        made.reset();
        ASSERT_HR(S_OK, journal.NoteCreatedKey(HKEY_CLASSES_ROOT, L"made"));

        m_watch.ArmCallOf(c.function, c.nth, kFault);
        EXPECT_HR(kFaultHr, journal.TakeBackTo(0));
        m_watch.Disarm();
        EXPECT_TRUE(m_watch.Failed()) << "the call was not made";
        EXPECT_EQ(0u, journal.Mark());
        EXPECT_EQ(c.after, DescribeTree(scratch.get()));
    }
}

}  // namespace
}  // namespace rynapi
