// The module object's registration steps, run in this program (the module whose
// resources they read is this program, which carries the library's two scripts and two
// of its own): HKEY_CLASSES_ROOT, or HKEY_CURRENT_USER per user, stands for a scratch key.
// The type library steps are left to the end-to-end tests.
#include "registration/registration_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/error_macros.h"
#include "rynapi_version.h"
#include "server/module.h"
#include "common/unique_resource.h"
#include "support/hresult_printer.h"
#include "support/per_user_scope.h"
#include "support/registry_tree.h"
#include "support/scratch_registry_key.h"

namespace rynapi {
namespace {

using test::DescribeTree;
using test::Narrow;
using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// Runs the registration sequences and compares what they did with sorted lines of text. Tests on
// ModuleObject check the real entries: DescribeTree reads back the key that the fixture puts in
// place of HKEY_CLASSES_ROOT before a test body starts. Others pass a hand-made
// ModuleRegistrationRecord whose callbacks either run one script or log their names in g_steps and
// fail when g_failingStep names them, which shows order and stopping point. The last two tests
// touch no key: they hand over a recording registrar or a category table directly.
constexpr UINT kReplacementsScriptId = 7;
constexpr UINT kSkippedScriptId = 8;

// A null module handle asks for the running program's own path, the one the scripts see as the
// module path here.
std::wstring ProgramPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The prefix is joined on as it stands, so it must be empty or end in a backslash:
// "Software\\Classes\\" gives "Software\\Classes\\CLSID". Keys above CLSID are not listed; a
// caller with a prefix adds them.
Lines ClassEntries(const std::string& prefix) {
    const std::string key = prefix + "CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}";
    Lines lines = {
        prefix + "CLSID",
        key,
        key + " @ = sz \"RynAPI Class\"",
        key + "\\InprocServer32",
        key + "\\InprocServer32 @ = sz \"" + Narrow(ProgramPath()) + "\"",
        key + "\\InprocServer32 ThreadingModel = sz \"Apartment\"",
        key + "\\Programmable",
        key + "\\TypeLib",
        key + "\\TypeLib @ = sz \"{76DAC01F-69A0-4A71-8D6C-BF02F8E367FB}\"",
        key + "\\Version",
        key + "\\Version @ = sz \"" RYNAPI_TYPE_LIBRARY_VERSION "\"",
    };
    // The comparison with DescribeTree goes element by element, so order counts. A space sorts
    // before a backslash, which puts a key's values ahead of its subkeys.
    std::sort(lines.begin(), lines.end());
    return lines;
}

class RegistrationDriverTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no registration starts without
    // a scratch key.
    void SetUp() override { ASSERT_NE(nullptr, scratch.get()); }

    // Must stay declared before classesRoot, whose initializer takes this key's handle; members
    // are destroyed in reverse, so the override ends while the key still exists.
    test::ScratchRegistryKey scratch;
    test::PredefinedKeyOverride classesRoot{HKEY_CLASSES_ROOT, scratch.get()};
};

// The CLSID key goes with the registration that made it, once nothing is left in it; one
// that was there before stays, empty or not.
TEST_F(RegistrationDriverTest, RegistrationAndRemovalOfTheClass) {
    const struct {
        const char* what;
        Lines before;
    } cases[] = {
        {"no CLSID key before", {}},
        {"an empty CLSID key before", {"CLSID"}},
        {"a CLSID key with another class before", {"CLSID", "CLSID\\{other}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& key : c.before) {
            UniqueHkey made;
            const std::wstring name(key.begin(), key.end());
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(scratch.get(), name.c_str(), 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, made.put(), nullptr));
        }
        Lines registered = ClassEntries("");
        registered.insert(registered.end(), c.before.begin(), c.before.end());
        std::sort(registered.begin(), registered.end());
        registered.erase(std::unique(registered.begin(), registered.end()), registered.end());
        ASSERT_HR(S_OK, ModuleObject.ApplyRegistration(false));
        EXPECT_EQ(registered, DescribeTree(scratch.get()));
        ASSERT_HR(S_OK, ModuleObject.ApplyRegistration(false));  // again: the same entries
        EXPECT_EQ(registered, DescribeTree(scratch.get()));
        ASSERT_HR(S_OK, ModuleObject.RemoveRegistration(false));
        EXPECT_EQ(c.before, DescribeTree(scratch.get()));
        ASSERT_HR(S_OK, ModuleObject.RemoveRegistration(false));  // nothing left to remove
        EXPECT_EQ(c.before, DescribeTree(scratch.get()));
        RegDeleteTreeW(scratch.get(), nullptr);
    }
}

// The checks here see the locale after each call; that it differs during a sequence shows in the
// decoding test below.
TEST_F(RegistrationDriverTest, ThreadLocaleIsSystemDefaultMeanwhileAndRestoredAfterwards) {
    const LCID saved = GetThreadLocale();
    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    ASSERT_TRUE(SetThreadLocale(german));
    // EXPECT rather than ASSERT from here on: a failure must still reach the last line, or later
    // tests on this thread would run with the German locale.
    EXPECT_HR(S_OK, ModuleObject.ApplyRegistration(false));
    EXPECT_EQ(german, GetThreadLocale());
    EXPECT_HR(S_OK, ModuleObject.RemoveRegistration(false));
    EXPECT_EQ(german, GetThreadLocale());
    SetThreadLocale(saved);
}

// A module of the test's own whose one class runs the script of resource 9, which holds
// the byte 0xE9: the sequences decode it in the system's code page whatever the thread's.
constexpr UINT kAnsiScriptId = 9;
// Declared ahead to break a circle: the record names AnsiClassRow, the row names UpdateAnsiClass,
// and that function needs the record.
ModuleRegistrationRecord AnsiModule();

// Makes the same call as the test's direct run, so the two runs differ in the thread's locale and
// not in script or replacements.
HRESULT UpdateAnsiClass(bool bRegister) {
    return ApplyModuleScript(AnsiModule(), kAnsiScriptId, bRegister, nullptr);
}

// The slot can be ignored because the record announces a single class.
bool AnsiClassRow(size_t /*nSlot*/, ClassRegistrationRow* pRow) {
    *pRow = {&CLSID_NULL, &UpdateAnsiClass, nullptr};
    return true;
}

ModuleRegistrationRecord AnsiModule() {
    return {GetModuleHandleW(nullptr),
            GetModuleHandleW(nullptr),
            1,
            &AnsiClassRow,
            &AddApplicationIdReplacement,
            nullptr};
}

TEST_F(RegistrationDriverTest, ScriptsAreDecodedInTheSystemsCodePageWhateverTheThreadsIs) {
    const LCID saved = GetThreadLocale();
    const LCID russian = MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT);
    ASSERT_TRUE(SetThreadLocale(russian));
    wchar_t threads = 0;
    // CP_THREAD_ACP follows the thread's locale, CP_ACP does not. With a Russian thread (code page
    // 1251) the byte gives U+0439; on a system using 1252 it gives U+00E9.
    MultiByteToWideChar(CP_THREAD_ACP, 0, "\xE9", 1, &threads, 1);
    wchar_t systems = 0;
    MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, &systems, 1);
    ASSERT_NE(threads, systems) << "the system's code page is the thread's: the switch would not show";

    // On its own a script run decodes in the thread's code page...
    ASSERT_HR(S_OK, ApplyModuleScript(AnsiModule(), kAnsiScriptId, true, nullptr));
    EXPECT_EQ(std::wstring(L"caf") + threads, test::ReadString(scratch.get(), L"ansi", nullptr));
    // ...and the sequences switch the thread to the system's locale for theirs.
    ASSERT_HR(S_OK, ApplyModuleRegistration(AnsiModule(), false));
    // The key still held the first run's text, and the two characters differ, so this passes only
    // if the sequence wrote the value anew.
    EXPECT_EQ(std::wstring(L"caf") + systems, test::ReadString(scratch.get(), L"ansi", nullptr));
    EXPECT_EQ(russian, GetThreadLocale());
    ASSERT_HR(S_OK, RemoveModuleRegistration(AnsiModule(), false));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre());
    SetThreadLocale(saved);
}

TEST_F(RegistrationDriverTest, ScriptRunsWithTheListTheApplicationIdAndTheModulePath) {
    const ReplacementEntry list[] = {
        {L"NAME", L"from the list"},
        {L"SKIPPED", nullptr},  // no value: passed over
        {L"ALSO", L"after the skipped one"},
        {nullptr, L"ignored: the list ends here"},
    };
    ASSERT_HR(S_OK, ModuleObject.RunModuleScript(kReplacementsScriptId, true, list));
    const std::string path = Narrow(ProgramPath());
    // The null value of SKIPPED must not end the walk through the list: ALSO comes after it and
    // still fills "also". The "app" and "module" values are not in the list; the run supplies them
    // itself.
    EXPECT_THAT(DescribeTree(scratch.get()),
                ElementsAre("k", "k @ = sz \"from the list\"", "k also = sz \"after the skipped one\"",
                            "k app = sz \"{5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}\"",
                            "k module = sz \"" + path + "\"", "k raw = sz \"" + path + "\""));
    EXPECT_HR(S_OK, ModuleObject.RunModuleScript(kReplacementsScriptId, false, list));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre());

    EXPECT_HR(DISP_E_EXCEPTION, ModuleObject.RunModuleScript(kSkippedScriptId, true, list));
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND),
              ModuleObject.RunModuleScript(55, true, nullptr));
    // One check serves both failures above: neither the failing script nor the id without a
    // resource may leave a key behind.
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre());
}

TEST_F(RegistrationDriverTest, PerUserRegistrationWritesBelowTheUsersClasses) {
    test::ScratchRegistryKey user;
    test::PredefinedKeyOverride currentUser(HKEY_CURRENT_USER, user.get());
    test::PerUserScope perUser(true);
    ASSERT_HR(S_OK, ModuleObject.ApplyRegistration(false));
    Lines expected = ClassEntries("Software\\Classes\\");
    expected.push_back("Software");
    expected.push_back("Software\\Classes");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, DescribeTree(user.get()));
    EXPECT_THAT(DescribeTree(scratch.get()), ElementsAre());
    ASSERT_HR(S_OK, ModuleObject.RemoveRegistration(false));
    // The CLSID key that the registration made goes with it, and so Classes and Software.
    EXPECT_THAT(DescribeTree(user.get()), ElementsAre());
}

// A module of the test's own for the sequences: two classes around an empty slot, every
// step they take logged, and any one step made to fail. The second class's categories
// step fails by having a table (which the library does not support).
std::vector<std::string> g_steps;
// Compared with the exact name given to Step, such as "first+". It outlives a test, so whoever
// sets it must clear it again.
std::string g_failingStep;

// Logs before answering, so a failing step is the last entry in g_steps rather than absent from
// it.
HRESULT Step(const std::string& name) {
    g_steps.push_back(name);
    return name == g_failingStep ? E_FAIL : S_OK;
}

HRESULT UpdateFirst(bool bRegister) { return Step(bRegister ? "first+" : "first-"); }
HRESULT UpdateSecond(bool bRegister) { return Step(bRegister ? "second+" : "second-"); }

const CATID kCategory = {0x40FC6ED5, 0x2438, 0x11CF, {0xA3, 0xDB, 0x08, 0x00, 0x36, 0xF1, 0x25, 0x02}};
// No length is passed with a table, so the entry with the null category marks its end.
const ClassCategoryEntry kCategories[] = {{1, &kCategory}, {0, nullptr}};
// Returns a table, not an HRESULT, so it cannot fail through Step: handing out a table makes the
// sequence answer E_NOTIMPL where other steps give E_FAIL.
const ClassCategoryEntry* SecondCategories() {
    g_steps.push_back("second categories");
    return g_failingStep == "second categories" ? kCategories : nullptr;
}

const CLSID kFirstClass = {0x2B1B6B0E, 0x6D43, 0x4A33, {0x9E, 0x11, 0x2F, 0x3C, 0x51, 0x7A, 0x0B, 0x01}};
const CLSID kSecondClass = {0x2B1B6B0E, 0x6D43, 0x4A33, {0x9E, 0x11, 0x2F, 0x3C, 0x51, 0x7A, 0x0B, 0x02}};

// False means an empty slot, not the end: slot 2 must still be asked after slot 1, as the expected
// "second+" shows.
bool ClassRow(size_t nSlot, ClassRegistrationRow* pRow) {
    switch (nSlot) {
        case 0:
            *pRow = {&kFirstClass, &UpdateFirst, nullptr};
            return true;
        case 2:
            *pRow = {&kSecondClass, &UpdateSecond, &SecondCategories};
            return true;
        default:  // slot 1 is empty
            return false;
    }
}

// Runs with every script of the module: its module script, resource 101, included.
HRESULT CommonReplacements(IScriptRegistrar* pRegistrar) {
    // Logged when the replacements are asked for, before the script itself runs. The class updates
    // here run no script, so the name appears once per sequence.
    RETURN_IF_FAILED(Step("module script"));
    return AddApplicationIdReplacement(pRegistrar);
}

TEST_F(RegistrationDriverTest, SequencesRunTheirStepsInOrderAndEndAtTheFirstFailure) {
    const ModuleRegistrationRecord module = {
        GetModuleHandleW(nullptr), GetModuleHandleW(nullptr), 3, &ClassRow, &CommonReplacements, nullptr};
    struct Case {
        bool bRegister;
        std::string failingStep;
        HRESULT expected;
        Lines steps;
    };
    // Removal is not registration backwards: the classes keep their slot order, but a class's
    // categories go before its update and the module script comes last. So when "second
    // categories" fails in a removal, the log is "first-", "second categories", and neither
    // "second-" nor the module script runs.
    const Case cases[] = {
        {true, "", S_OK, {"module script", "first+", "second+", "second categories"}},
        {true, "module script", E_FAIL, {"module script"}},
        {true, "first+", E_FAIL, {"module script", "first+"}},
        {true, "second categories", E_NOTIMPL, {"module script", "first+", "second+", "second categories"}},
        {false, "", S_OK, {"first-", "second categories", "second-", "module script"}},
        {false, "first-", E_FAIL, {"first-"}},
        {false, "second categories", E_NOTIMPL, {"first-", "second categories"}},
        {false, "module script", E_FAIL, {"first-", "second categories", "second-", "module script"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.bRegister ? "registration, failing: " : "removal, failing: ") + c.failingStep);
        // Both globals carry over from the previous case, so each is set again before the sequence
        // runs.
        g_steps.clear();
        g_failingStep = c.failingStep;
        // The type library is left to the end-to-end tests.
        EXPECT_HR(c.expected, c.bRegister ? ApplyModuleRegistration(module, false)
                                          : RemoveModuleRegistration(module, false));
        EXPECT_EQ(c.steps, g_steps);
    }
    g_failingStep.clear();
}

// A registrar that records what it is asked and answers as told: the only way to see
// the one call the module makes and to make it fail.
class RecordingRegistrar : public IScriptRegistrar {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // The registrar lives on the test's stack, so references are not counted and Release destroys
    // nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE DefineReplacement(LPCOLESTR pszName, LPCOLESTR pszValue) override {
        // Recorded before the answer, so a refused call is logged too. Both strings must be
        // non-null, as each goes into a std::wstring.
        calls.push_back(std::wstring(pszName) + L"=" + pszValue);
        return answer;
    }
    HRESULT STDMETHODCALLTYPE DiscardReplacements() override { return S_OK; }

    std::vector<std::wstring> calls;
    HRESULT answer = S_OK;
};

TEST(CommonReplacementsTest, DefinesTheApplicationIdOnceAndPassesTheResultOn) {
    // S_FALSE is there because it is a success code other than S_OK: it must come back unchanged,
    // not turned into S_OK.
    for (const HRESULT answer : {S_OK, E_OUTOFMEMORY, S_FALSE}) {
        SCOPED_TRACE(answer);
        RecordingRegistrar registrar;
        registrar.answer = answer;
        EXPECT_HR(answer, ModuleObject.AddCommonRegistryReplacements(&registrar));
        // Exactly one entry whatever the answer: a failure is not tried again.
        EXPECT_THAT(registrar.calls, ElementsAre(L"APPID={5C3F5C77-2481-4DF4-AA4B-A1FCB98AD163}"));
    }
    EXPECT_HR(E_POINTER, ModuleObject.AddCommonRegistryReplacements(nullptr));
}

TEST(ClassCategoriesTest, ClassWithoutCategoriesHasNothingToDo) {
    // A null table means no categories, which is success in both directions; a table with an entry
    // is refused below.
    EXPECT_HR(S_OK, RegisterClassCategories(CLSID_NULL, nullptr, true));
    EXPECT_HR(S_OK, RegisterClassCategories(CLSID_NULL, nullptr, false));
    const CATID category = {0x40FC6ED5, 0x2438, 0x11CF, {0xA3, 0xDB, 0x08, 0x00, 0x36, 0xF1, 0x25, 0x02}};
    const ClassCategoryEntry table[] = {{1, &category}, {0, nullptr}};
    EXPECT_HR(E_NOTIMPL, RegisterClassCategories(CLSID_NULL, table, true));
}

}  // namespace
}  // namespace rynapi
