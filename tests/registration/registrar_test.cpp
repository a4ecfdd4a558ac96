// The registrar: replacements, the expansion of a script (a pure function of the text,
// the replacements and the per-user switch), roll-back of a failing root block, and
// script resources read from this program's own file.
#include "registration/registrar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/unique_resource.h"
#include "registration/registry_key.h"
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

// A recognisable non-null value put into out-parameters before a call. It tells a callee that
// wrote null (as ExpandScript does on failure) from one that left the parameter alone (as the
// registrar's QueryInterface does).
LPWSTR const kMarker = reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(0xdeadbeef));

// A null module handle names the running program's own file, so the resource tests below load
// their REGISTRY scripts from this test binary rather than from a separate DLL.
std::wstring ModulePath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The outcome of one ExpandScript call. The text is empty after a failure, but also after
// expanding an empty script, so tests check hr as well as the text.
struct Expansion {
    HRESULT hr;
    std::wstring text;
};

// Runs ExpandScript over the whole text with the given replacements and, on every failing call,
// also checks that the out-parameter was set to null. The tests that expect an error therefore
// need not repeat that check. The const_cast is there because ScriptParser holds a non-const
// registrar pointer, while callers pass a const reference.
Expansion Expand(const CScriptRegistrar& registrar, const std::wstring& text) {
    ScriptParser parser{nullptr, const_cast<CScriptRegistrar*>(&registrar)};
    LPWSTR expanded = kMarker;
    const HRESULT hr = ExpandScript(parser, text.c_str(), &expanded);
    if (FAILED(hr)) {
        EXPECT_EQ(nullptr, expanded) << "the out-parameter is null on failure";
        return {hr, {}};
    }
    // The caller of ExpandScript owns the returned buffer. The result's wstring is copied from it
    // before owner is destroyed and frees it; without this owner the tests that count outstanding
    // allocations would see a leak.
    UniqueCoTaskMem<wchar_t> owner(expanded);
    return {hr, expanded};
}

// ---------------------------------------------------------------------------------------
// Replacements and the registrar object

TEST(RegistrarTest, DefineReplacementRejectsNullArguments) {
    CScriptRegistrar registrar;
    EXPECT_HR(E_INVALIDARG, registrar.DefineReplacement(nullptr, L"v"));
    EXPECT_HR(E_INVALIDARG, registrar.DefineReplacement(L"n", nullptr));
    // The second call had a valid name and only its value was null, so this shows that a refused
    // definition leaves no entry behind.
    EXPECT_EQ(nullptr, registrar.FindReplacement(L"n"));
}

TEST(RegistrarTest, NamesMatchWithoutCaseAndTheFirstDefinitionWins) {
    CScriptRegistrar registrar;
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"Module", L"first"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"MODULE", L"second"));
    EXPECT_STREQ(L"first", registrar.FindReplacement(L"module"));
    // A lookup compares whole names: a prefix of a defined name finds nothing.
    EXPECT_EQ(nullptr, registrar.FindReplacement(L"Modul"));
    EXPECT_HR(S_OK, registrar.DiscardReplacements());
    EXPECT_EQ(nullptr, registrar.FindReplacement(L"Module"));
    // Since the first definition wins, "again" can be found only if the discard really removed
    // both earlier entries; a surviving "first" or "second" would hide it.
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"Module", L"again"));
    EXPECT_STREQ(L"again", registrar.FindReplacement(L"Module"));
}

TEST(RegistrarTest, ReplacementsAreCopies) {
    CScriptRegistrar registrar;
    wchar_t name[] = L"n";
    wchar_t value[] = L"v";
    ASSERT_HR(S_OK, registrar.DefineReplacement(name, value));
    // Overwriting both arrays after the call exposes a registrar that kept the caller's pointers:
    // the lookup of "n" would miss, or would return "y".
    name[0] = L'x';
    value[0] = L'y';
    EXPECT_STREQ(L"v", registrar.FindReplacement(L"n"));
}

TEST(RegistrarTest, ReplacementThatCannotBeStoredAddsNothingAndLeaksNothing) {
    // The spy is registered before the registrar exists, and the registrar lives in an inner
    // block, so its destructor has run by the time the outstanding allocations are counted. The
    // other leak tests here use the same nesting, and moving the count inside the block would
    // report live replacements as leaks.
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    {
        CScriptRegistrar registrar;
        ASSERT_HR(S_OK, registrar.DefineReplacement(L"kept", L"1"));
        spy.FailNextAllocations(1);
        // With an allocation made to fail, the definition has to be all or nothing: the error is
        // reported, "lost" is unknown and "kept" still has its value.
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
        // Defining a name again succeeds even though only its first value is ever found, so all
        // ten calls must return S_OK and all their memory must be given back.
        for (int i = 0; i < 10; ++i) ASSERT_HR(S_OK, registrar.DefineReplacement(L"name", L"value"));
        // Proves that the spy sees the registrar's allocations; otherwise the zero expected after
        // the block would hold without testing anything.
        EXPECT_LT(0u, spy.Outstanding());
    }
    EXPECT_EQ(0u, spy.Outstanding());
    EXPECT_HR(S_OK, spy.Revoke());
}

TEST(RegistrarTest, HoldsNoReferenceCountAndAnswersNoInterface) {
    // The registrar is an ordinary local object whose lifetime is its scope. AddRef and Release
    // return fixed numbers, and a Release that returns 0 destroys nothing, which the second
    // Release and the later DefineReplacement confirm.
    CScriptRegistrar registrar;
    void* out = kMarker;
    EXPECT_HR(E_NOTIMPL, registrar.QueryInterface(IID_IUnknown, &out));
    // Unlike ExpandScript, a refused QueryInterface does not touch the out-parameter, so a caller
    // cannot rely on finding null there.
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
    // A null text still clears the out-parameter, so a caller that frees it after a failure does
    // not free the marker value. With a null out-parameter there is nothing to clear and only the
    // error comes back.
    EXPECT_HR(E_POINTER, ExpandScript(parser, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_HR(E_POINTER, ExpandScript(parser, L"x", nullptr));
}

// One script text with the result and the text expected from expanding it; expanded is empty in
// the failing cases, to match what Expand returns.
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
    // Differs from the first name only in case, so it must stay hidden: the case table expects the
    // path for both %MODULE% and %module%.
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"module", L"second"));
    // The value contains its own placeholder. If inserted values were scanned again, this one
    // would expand without end; the table expects it to come out literally, with its apostrophes
    // not doubled.
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"odd", L"50%'{x}'%odd%"));
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"a b\r\n", L"spaced"));
    // These two names sit on either side of the length limit. Both definitions succeed, and the
    // limit shows only when a script uses the name: 31 characters expand to "31", while 32 give
    // E_FAIL, not the DISP_E_EXCEPTION of an undefined name.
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

// The expansion is the same per user: the classes root is moved where the blocks are
// applied, on the tokens that the parser reads (PerUserApplyTest below).
TEST(ExpandScriptTest, PerUserTheTextIsNotRewritten) {
    test::PerUserScope perUser(true);
    CScriptRegistrar registrar;
    // The brace inside quotes is a value, not the end of the block. Expecting the input back
    // unchanged pins down that expansion handles only % and knows nothing of roots, blocks or
    // quotes.
    EXPECT_EQ(L"HKCR { k = s '}' }", Expand(registrar, L"HKCR { k = s '}' }").text);
}

TEST(ExpandScriptTest, BufferGrowsForLongTexts) {
    test::PerUserScope machineWide(false);
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    {
        CScriptRegistrar registrar;
        // One value of 5,000 characters is far longer than the whole script, which is 20 times the
        // 7 characters of "a%long%", or 140. The result has 20 times 5,001, or 100,020 characters,
        // so the buffer has to grow again and again, keeping what was already written.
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
        // The very first allocation fails here, before there is any buffer to grow. Expand also
        // checks that the out-parameter is null, and the count below shows that nothing was left
        // allocated.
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
    // The members are built before SetUp runs, so a scratch key that could not be made is reported
    // here, before a test body applies any script.
    void SetUp() override { ASSERT_NE(nullptr, scratch.get()); }

    // The order of these two members matters: classesRoot is initialised from scratch.get(), so
    // scratch must be declared first, and it is then destroyed last. With the override in place,
    // HKCR in a script means the scratch key.
    test::ScratchRegistryKey scratch;
    test::PredefinedKeyOverride classesRoot{HKEY_CLASSES_ROOT, scratch.get()};
};

TEST_F(ApplyTest, FailureInTheSecondRootBlockTakesBackThatBlockAlone) {
    UniqueHkey existing;
    // "third" exists before the script runs, so the roll-back has to tell keys that the block
    // created from keys that it merely opened.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(scratch.get(), L"third", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             existing.put(), nullptr));
    CScriptRegistrar registrar;
    ScriptParser parser{nullptr, &registrar};
    const wchar_t script[] =
        L"HKCR { first { val v = s 'x' } }\r\n"
        L"HKCR { second { val w = s 'y' } third { val bad = q 'z' } }\r\n"
        L"HKCR { never }\r\n";
    // The first block is complete and stays. In the second, "second" and its value are already
    // written when the unknown value type q fails, so they are taken back. The third block is not
    // reached, and no "never" key appears.
    EXPECT_HR(DISP_E_EXCEPTION, ApplyScript(parser, script, true));
    // The failing block's own keys go; one that was there before stays.
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre("first", "first v = sz \"x\"", "third"));
}

// Whether root\subkey holds a chain of nDepth keys named name, each holding only the
// value "v" ("deep") and no other subkey (MakeKeyChain's), walked one level at a time.
::testing::AssertionResult ChainIsWhole(HKEY root, const wchar_t* subkey, const std::wstring& name,
                                        int nDepth) {
    UniqueHkey key;
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "no top key";
    // Level 0 is the top key, with one subkey and no value; levels 1 to nDepth - 1 have one of
    // each; level nDepth has the value alone. A depth of 131 therefore visits 132 keys. The walk
    // is a loop because one stack frame a level would not survive 16,000 levels.
    for (int level = 0; level <= nDepth; ++level) {
        DWORD cSubkeys = 0, cValues = 0;
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &cSubkeys, nullptr, nullptr, &cValues,
                             nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return ::testing::AssertionFailure() << "level " << level << " cannot be read";
        const DWORD expectedSubkeys = level < nDepth ? 1 : 0;
        const DWORD expectedValues = level > 0 ? 1 : 0;
        // Exact counts also catch leftovers: if the "made" key of the failed block survived beside
        // the restored chain, level 0 would have two subkeys.
        if (cSubkeys != expectedSubkeys || cValues != expectedValues)
            return ::testing::AssertionFailure()
                   << "level " << level << " has " << cSubkeys << " subkeys and " << cValues << " values";
        if (level > 0 && test::ReadString(key.get(), nullptr, L"v") != L"deep")
            return ::testing::AssertionFailure() << "level " << level << " lost its value";
        if (level == nDepth) break;
        UniqueHkey child;
        // Each child is opened by its own name relative to its parent, so the full path, which may
        // be longer than one path can be, is never needed.
        if (RegOpenKeyExW(key.get(), name.c_str(), 0, KEY_READ, child.put()) != ERROR_SUCCESS)
            return ::testing::AssertionFailure() << "level " << level + 1 << " is missing";
        key = std::move(child);
    }
    return ::testing::AssertionSuccess();
}

// A root block that fails after its ForceRemove took an old tree away puts the tree back
// as it was, however deep (deeper than a thread's stack would allow one frame a level)
// and however long its keys' full paths (past the 32,767 characters one path may hold).
TEST_F(ApplyTest, FailedBlockPutsBackARemovedTreeOfAnyDepthAndPathLength) {
    struct Case {
        const char* what;
        std::wstring name;
        int nDepth;
    };
    // Each case strains one limit. The first is deep, but its path of 1 + 16,000 * 2 = 32,001
    // characters is still below 32,767. The second is shallow, but its path is "k" plus 131 times
    // a separator and 250 characters: 1 + 131 * 251 = 32,882.
    const Case cases[] = {
        {"16,000 levels", L"d", 16000},
        {"131 names of 250 characters: a path of 32,882 characters", std::wstring(250, L'n'), 131},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ERROR_SUCCESS, test::MakeKeyChain(scratch.get(), L"k", c.name, c.nDepth));
        CScriptRegistrar registrar;
        ScriptParser parser{nullptr, &registrar};
        // ForceRemove deletes the old k and the block creates a new one holding "made". Only then
        // does "later" fail on the unknown type q, so the roll-back must remove the new k before
        // it can put the old tree back.
        EXPECT_HR(DISP_E_EXCEPTION,
                  ApplyScript(parser, L"HKCR { ForceRemove k { made } later { val bad = q '' } }", true));
        EXPECT_TRUE(ChainIsWhole(scratch.get(), L"k", c.name, c.nDepth));
        // The platform's own tree deletion recurses once a level.
        BorrowedRegistryKey root(scratch.get());
        // Leaves the scratch key empty, so that the next case builds its chain under a k that does
        // not exist yet.
        ASSERT_EQ(ERROR_SUCCESS, root->DeleteTree(L"k"));
    }
}

TEST_F(ApplyTest, ResourceScriptWithReplacements) {
    CScriptRegistrar registrar;
    ASSERT_HR(S_OK, registrar.DefineReplacement(L"NAME", L"replaced"));
    const std::wstring module = ModulePath();
    // The last argument chooses the direction: true registers what the script describes, false
    // removes it. The same resource serves both, so the second call must leave the scratch key as
    // empty as it began.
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
    // Each of the 40 keys gives two lines, one for the key and one for its default value. Checking
    // the last line as well shows that the end of the script was not cut off.
    ASSERT_EQ(80u, lines.size());
    EXPECT_EQ("key39 @ = sz \"value number 39\"", lines.back());
    EXPECT_HR(S_OK, registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(2), L"REGISTRY", false));
    EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
}

// The script's byte 0xE9 under three code pages.
TEST_F(ApplyTest, ResourceScriptIsDecodedInTheThreadsCodePage) {
    // The same resource is applied in each case, so only the thread's locale can change the
    // outcome: 0xE9 is U+00E9 in code page 1252, U+0439 in 1251 and U+03B9 in 1253.
    const struct {
        const char* what;
        LANGID language;
        const wchar_t* text;
    } cases[] = {
        {"1252", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"caf\u00e9"},
        {"1251", MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), L"caf\u0439"},
        {"1253", MAKELANGID(LANG_GREEK, SUBLANG_GREEK_GREECE), L"caf\u03b9"},
    };
    // The locale belongs to the thread, which goes on to run other tests, so it is put back at the
    // end.
    const LCID saved = GetThreadLocale();
    const std::wstring module = ModulePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetThreadLocale(MAKELCID(c.language, SORT_DEFAULT)));
        CScriptRegistrar registrar;
        EXPECT_HR(S_OK,
                  registrar.ApplyResourceScript(module.c_str(), MAKEINTRESOURCEW(4), L"REGISTRY", true));
        // The key is not removed between cases; each registration overwrites its default value. As
        // the three expected texts differ, a value left from the previous case cannot pass for the
        // new one.
        EXPECT_EQ(c.text, test::ReadString(scratch.get(), L"ansi", nullptr));
    }
    SetThreadLocale(saved);
}

TEST_F(ApplyTest, ResourceFailures) {
    const std::wstring module = ModulePath();
    const std::wstring absentModule = module + L".absent.dll";
    // What the loader reports for a file that is not there, whatever code it chooses.
    ASSERT_EQ(nullptr, LoadLibraryExW(absentModule.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    // Must directly follow the failed load, since another API call could replace the thread's last
    // error.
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
        // Resource 1 uses this replacement. With it defined, an undefined placeholder cannot be
        // the reason for a failure, and each case fails for the reason it names.
        ASSERT_HR(S_OK, registrar.DefineReplacement(L"NAME", L"x"));
        EXPECT_HR(c.hr, registrar.ApplyResourceScript(c.module, c.name, c.type, true));
        EXPECT_THAT(DescribeTree(scratch.get()), IsEmpty());
    }
}

TEST_F(ApplyTest, ResourceScriptWithUndefinedPlaceholderWritesNothing) {
    CScriptRegistrar registrar;
    const std::wstring module = ModulePath();
    // Resource 1 registers without error once NAME is defined, as shown above, so the missing
    // definition is the sole cause here. Expansion fails as a whole, before any block is applied,
    // so there is no key to roll back.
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
    // Even an empty HKCR block creates its root: per user that means Software and then Classes
    // below it. The module script is applied before the class script and removed after it.
    EXPECT_HR(S_OK, ApplyScript(parser, moduleScript, true));
    EXPECT_THAT(DescribeTree(user.get()), ElementsAre("Software", "Software\\Classes"));
    EXPECT_HR(S_OK, ApplyScript(parser, classScript, true));
    EXPECT_THAT(DescribeTree(user.get()),
                ElementsAre("Software", "Software\\Classes", "Software\\Classes\\CLSID",
                            "Software\\Classes\\CLSID\\k", "Software\\Classes\\CLSID\\k @ = sz \"v\""));
    // CLSID is never removed, and it keeps Classes and Software in place.
    EXPECT_HR(S_OK, ApplyScript(parser, classScript, false));
    // Removal does not force its way through: with CLSID still below it, Classes stays, and so
    // does Software, and the call still succeeds.
    EXPECT_HR(S_OK, ApplyScript(parser, moduleScript, false));
    EXPECT_THAT(DescribeTree(user.get()),
                ElementsAre("Software", "Software\\Classes", "Software\\Classes\\CLSID"));
    // Without it, the module script's removal takes Classes and then Software.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(user.get(), L"Software\\Classes\\CLSID"));
    EXPECT_HR(S_OK, ApplyScript(parser, moduleScript, false));
    EXPECT_THAT(DescribeTree(user.get()), IsEmpty());
}

// Per user, every spelling of the classes root that the root key table accepts goes below
// the user's classes, and nothing is written to the machine's classes: both roots stand
// for scratch keys here.
class PerUserScriptTest : public ::testing::Test {
protected:
    // A script with the expected result and tree after registering and again after removing. The
    // two results are separate because they can differ: a script whose registration fails may
    // still be removed with S_OK.
    struct Case {
        const char* what;
        std::wstring script;
        HRESULT hrRegister;
        Lines user;  // below the key standing for HKEY_CURRENT_USER
        HRESULT hrUnregister;
        Lines userAfter;
    };

    // The lines of the user's classes holding `keys` (below Software\Classes), and `other`.
    static Lines UserClasses(const Lines& keys, const Lines& other = {}) {
        // Every key below Classes implies lines for Software and Software\Classes themselves, so
        // these are added even when keys is empty.
        Lines lines = other;
        lines.push_back("Software");
        lines.push_back("Software\\Classes");
        for (const std::string& key : keys) lines.push_back("Software\\Classes\\" + key);
        // The lists are compared with DescribeTree's output line by line, so order counts. The
        // sort is by character code, capitals first: {"classes"} with {"own"} gives Software,
        // Software\Classes, Software\Classes\classes, own.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Each case with fresh keys of its own.
    void Run(const Case& c) {
        SCOPED_TRACE(c.what);
        test::ScratchClassesAndUser roots;
        ASSERT_NE(nullptr, roots.classes());
        ASSERT_NE(nullptr, roots.user());
        CScriptRegistrar registrar;
        // Defined for every case, though one script alone uses it; it lets a closing brace reach
        // the parser through expansion inside a quoted value.
        ASSERT_HR(S_OK, registrar.DefineReplacement(L"brace", L"}"));
        ScriptParser parser{nullptr, &registrar};
        EXPECT_HR(c.hrRegister, ApplyScript(parser, c.script.c_str(), true));
        EXPECT_EQ(c.user, DescribeTree(roots.user())) << "after registration";
        EXPECT_THAT(DescribeTree(roots.classes()), IsEmpty());
        EXPECT_HR(c.hrUnregister, ApplyScript(parser, c.script.c_str(), false));
        EXPECT_EQ(c.userAfter, DescribeTree(roots.user())) << "after removal";
        EXPECT_THAT(DescribeTree(roots.classes()), IsEmpty());
    }

    // As a fixture member this covers the whole test body, so root lookups made outside Run happen
    // in per-user mode too.
    test::PerUserScope perUser{true};
};

TEST_F(PerUserScriptTest, TheClassesRootInEverySpellingIsTheUsers) {
    // Several scripts hold braces or apostrophes that would mislead a plain text search for the
    // end of a block. An unquoted name runs to the next white space, so Vers}ion is one key and
    // its brace closes nothing. In a quoted name a doubled apostrophe stands for one, so 'a''}' is
    // the key a'}. Where NoRemove keeps CLSID, its parents stay as well, and
    // UserClasses({"CLSID"}) is left after removal.
    const Case cases[] = {
        {"HKCR and its block go below Software and Classes", L"HKCR { NoRemove CLSID { k } }", S_OK,
         UserClasses({"CLSID", "CLSID\\k"}), S_OK, UserClasses({"CLSID"})},
        {"so do the long name and every letter case",
         L"HKEY_CLASSES_ROOT { a } hkcr { b } HkEy_ClAsSeS_rOoT { c }",
         S_OK,
         UserClasses({"a", "b", "c"}),
         S_OK,
         {}},
        {"after keys such as k's and Vers}ion, a later HKCR block is the user's too",
         L"HKCR { k's Vers}ion } HKCR { later }",
         S_OK,
         UserClasses({"Vers}ion", "k's", "later"}),
         S_OK,
         {}},
        {"braces and apostrophes inside quoted names and values",
         L"HKCR { k = s '}{' 'a''}' = s '{' }",
         S_OK,
         UserClasses({"a'}", "a'} @ = sz \"{\"", "k", "k @ = sz \"}{\""}),
         S_OK,
         {}},
        {"a replacement's brace is read as the parser reads it",
         L"HKCR { k = s '%brace%' after }",
         S_OK,
         UserClasses({"after", "k", "k @ = sz \"}\""}),
         S_OK,
         {}},
        {"other roots stay where they are",
         L"HKCU { own } HKCR { classes }",
         S_OK,
         UserClasses({"classes"}, {"own"}),
         S_OK,
         {}},
        {"HKCR inside a block names a key", L"HKCU { HKCR { k } }", S_OK, {"HKCR", "HKCR\\k"}, S_OK, {}},
        // Software and Classes were made by the failing run: they go with it. Their removal
        // then finds them absent and passes over the failure in the block.
        {"a failure takes Software and Classes back; removal skips the block",
         L"HKCR { k { a\\b } }",
         DISP_E_EXCEPTION,
         {},
         S_OK,
         {}},
    };
    for (const Case& c : cases) Run(c);
}

// A name that the platform's comparison takes for HKCR through a character it ignores (the
// soft hyphen, under Wine) is a root name like any other: it goes below the user's
// classes too. Where the comparison does not ignore it, it is no root name at all.
TEST_F(PerUserScriptTest, ASpellingMatchedThroughAnIgnorableCharacterIsTheUsersToo) {
    const std::wstring name = L"HK\u00ADCR";
    // Asks the lookup itself whether this platform's comparison ignores the soft hyphen, so the
    // test holds either way. What it rules out is a name accepted as HKCR whose keys land in the
    // machine's classes, which Run checks.
    const bool accepted = LookUpRootKey(name.c_str()) == HKEY_CLASSES_ROOT;
    // If the name is not accepted, both directions fail with the same error and the user's tree
    // stays empty; if it is, the script behaves just like one that says HKCR.
    Run({accepted ? "accepted as HKCR" : "not a root name",
         name + L" { k }",
         accepted ? S_OK : DISP_E_EXCEPTION,
         accepted ? UserClasses({"k"}) : Lines{},
         accepted ? S_OK : DISP_E_EXCEPTION,
         {}});
}

}  // namespace
}  // namespace rynapi
