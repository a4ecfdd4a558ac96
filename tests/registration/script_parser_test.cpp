// The registration script language: tokens, then whole scripts applied to the registry
// of the test prefix in registration and in unregistration. Scripts name HKCR, which
// each case points at a scratch key of its own.
#include "registration/script_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "registration/registrar.h"
#include "common/unique_resource.h"
#include "support/hresult_printer.h"
#include "support/registry_tree.h"
#include "support/scratch_registry_key.h"

namespace rynapi {
namespace {

using test::DescribeTree;
using test::Narrow;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Tokens

struct TokenCase {
    const char* what;
    std::wstring text;
    HRESULT hr;
    std::vector<std::wstring> tokens;  // read one after another; the last read gives hr
};

TEST(ReadTokenTest, LexicalRules) {
    const std::wstring longest(kMaxTokenChars, L'x');
    const std::wstring tooLong(kMaxTokenChars + 1, L'x');
    const TokenCase cases[] = {
        {"plain tokens around every whitespace character",
         L" \t\r\na\tb\rc\nd  ",
         DISP_E_EXCEPTION,
         {L"a", L"b", L"c", L"d"}},
        {"vertical tab and form feed are not whitespace", L"a\vb\fc", DISP_E_EXCEPTION, {L"a\vb\fc"}},
        {"=, braces and apostrophes inside a plain token",
         L"name=s {abc} a'b'",
         DISP_E_EXCEPTION,
         {L"name=s", L"{abc}", L"a'b'"}},
        {"doubled apostrophe stands for one", L"'it''s'", DISP_E_EXCEPTION, {L"it's"}},
        {"quoted whitespace, braces and =", L"'a b' '{ = }'", DISP_E_EXCEPTION, {L"a b", L"{ = }"}},
        {"empty quoted token", L"'' x", DISP_E_EXCEPTION, {L"", L"x"}},
        {"closing apostrophe ends the token, the next begins there", L"'x'y", DISP_E_EXCEPTION, {L"x", L"y"}},
        {"quoted token without its closing apostrophe", L"'abc", DISP_E_EXCEPTION, {}},
        {"doubled apostrophe at the end leaves it open", L"'abc''", DISP_E_EXCEPTION, {}},
        {"empty text", L"", DISP_E_EXCEPTION, {}},
        {"whitespace alone", L" \r\n\t", DISP_E_EXCEPTION, {}},
        {"4094 characters", longest, DISP_E_EXCEPTION, {longest}},
        {"4094 quoted characters", L"'" + longest + L"'", DISP_E_EXCEPTION, {longest}},
        {"4095 characters", tooLong, DISP_E_EXCEPTION, {}},
        {"4095 quoted characters", L"'" + tooLong + L"'", DISP_E_EXCEPTION, {}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptParser parser{c.text.c_str(), nullptr};
        std::vector<wchar_t> token(kTokenBufferChars);
        for (const std::wstring& expected : c.tokens) {
            ASSERT_HR(S_OK, ReadToken(parser, token.data()));
            EXPECT_EQ(expected, std::wstring(token.data()));
        }
        EXPECT_HR(c.hr, ReadToken(parser, token.data()));
    }
}

TEST(ReadTokenTest, PlainTokenStopsAtWhitespaceAndQuotedTokenAfterItsApostrophe) {
    const std::wstring text = L"abc 'de'f";
    ScriptParser parser{text.c_str(), nullptr};
    wchar_t token[kTokenBufferChars];
    ASSERT_HR(S_OK, ReadToken(parser, token));
    EXPECT_EQ(text.c_str() + 3, parser.position);
    ASSERT_HR(S_OK, ReadToken(parser, token));
    EXPECT_EQ(text.c_str() + 8, parser.position);
}

TEST(ScriptTablesTest, RootKeysAndProtectedNames) {
    const struct {
        const wchar_t* name;
        HKEY key;
    } roots[] = {
        {L"HKCR", HKEY_CLASSES_ROOT},
        {L"hkcu", HKEY_CURRENT_USER},
        {L"HKLM", HKEY_LOCAL_MACHINE},
        {L"HKU", HKEY_USERS},
        {L"HKPD", HKEY_PERFORMANCE_DATA},
        {L"HKDD", HKEY_DYN_DATA},
        {L"HKCC", HKEY_CURRENT_CONFIG},
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"hkey_current_user", HKEY_CURRENT_USER},
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_USERS", HKEY_USERS},
        {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
        {L"HKEY_DYN_DATA", HKEY_DYN_DATA},
        {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {L"HKCR2", nullptr},
        {L"HKEY_CLASSES", nullptr},
    };
    for (const auto& root : roots) {
        SCOPED_TRACE(Narrow(root.name));
        EXPECT_EQ(root.key, LookUpRootKey(root.name));
    }
    for (const wchar_t* name :
         {L"AppID", L"clsid", L"Component Categories", L"FileType", L"Interface", L"Hardware", L"MIME",
          L"SAM", L"Security", L"SYSTEM", L"software", L"TypeLib"}) {
        SCOPED_TRACE(Narrow(name));
        EXPECT_TRUE(IsProtectedKeyName(name));
    }
    for (const wchar_t* name : {L"CLSIDs", L"Classes", L"Component", L""}) {
        SCOPED_TRACE(Narrow(name));
        EXPECT_FALSE(IsProtectedKeyName(name));
    }
}

// ---------------------------------------------------------------------------------------
// Scripts

// What a case puts in place before its script runs: a key, or a value of it ("" for the
// default value) holding "pre" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ), 0x2a (REG_DWORD)
// or 01 02 (REG_BINARY).
struct Existing {
    const wchar_t* key;
    const wchar_t* value = nullptr;
    DWORD type = REG_SZ;
};

struct ScriptCase {
    const char* what;
    std::vector<Existing> before;
    const wchar_t* script;
    HRESULT hrRegister;  // S_FALSE: the case is applied in unregistration only
    Lines afterRegister;
    HRESULT hrUnregister;
    Lines afterUnregister;
};

constexpr HRESULT kUnregisterOnly = S_FALSE;
// As hrUnregister: the case is applied in registration only.
constexpr HRESULT kRegisterOnly = S_FALSE;

void Put(HKEY root, const Existing& existing) {
    UniqueHkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, existing.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key.put(), nullptr));
    if (existing.value != nullptr) {
        const DWORD dword = 0x2a;
        const BYTE binary[] = {1, 2};
        const wchar_t multi[] = L"pre\0";  // with the terminator, the list's empty string
        const void* data = L"pre";
        DWORD cb = 8;
        if (existing.type == REG_DWORD) data = &dword, cb = sizeof dword;
        if (existing.type == REG_BINARY) data = binary, cb = sizeof binary;
        if (existing.type == REG_MULTI_SZ) data = multi, cb = sizeof multi;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), existing.value, 0, existing.type,
                                                static_cast<const BYTE*>(data), cb));
    }
}

class ScriptTest : public ::testing::Test {
protected:
    HRESULT Apply(const wchar_t* script, bool bRegister) {
        CScriptRegistrar registrar;
        ScriptParser parser{nullptr, &registrar};
        return ApplyScript(parser, script, bRegister);
    }

    void Run(const ScriptCase& c) {
        SCOPED_TRACE(c.what);
        test::ScratchRegistryKey scratch;
        ASSERT_NE(nullptr, scratch.get());
        for (const Existing& existing : c.before) Put(scratch.get(), existing);
        test::PredefinedKeyOverride classesRoot(HKEY_CLASSES_ROOT, scratch.get());
        if (c.hrRegister != kUnregisterOnly) {
            EXPECT_HR(c.hrRegister, Apply(c.script, true));
            EXPECT_EQ(c.afterRegister, DescribeTree(scratch.get())) << "after registration";
        }
        if (c.hrUnregister == kRegisterOnly) return;
        EXPECT_HR(c.hrUnregister, Apply(c.script, false));
        EXPECT_EQ(c.afterUnregister, DescribeTree(scratch.get())) << "after unregistration";
    }
};

TEST_F(ScriptTest, StatementForms) {
    const ScriptCase cases[] = {
        {"key with default value, sub-block and value",
         {},
         L"HKCR\r\n{\r\n\tk = s 'def'\r\n\t{\r\n\t\tsub\r\n\t\t{\r\n\t\t\tval n = s "
         L"'x'\r\n\t\t}\r\n\t}\r\n}\r\n",
         S_OK,
         {"k", "k @ = sz \"def\"", "k\\sub", "k\\sub n = sz \"x\""},
         S_OK,
         {}},
        {"keywords, root names and type letters in any case",
         {},
         L"hkey_classes_root { noremove k { VAL v = S 'x' forceremove f = s 'y' } }",
         S_OK,
         {"k", "k v = sz \"x\"", "k\\f", "k\\f @ = sz \"y\""},
         S_OK,
         {"k"}},
        {"without whitespace around = a key statement names two keys",
         {},
         L"HKCR { name=s 'x' }",
         S_OK,
         {"name=s", "x"},
         S_OK,
         {}},
        {"a quoted brace opens and closes a sub-block",
         {},
         L"HKCR { k '{' sub '}' }",
         S_OK,
         {"k", "k\\sub"},
         S_OK,
         {}},
        {"any token beginning with } closes a block; a sub-block needs exactly {",
         {},
         L"HKCR { k { sub }junk other {x }",
         S_OK,
         {"k", "k\\sub", "other", "{x"},
         S_OK,
         {}},
        {"quoted key and value names hold spaces and apostrophes",
         {},
         L"HKCR { 'key one' { val 'it''s' = s 'a ''b''' } }",
         S_OK,
         {"key one", "key one it's = sz \"a 'b'\""},
         S_OK,
         {}},
        {"an empty root block and several root blocks",
         {},
         L"HKCR { }\r\nHKCR { a }\r\n\r\n",
         S_OK,
         {"a"},
         S_OK,
         {}},
    };
    for (const ScriptCase& c : cases) Run(c);
}

TEST_F(ScriptTest, RemovalRules) {
    const ScriptCase cases[] = {
        {"ForceRemove of a protected name deletes nothing, then opens the key",
         {{L"CLSID\\old", L"v"}},
         L"HKCR { NoRemove CLSID { ForceRemove CLSID ForceRemove new } }",
         S_OK,
         {"CLSID", "CLSID\\CLSID", "CLSID\\new", "CLSID\\old", "CLSID\\old v = sz \"pre\""},
         S_OK,
         {"CLSID", "CLSID\\old", "CLSID\\old v = sz \"pre\""}},
        {"ForceRemove of a fresh name deletes the old tree before making the key anew",
         {{L"k", L"v"}, {L"k\\old\\deeper", L"w"}},
         L"HKCR { ForceRemove k { new } }",
         S_OK,
         {"k", "k\\new"},
         S_OK,
         {}},
        {"NoRemove keeps the key; its values and keys go",
         {},
         L"HKCR { NoRemove k { val v = s 'x' sub } }",
         S_OK,
         {"k", "k v = sz \"x\"", "k\\sub"},
         S_OK,
         {"k"}},
        {"NoRemove Val keeps the value; a plain Val in a NoRemove key goes",
         {},
         L"HKCR { NoRemove k { val a = s '1' NoRemove val b = s '2' } }",
         S_OK,
         {"k", "k a = sz \"1\"", "k b = sz \"2\""},
         S_OK,
         {"k", "k b = sz \"2\""}},
        {"a key that keeps a subkey not named by the script stays",
         {{L"k\\foreign"}},
         L"HKCR { k { mine } }",
         S_OK,
         {"k", "k\\foreign", "k\\mine"},
         S_OK,
         {"k", "k\\foreign"}},
        {"a key with values but no subkeys goes with its values",
         {{L"k", L"other"}},
         L"HKCR { k { val v = s 'x' } }",
         S_OK,
         {"k", "k other = sz \"pre\"", "k v = sz \"x\""},
         S_OK,
         {}},
        {"an absent key is passed over with its block",
         {{L"kept"}},
         L"HKCR { absent = s 'x' { child { val v = s 'x' } val w = s 'y' } }",
         kUnregisterOnly,
         {},
         S_OK,
         {"kept"}},
        {"Delete removes the tree and does not make the key; its assignment is skipped",
         {{L"k\\child", L"v"}},
         L"HKCR { Delete k = s 'x' after }",
         S_OK,
         {"after"},
         S_OK,
         {}},
        {"Delete leaves a protected key",
         {{L"TypeLib\\x"}},
         L"HKCR { Delete TypeLib }",
         S_OK,
         {"TypeLib", "TypeLib\\x"},
         S_OK,
         {"TypeLib", "TypeLib\\x"}},
        {"ForceRemove NoRemove: the key's old tree goes, and on removal the key stays",
         {{L"k\\old"}, {L"NoRemove"}},
         L"HKCR { ForceRemove NoRemove k { new } }",
         S_OK,
         {"NoRemove", "k", "k\\new"},
         S_OK,
         {"NoRemove", "k"}},
        {"Delete NoRemove: the key goes and is not made",
         {{L"k\\old"}, {L"NoRemove"}},
         L"HKCR { Delete NoRemove k after }",
         S_OK,
         {"NoRemove", "after"},
         S_OK,
         {"NoRemove"}},
        {"unregistration removes a ForceRemove or Delete key like any other",
         {{L"f"}, {L"d"}},
         L"HKCR { ForceRemove f Delete d }",
         kUnregisterOnly,
         {},
         S_OK,
         {}},
    };
    for (const ScriptCase& c : cases) Run(c);
}

TEST_F(ScriptTest, ValueTypes) {
    const ScriptCase cases[] = {
        {"S, D, B and M",
         {},
         L"HKCR { k { val s = s 'text' val d = d '4294967295' val z = D '0' val b = b '1fA0' val m = m "
         L"'a\\0b' } }",
         S_OK,
         {"k", "k b = binary 1f a0", "k d = dword 0xffffffff", "k m = multi_sz \"a\", \"b\"",
          "k s = sz \"text\"", "k z = dword 0x0"},
         S_OK,
         {}},
        {"B: empty text, and characters that are not hex digits count as 0",
         {},
         L"HKCR { k { val e = b '' val g = b '0G' val h = b 'G1' } }",
         S_OK,
         {"k", "k e = binary", "k g = binary 00", "k h = binary 01"},
         S_OK,
         {}},
        {"M: only backslash and 0 splits",
         {},
         L"HKCR { k { val m = m 'a\\b\\0c\\' } }",
         S_OK,
         {"k", "k m = multi_sz \"a\\b\", \"c\\\""},
         S_OK,
         {}},
    };
    for (const ScriptCase& c : cases) Run(c);
}

TEST_F(ScriptTest, ValueByteCounts) {
    struct ByteCase {
        const char* what;
        std::wstring value;  // the assignment
        DWORD type;
        std::vector<BYTE> bytes;
    };
    auto utf16 = [](const wchar_t* text, size_t cch) {
        const BYTE* b = reinterpret_cast<const BYTE*>(text);
        return std::vector<BYTE>(b, b + cch * 2);
    };
    std::wstring longBinary(600, L'a');  // 300 bytes: more than the stack buffer holds
    std::wstring longMulti = std::wstring(200, L'x') + L"\\0" + std::wstring(100, L'y');
    std::vector<BYTE> longMultiBytes =
        utf16((std::wstring(200, L'x') + L'\0' + std::wstring(100, L'y') + L'\0' + L'\0').c_str(), 303);
    const ByteCase cases[] = {
        {"S with its terminator", L"s 'ab'", REG_SZ, utf16(L"ab", 3)},
        {"S empty: 2 bytes", L"s ''", REG_SZ, utf16(L"", 1)},
        {"D: 4 bytes", L"d '305419896'", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"B empty: no bytes", L"b ''", REG_BINARY, {}},
        {"B 1f: one byte", L"b '1f'", REG_BINARY, {0x1f}},
        {"B of 300 bytes", L"b '" + longBinary + L"'", REG_BINARY, std::vector<BYTE>(300, 0xaa)},
        {"M empty: one NUL", L"m ''", REG_MULTI_SZ, utf16(L"", 1)},
        {"M a", L"m 'a'", REG_MULTI_SZ, utf16(L"a\0", 3)},
        {"M a with a trailing \\0: the same", L"m 'a\\0'", REG_MULTI_SZ, utf16(L"a\0", 3)},
        {"M a\\0\\0b: a alone", L"m 'a\\0\\0b'", REG_MULTI_SZ, utf16(L"a\0", 3)},
        {"M longer than the stack buffer", L"m '" + longMulti + L"'", REG_MULTI_SZ, longMultiBytes},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchRegistryKey scratch;
        test::PredefinedKeyOverride classesRoot(HKEY_CLASSES_ROOT, scratch.get());
        const std::wstring script = L"HKCR { k { val v = " + c.value + L" } }";
        ASSERT_HR(S_OK, Apply(script.c_str(), true));
        const test::RegistryValue value = test::ReadValue(scratch.get(), L"k", L"v");
        EXPECT_EQ(ERROR_SUCCESS, value.result);
        EXPECT_EQ(c.type, value.type);
        EXPECT_EQ(c.bytes, value.bytes);
    }
}

TEST_F(ScriptTest, Failures) {
    const ScriptCase cases[] = {
        {"a key name holding a backslash, in both modes",
         {},
         L"HKCR { a\\b }",
         DISP_E_EXCEPTION,
         {},
         DISP_E_EXCEPTION,
         {}},
        {"ForceRemove of a name holding a backslash",
         {{L"a\\b"}},
         L"HKCR { ForceRemove a\\b }",
         DISP_E_EXCEPTION,
         {"a", "a\\b"},
         DISP_E_EXCEPTION,
         {"a", "a\\b"}},
        {"a type letter of two letters", {}, L"HKCR { k = ss 'x' }", DISP_E_EXCEPTION, {}, S_OK, {}},
        {"a type letter that is not one of S, M, D, B",
         {},
         L"HKCR { k { val v = q 'x' } }",
         DISP_E_EXCEPTION,
         {},
         S_OK,
         {}},
        {"B of odd length", {}, L"HKCR { k { val v = b 'abc' } }", E_FAIL, {}, S_OK, {}},
        {"D that is not a number fails with the conversion's code and writes nothing",
         {},
         L"HKCR { k { val v = d 'twelve' } }",
         DISP_E_TYPEMISMATCH,
         {},
         S_OK,
         {}},
        {"D beyond 32 bits", {}, L"HKCR { k { val v = d '4294967296' } }", DISP_E_OVERFLOW, {}, S_OK, {}},
        // A failed registration is taken back: the keys it made go again. Its removal then
        // finds k absent and passes over the failure in k's block.
        {"Val without =", {}, L"HKCR { k { val v s 'x' } }", DISP_E_EXCEPTION, {}, S_OK, {}},
        {"Val without =, in a key that was there before",
         {{L"k"}},
         L"HKCR { k { val v s 'x' } }",
         DISP_E_EXCEPTION,
         {"k"},
         DISP_E_EXCEPTION,
         {"k"}},
        {"text ends inside a block", {}, L"HKCR { k { sub ", DISP_E_EXCEPTION, {}, DISP_E_EXCEPTION, {}},
        {"a quoted value without its closing apostrophe",
         {},
         L"HKCR { k = s 'x }",
         DISP_E_EXCEPTION,
         {},
         DISP_E_EXCEPTION,
         {}},
        // An empty name would name the enclosing key: refused before anything is done.
        {"an empty key name, in both modes",
         {{L"k", L"v"}},
         L"HKCR { NoRemove k { '' } }",
         DISP_E_EXCEPTION,
         {"k", "k v = sz \"pre\""},
         DISP_E_EXCEPTION,
         {"k", "k v = sz \"pre\""}},
        {"Delete of an empty name",
         {{L"k", L"v"}},
         L"HKCR { NoRemove k { Delete '' } }",
         DISP_E_EXCEPTION,
         {"k", "k v = sz \"pre\""},
         DISP_E_EXCEPTION,
         {"k", "k v = sz \"pre\""}},
        {"ForceRemove of an empty name",
         {{L"k\\child"}},
         L"HKCR { NoRemove k { ForceRemove '' } }",
         DISP_E_EXCEPTION,
         {"k", "k\\child"},
         DISP_E_EXCEPTION,
         {"k", "k\\child"}},
        {"unregistration stops at the failure; what it deleted stays deleted",
         {{L"a"}, {L"c"}},
         L"HKCR { a b\\x c }",
         kUnregisterOnly,
         {},
         DISP_E_EXCEPTION,
         {"c"}},
    };
    for (const ScriptCase& c : cases) Run(c);
}

// A registration that fails is taken back: the keys it made go, the values it wrote and
// the trees that ForceRemove or Delete removed get back what they held, and nothing else
// is touched. Each script fails at its last statement, a type letter that is none.
TEST_F(ScriptTest, RollBackOfAFailedRegistration) {
    const Lines tree = {"k",
                        "k @ = sz \"pre\"",
                        "k bin = binary 01 02",
                        "k dw = dword 0x2a",
                        "k ex = expand_sz \"pre\"",
                        "k multi = multi_sz \"pre\"",
                        "k\\sub",
                        "k\\sub\\deep",
                        "k\\sub\\deep v = sz \"pre\""};
    const std::vector<Existing> treeKeys = {{L"k", L""},
                                            {L"k", L"bin", REG_BINARY},
                                            {L"k", L"dw", REG_DWORD},
                                            {L"k", L"ex", REG_EXPAND_SZ},
                                            {L"k", L"multi", REG_MULTI_SZ},
                                            {L"k\\sub\\deep", L"v"}};
    const ScriptCase cases[] = {
        {"the keys it made go, deepest first; one that was there stays",
         {{L"old"}},
         L"HKCR { old { new { newer } } made { val bad = q '' } }",
         DISP_E_EXCEPTION,
         {"old"},
         kRegisterOnly,
         {}},
        {"keys that the failing run never reached are left alone",
         {{L"untouched"}},
         L"HKCR { made { val bad = q '' } untouched }",
         DISP_E_EXCEPTION,
         {"untouched"},
         kRegisterOnly,
         {}},
        {"a NoRemove key that the run made goes too: taking back is no removal",
         {},
         L"HKCR { NoRemove k { val bad = q '' } }",
         DISP_E_EXCEPTION,
         {},
         kRegisterOnly,
         {}},
        {"values that were there get back what they held; new ones go",
         {{L"k", L""}, {L"k", L"v"}},
         L"HKCR { k = s 'new' { val v = s 'new' val w = s 'made' val bad = q '' } }",
         DISP_E_EXCEPTION,
         {"k", "k @ = sz \"pre\"", "k v = sz \"pre\""},
         kRegisterOnly,
         {}},
        {"ForceRemove's tree comes back with its values, their types and its subkeys",
         treeKeys,
         L"HKCR { ForceRemove k = s 'new' { made } later { val bad = q '' } }",
         DISP_E_EXCEPTION,
         tree,
         kRegisterOnly,
         {}},
        {"so does a tree that Delete removed",
         treeKeys,
         L"HKCR { Delete k later { val bad = q '' } }",
         DISP_E_EXCEPTION,
         tree,
         kRegisterOnly,
         {}},
        {"a tree comes back under the names it had, whatever case the script writes",
         {{L"_first"}, {L"a"}, {L"Kept\\Sub", L"v"}, {L"m"}, {L"z"}},
         L"HKCR { ForceRemove KEPT { made } Delete kept later { val bad = q '' } }",
         DISP_E_EXCEPTION,
         {"Kept", "Kept\\Sub", "Kept\\Sub v = sz \"pre\"", "_first", "a", "m", "z"},
         kRegisterOnly,
         {}},
        {"a tree removed twice comes back as it was first",
         treeKeys,
         L"HKCR { ForceRemove k { made } ForceRemove k { again } later { val bad = q '' } }",
         DISP_E_EXCEPTION,
         tree,
         kRegisterOnly,
         {}},
    };
    for (const ScriptCase& c : cases) Run(c);
}

// In unregistration a key that cannot be opened puts its block in recovery: a failure
// inside is passed over and the block skipped whole, so that the statements after it are
// read at their own level.
TEST_F(ScriptTest, FailureBelowAnAbsentKeySkipsThatBlockAlone) {
    const ScriptCase cases[] = {
        {"a key named inside the skipped block is not taken for one of the enclosing block",
         {{L"victim"}},
         L"HKCR { absent { a\\b victim } }",
         kUnregisterOnly,
         {},
         S_OK,
         {"victim"}},
        {"blocks inside the skipped block are skipped with it",
         {{L"victim"}, {L"after"}},
         L"HKCR { absent { a\\b { victim { } } victim } after }",
         kUnregisterOnly,
         {},
         S_OK,
         {"victim"}},
        {"below a key that opens, the failure fails the block",
         {{L"k"}, {L"after"}},
         L"HKCR { k { a\\b } after }",
         kUnregisterOnly,
         {},
         DISP_E_EXCEPTION,
         {"after", "k"}},
        {"a skipped block that does not end fails",
         {},
         L"HKCR { absent { a\\b { } ",
         kUnregisterOnly,
         {},
         DISP_E_EXCEPTION,
         {}},
    };
    for (const ScriptCase& c : cases) Run(c);
}

// HKCR { k { k { ... val v = s 'x' } } }, `blocks` blocks deep with the root block;
// pszFirst (when given) is the first statement of the second block.
std::wstring NestedScript(int blocks, const wchar_t* pszFirst = nullptr) {
    std::wstring script = L"HKCR {";
    for (int i = 1; i < blocks; ++i) {
        script += L" k {";
        if (i == 1 && pszFirst != nullptr) script += std::wstring(L" ") + pszFirst;
    }
    script += L" val v = s 'x'";
    for (int i = 0; i < blocks; ++i) script += L" }";
    return script;
}

// What NestedScript(blocks) registers: k, k\k, ... and the value in the deepest key.
Lines NestedTree(int blocks) {
    Lines lines;
    std::string key = "k";
    for (int i = 1; i < blocks; ++i, key += "\\k") lines.push_back(key);
    lines.back() += " v = sz \"x\"";
    lines.insert(lines.end() - 1, key.substr(0, key.size() - 2));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Applies a script on a thread of its own whose stack is 1 MiB, the default of an x86
// thread (an overflow would end the test program).
struct StackRun {
    const std::wstring& script;
    bool bRegister;
    HRESULT hr;
};

DWORD WINAPI ApplyOnItsThread(void* context) {
    StackRun& run = *static_cast<StackRun*>(context);
    CScriptRegistrar registrar;
    ScriptParser parser{nullptr, &registrar};
    run.hr = ApplyScript(parser, run.script.c_str(), run.bRegister);
    return 0;
}

HRESULT ApplyOnA1MiBStack(const std::wstring& script, bool bRegister) {
    StackRun run{script, bRegister, E_UNEXPECTED};
    HANDLE thread = CreateThread(nullptr, 1024 * 1024, ApplyOnItsThread, &run,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return run.hr;
}

TEST(NestingLimitTest, DeeperBlocksFailAsParseErrorsWellBeforeTheStackRunsOut) {
    ASSERT_EQ(64, kMaxBlockDepth);
    const struct {
        const char* what;
        int blocks;
        const wchar_t* first;  // the first statement of the second block, or null
        bool keysThere;        // k\\k\\... 64 keys deep, made by the test, are there before
        HRESULT hrRegister;
        HRESULT hrUnregister;
    } cases[] = {
        {"64 blocks, the root block included", 64, nullptr, false, S_OK, S_OK},
        // The depth is the text's: a removal that finds k absent and passes over its
        // block still refuses a block that no registration could apply.
        {"65 blocks: taken back; removal below the absent k fails too", 65, nullptr, false, DISP_E_EXCEPTION,
         DISP_E_EXCEPTION},
        {"65 blocks over keys that open: removal fails and deletes nothing", 65, nullptr, true,
         kUnregisterOnly, DISP_E_EXCEPTION},
        {"65 blocks below the absent k, after a failure that its removal passes over", 65, L"a\\b", false,
         DISP_E_EXCEPTION, DISP_E_EXCEPTION},
        {"100000 blocks", 100000, nullptr, false, DISP_E_EXCEPTION, DISP_E_EXCEPTION},
        {"100000 blocks over keys that open", 100000, nullptr, true, kUnregisterOnly, DISP_E_EXCEPTION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchRegistryKey scratch;
        test::PredefinedKeyOverride classesRoot(HKEY_CLASSES_ROOT, scratch.get());
        const std::wstring script = NestedScript(c.blocks, c.first);
        if (c.keysThere) {
            std::wstring path = L"k";
            for (int i = 1; i < 64; ++i) path += L"\\k";
            Put(scratch.get(), {path.c_str()});
        }
        const Lines before = DescribeTree(scratch.get());
        if (c.hrRegister != kUnregisterOnly) {
            EXPECT_HR(c.hrRegister, ApplyOnA1MiBStack(script, true));
            EXPECT_EQ(SUCCEEDED(c.hrRegister) ? NestedTree(c.blocks) : before, DescribeTree(scratch.get()));
        }
        const Lines registered = DescribeTree(scratch.get());
        EXPECT_HR(c.hrUnregister, ApplyOnA1MiBStack(script, false));
        EXPECT_EQ(SUCCEEDED(c.hrUnregister) ? Lines{} : registered, DescribeTree(scratch.get()));
    }
}

TEST_F(ScriptTest, RootEntries) {
    const ScriptCase cases[] = {
        {"empty text succeeds", {}, L"", S_OK, {}, S_OK, {}},
        {"whitespace alone fails", {}, L" \r\n\t", DISP_E_EXCEPTION, {}, DISP_E_EXCEPTION, {}},
        {"trailing whitespace is fine", {}, L"HKCR { a } \r\n\t ", S_OK, {"a"}, S_OK, {}},
        {"a root name not in the table", {}, L"HKXX { a }", DISP_E_EXCEPTION, {}, DISP_E_EXCEPTION, {}},
        {"a root name without its block", {}, L"HKCR a", DISP_E_EXCEPTION, {}, DISP_E_EXCEPTION, {}},
        {"any token beginning with { opens the root block", {}, L"HKCR {a b }", S_OK, {"b"}, S_OK, {}},
    };
    for (const ScriptCase& c : cases) Run(c);
}

}  // namespace
}  // namespace rynapi
