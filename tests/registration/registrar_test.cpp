// The registrar: replacements, the expansion of a script (a pure function of the text,
// the replacements and the per-user switch), roll-back of a failing root block, and
// script resources read from this program's own file.
#include "registration/registrar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_resource.h"
#include "support/hresult_printer.h"
#include "support/per_user_scope.h"
#include "support/malloc_spy.h"
#include "support/registry_tree.h"
#include "support/scratch_registry_key.h"

namespace rynapi {
namespace {

using test::DescribeTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

LPWSTR const kMarker = reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(0xdeadbeef));

std::wstring ModulePath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

struct Expansion {
    HRESULT hr;
    std::wstring text;
};

Expansion Expand(const CScriptRegistrar& registrar, const std::wstring& text) {
    ScriptParser parser{nullptr, const_cast<CScriptRegistrar*>(&registrar)};
    LPWSTR expanded = kMarker;
    const HRESULT hr = ExpandScript(parser, text.c_str(), &expanded);
    if (FAILED(hr)) {
        EXPECT_EQ(nullptr, expanded) << "the out-parameter is null on failure";
        return {hr, {}};
    }
    UniqueCoTaskMem<wchar_t> owner(expanded);
    return {hr, expanded};
}

// ---------------------------------------------------------------------------------------
// Replacements and the registrar object

TEST(RegistrarTest, DefineReplacementRejectsNullArguments) {
    CScriptRegistrar registrar;
    EXPECT_HR(E_INVALIDARG, registrar.DefineReplacement(nullptr, L"v"));
    EXPECT_HR(E_INVALIDARG, registrar.DefineReplacement(L"n", nullptr));
    EXPECT_EQ(nullptr, registrar.FindReplacement(L"n"));
}

TEST(RegistrarTest, NamesMatchWithoutCaseAndTheFirstDefinitionWins) {
    CScriptRegistrar registrar;
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"Module", L"first"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"MODULE", L"second"));
    EXPECT_STREQ(L"first", registrar.FindReplacement(L"module"));
    EXPECT_EQ(nullptr, registrar.FindReplacement(L"Modul"));
    EXPECT_HR(S_OK, registrar.DiscardReplacements());
    EXPECT_EQ(nullptr, registrar.FindReplacement(L"Module"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"Module", L"again"));
    EXPECT_STREQ(L"again", registrar.FindReplacement(L"Module"));
}

TEST(RegistrarTest, ReplacementsAreCopies) {
    CScriptRegistrar registrar;
    wchar_t name[] = L"n";
    wchar_t value[] = L"v";
    ASSERT_HR(S_OK, registrar.DefineReplacement(name, value));
    name[0] = L'x';
    value[0] = L'y';
    EXPECT_STREQ(L"v", registrar.FindReplacement(L"n"));
}

TEST(RegistrarTest, ReplacementThatCannotBeStoredAddsNothingAndLeaksNothing) {
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    {
        CScriptRegistrar registrar;
        ASSERT_HR(S_OK, registrar.DefineReplacement(L"kept", L"1"));
        spy.FailNextAllocations(1);
        EXPECT_HR(E_OUTOFMEMORY, registrar.DefineReplacement(L"lost", L"2"));
        spy.FailNextAllocations(0);
        EXPECT_EQ(nullptr, registrar.FindReplacement(L"lost"));
        EXPECT_STREQ(L"1", registrar.FindReplacement(L"kept"));
    }
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());
}

TEST(RegistrarTest, ReplacementsAreFreedWithTheRegistrar) {
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    {
        CScriptRegistrar registrar;
        for (int i = 0; i < 10; ++i) ASSERT_HR(S_OK, registrar.DefineReplacement(L"name", L"value"));
        EXPECT_LT(0u, spy.Outstanding());
    }
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());
}

TEST(RegistrarTest, HoldsNoReferenceCountAndAnswersNoInterface) {
    CScriptRegistrar registrar;
    void* out = kMarker;
    EXPECT_HR(E_NOTIMPL, registrar.QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ(static_cast<void*>(kMarker), out);
    EXPECT_EQ(1u, registrar.AddRef());
    EXPECT_EQ(0u, registrar.Release());
    EXPECT_EQ(0u, registrar.Release());  // and it is still there
    EXPECT_HR(S_OK, registrar.DefineReplacement(L"n", L"v"));
}

// ---------------------------------------------------------------------------------------
// Expansion

TEST(ExpandScriptTest, NullArguments) {
    CScriptRegistrar registrar;
    ScriptParser parser{nullptr, &registrar};
    LPWSTR out = kMarker;
    EXPECT_HR(E_POINTER, ExpandScript(parser, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_HR(E_POINTER, ExpandScript(parser, L"x", nullptr));
}

struct ExpandCase {
    const char* what;
    std::wstring text;
    HRESULT hr;
    std::wstring expanded;
};

TEST(ExpandScriptTest, Placeholders) {
    test::PerUserScope machineWide(false);
    CScriptRegistrar registrar;
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"Module", L"C:\\it''s\\x.dll"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"module", L"second"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"odd", L"50%'{x}'%odd%"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"a b\r\n", L"spaced"));
    const std::wstring name31(31, L'n');
    const std::wstring name32(32, L'n');
    ASSERT_HR(S_OK, registrar.DefineReplacement(name31.c_str(), L"31"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(name32.c_str(), L"32"));

    const ExpandCase cases[] = {
        {"empty text", L"", S_OK, L""},
        {"text without placeholders", L"HKCR { k = s 'v' }\r\n", S_OK, L"HKCR { k = s 'v' }\r\n"},
        {"names match without case; a name defined twice keeps its first value", L"'%MODULE%' %module%", S_OK,
         L"'C:\\it''s\\x.dll' C:\\it''s\\x.dll"},
        {"%% is one %", L"100%% %%%%", S_OK, L"100% %%"},
        {"a value holding % and apostrophes goes in unchanged, not expanded again", L"%odd%", S_OK,
         L"50%'{x}'%odd%"},
        {"a name holds whatever lies between the two %", L"%a b\r\n%", S_OK, L"spaced"},
        {"a name of 31 characters", L"%" + name31 + L"%", S_OK, L"31"},
        {"a name of 32 characters", L"%" + name32 + L"%", E_FAIL, L""},
        {"an undefined name", L"x %nothing% y", DISP_E_EXCEPTION, L""},
        {"a lone %", L"x % y", DISP_E_EXCEPTION, L""},
        {"an empty name is undefined", L"%%%", DISP_E_EXCEPTION, L""},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Expansion result = Expand(registrar, c.text);
        EXPECT_HR(c.hr, result.hr);
        EXPECT_EQ(c.expanded, result.text);
    }
}

TEST(ExpandScriptTest, PerUserRewrite) {
    test::PerUserScope perUser(true);
    CScriptRegistrar registrar;
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"brace", L"}'"));
    const std::wstring open = L"HKCU\r\n{\tSoftware\r\n\t{\r\n\t\tClasses";
    const std::wstring close = L"\r\n\t}\r\n}\r\n";
    const ExpandCase cases[] = {
        {"HKCR and its block go below Software and Classes", L"HKCR { NoRemove CLSID { k } }", S_OK,
         open + L" { NoRemove CLSID { k } " + close + L"}"},
        {"the long name is not rewritten", L"HKEY_CLASSES_ROOT { k }", S_OK, L"HKEY_CLASSES_ROOT { k }"},
        {"nor HKCR in small or mixed letters", L"hkcr { k } HkCr { k }", S_OK, L"hkcr { k } HkCr { k }"},
        {"braces inside quoted values do not count", L"HKCR { k = s '}{' }", S_OK,
         open + L" { k = s '}{' " + close + L"}"},
        {"a doubled apostrophe keeps the quotes open", L"HKCR { k = s 'a''}' }", S_OK,
         open + L" { k = s 'a''}' " + close + L"}"},
        {"every HKCR block at depth 0", L"HKCR { a }\r\nHKLM { b }\r\nHKCR { c }", S_OK,
         open + L" { a " + close + L"}\r\nHKLM { b }\r\n" + open + L" { c " + close + L"}"},
        {"not HKCR inside a block", L"HKLM { HKCR { k } }", S_OK, L"HKLM { HKCR { k } }"},
        {"a replacement value is not tracked", L"HKCR { k = s '%brace%' }", S_OK,
         open + L" { k = s '}'' " + close + L"}"},
        {"a text that ends with HKCR", L"HKCR", S_OK, open},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Expansion result = Expand(registrar, c.text);
        EXPECT_HR(c.hr, result.hr);
        EXPECT_EQ(c.expanded, result.text);
    }
}

TEST(ExpandScriptTest, BufferGrowsForLongTexts) {
    test::PerUserScope machineWide(false);
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    {
        CScriptRegistrar registrar;
        const std::wstring longValue(5000, L'v');
        ASSERT_HR(S_OK, registrar.DefineReplacement(L"long", longValue.c_str()));
        std::wstring text;
        std::wstring expected;
        for (int i = 0; i < 20; ++i) {
            text += L"a%long%";
            expected += L"a" + longValue;
        }
        const std::wstring plain(300, L'p');  // twice its length is the first capacity
        EXPECT_EQ(plain, Expand(registrar, plain).text);
        const Expansion result = Expand(registrar, text);
        EXPECT_HR(S_OK, result.hr);
        EXPECT_EQ(expected, result.text);
    }
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());
}

TEST(ExpandScriptTest, BufferThatCannotBeHadFailsWithNothingLeft) {
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    {
        CScriptRegistrar registrar;
        spy.FailNextAllocations(1);
        const Expansion result = Expand(registrar, L"HKCR { }");
        spy.FailNextAllocations(0);
        EXPECT_HR(E_OUTOFMEMORY, result.hr);
    }
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());
}

// ---------------------------------------------------------------------------------------
// Applying scripts

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, scratch.get()); }

    test::ScratchRegistryKey scratch;
    test::PredefinedKeyOverride classesRoot{HKEY_CLASSES_ROOT, scratch.get()};
};

TEST_F(ApplyTest, FailureInTheSecondRootBlockRollsBackThatBlockAlone) {
    UniqueHkey existing;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(scratch.get(), L"third", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             existing.put(), nullptr));
    CScriptRegistrar registrar;
    ScriptParser parser{nullptr, &registrar};
    const wchar_t script[] =
        L"HKCR { first { val v = s 'x' } }\r\n"
        L"HKCR { second { val w = s 'y' } third { val bad = q 'z' } }\r\n"
        L"HKCR { never }\r\n";
    EXPECT_HR(DISP_E_EXCEPTION, ApplyScript(parser, script, true));
    // The roll-back removes the failing block's keys, also one that was there before.
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("first", "first v = sz \"x\""));
}

TEST_F(ApplyTest, ResourceScriptWithReplacements) {
    CScriptRegistrar registrar;
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"NAME", L"replaced"));
    const std::wstring module = ModulePath();
    EXPECT_HR(S_OK, registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(1), L"REGISTRY", true));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("fromResource", "fromResource @ = sz \"replaced\""));
    EXPECT_HR(S_OK, registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(1), L"REGISTRY", false));
    EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
}

TEST_F(ApplyTest, ResourceScriptLargerThanTheStackBuffer) {
    CScriptRegistrar registrar;
    const std::wstring module = ModulePath();
    EXPECT_HR(S_OK, registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(2), L"REGISTRY", true));
    const Lines lines = DescribeTree(scratch.get());
    ASSERT_EQ(80u, lines.size());
    EXPECT_EQ("key39 @ = sz \"value number 39\"", lines.back());
    EXPECT_HR(S_OK, registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(2), L"REGISTRY", false));
    EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
}

TEST_F(ApplyTest, ResourceScriptIsDecodedInTheThreadsCodePage) {
    const LCID saved = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)));
    CScriptRegistrar registrar;
    const std::wstring module = ModulePath();
    EXPECT_HR(S_OK, registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(4), L"REGISTRY", true));
    SetThreadLocale(saved);
    // Byte 0xE9 of code page 1252.
    EXPECT_EQ(L"caf\u00e9", test::ReadString(scratch.get(), L"ansi", nullptr));
}

TEST_F(ApplyTest, ResourceFailures) {
    const std::wstring module = ModulePath();
    const std::wstring absentModule = module + L".absent.dll";
    // What the loader reports for a file that is not there, whatever code it chooses.
    ASSERT_EQ(nullptr, LoadLibraryExW(absentModule.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    const HRESULT absentModuleHr = HRESULT_FROM_WIN32(GetLastError());
    const struct {
        const char* what;
        const wchar_t* module;
        LPCWSTR name;
        const wchar_t* type;
        HRESULT hr;
    } cases[] = {
        {"an empty resource fails in the conversion", module.c_str(), MAKEINTRESOURCEW(3), L"REGISTRY",
         HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)},
        {"a resource that is not there", module.c_str(), MAKEINTRESOURCEW(99), L"REGISTRY",
         HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {"a resource type that is not there", module.c_str(), MAKEINTRESOURCEW(1), L"NOSUCHTYPE",
         HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND)},
        {"a module file that is not there", absentModule.c_str(), MAKEINTRESOURCEW(1), L"REGISTRY",
         absentModuleHr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptRegistrar registrar;
        ASSERT_HR(S_OK, registrar.DefineReplacement(L"NAME", L"x"));
        EXPECT_HR(c.hr, registrar.ApplyResourceScript(c.module, c.name, c.type, true));
        EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
    }
}

TEST_F(ApplyTest, ResourceScriptWithUndefinedPlaceholderWritesNothing) {
    CScriptRegistrar registrar;
    const std::wstring module = ModulePath();
    EXPECT_HR(DISP_E_EXCEPTION,
              registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(1), L"REGISTRY", true));
    EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
}

// Per user, HKCR scripts write below HKEY_CURRENT_USER\Software\Classes; here that is a
// second scratch key standing for HKEY_CURRENT_USER.
TEST(PerUserApplyTest, HkcrScriptsGoBelowTheUsersClasses) {
    test::ScratchRegistryKey user;
    ASSERT_NE(nullptr, user.get());
    test::PredefinedKeyOverride currentUser(HKEY_CURRENT_USER, user.get());
    test::PerUserScope perUser(true);
    CScriptRegistrar registrar;
    ScriptParser parser{nullptr, &registrar};

    const wchar_t classScript[] = L"HKCR { NoRemove CLSID { ForceRemove k = s 'v' } }";
    const wchar_t moduleScript[] = L"HKCR\r\n{\r\n}\r\n";
    EXPECT_HR(S_OK, ApplyScript(parser, moduleScript, true));
    EXPECT_THAT(DescribeTree(user.get()), ElementsAre("Software", "Software\\Classes"));
    EXPECT_HR(S_OK, ApplyScript(parser, classScript, true));
    EXPECT_THAT(DescribeTree(user.get()),
                ElementsAre("Software", "Software\\Classes", "Software\\Classes\\CLSID",
                            "Software\\Classes\\CLSID\\k", "Software\\Classes\\CLSID\\k @ = sz \"v\""));
    // CLSID is never removed, and it keeps Classes and Software in place.
    EXPECT_HR(S_OK, ApplyScript(parser, classScript, false));
    EXPECT_HR(S_OK, ApplyScript(parser, moduleScript, false));
    EXPECT_THAT(DescribeTree(user.get()),
                ElementsAre("Software", "Software\\Classes", "Software\\Classes\\CLSID"));
    // Without it, the module script's removal takes Classes and then Software.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(user.get(), L"Software\\Classes\\CLSID"));
    EXPECT_HR(S_OK, ApplyScript(parser, moduleScript, false));
    EXPECT_THAT(DescribeTree(user.get()), IsEmpty());
}

}  // namespace
}  // namespace rynapi
