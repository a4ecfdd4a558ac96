// rynctl.exe driving the real rynapi.dll and the endpoint store, both registered
// machine-wide in the build tree's Wine prefix by Wine's regsvr32 for the program's run.
//
// The CTest rules split this program in three: RynctlMessageBoxes.* needs the display,
// and StoreNotRegistered.* runs alone because it takes the store's registration away.
// Every failure printed as JSON is checked against the one shape (error_shape.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <objbase.h>

#include "common/com_ptr.h"
#include "control/policy_config.h"
#include "error_shape.h"
#include "rynapi.h"
#include "support/apartment.h"
#include "support/end_to_end.h"
#include "support/hresult_printer.h"
#include "support/message_box_watcher.h"

namespace rynapi::test {
namespace {

// The package folder of the rynapi.dll that this test's rynctl loads.
#if defined(__aarch64__)
constexpr const char* kOwnBuild = "arm64";
#else
// Pointer size separates only these two: 8 bytes gives x64, 4 gives x86. ARM64 pointers also have
// 8 bytes, so that platform has to be picked out before this line. The name appears in the advice
// on which rynapi.dll to register.
constexpr const char* kOwnBuild = sizeof(void*) == 8 ? "x64" : "x86";
#endif

using testing::HasSubstr;
using testing::StartsWith;

// Each list element is one argument, so identifiers, names with spaces and even an empty string
// are given here without any quoting.
ChildResult Rynctl(std::initializer_list<std::wstring> arguments) {
    return RunProgram(BuiltFile("RYNCTL_EXE"), arguments);
}

// Both bindings, for the cases that must behave the same either way.
struct Binding {
    const wchar_t* name;
    std::wstring option;  // empty for early binding
};
const Binding kBindings[] = {{L"early", L""}, {L"late", L"--late"}};

// Early binding has no option, and its empty string must be left out rather than passed on: an
// empty element would reach rynctl as an argument of its own and change how the command line is
// read.
ChildResult Rynctl(const Binding& binding, const std::wstring& command, const std::wstring& id) {
    if (binding.option.empty()) return Rynctl({command, id});
    return Rynctl({binding.option, command, id});
}

// Reports only whether COM can create the class; the object itself does not outlive the call. Any
// requested interface may be held as IUnknown, because every COM interface derives from it. The
// calling thread must have entered an apartment first.
HRESULT CreateInstance(const CLSID& clsid, const IID& iid) {
    ComPtr<IUnknown> object;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.put_void());
}

// Initializing this pointer is what adds the environment, before main runs, so that googletest
// sets it up ahead of the first test. googletest owns the object from then on and nothing here may
// delete it. The pointer itself is never read.
[[maybe_unused]] const auto* const kServers = testing::AddGlobalTestEnvironment(new RegisteredServers);

// --- Registration ----------------------------------------------------------------------

TEST(Registration, Regsvr32RegisteredTheStoreAndRynapiMachineWide) {
    const std::wstring rynapi = BuiltFile("RYNAPI_DLL");
    // Windows paths ignore case, so the comparison does too; lstrcmpiW returns 0 for equal
    // strings.
    EXPECT_EQ(0, lstrcmpiW(rynapi.c_str(), RegisteredInprocServer(CLSID_RynAPI).c_str()));
    EXPECT_EQ(L"Apartment", RegisteredInprocServer(CLSID_RynAPI, L"ThreadingModel"));
    EXPECT_EQ(0, lstrcmpiW(BuiltFile("RYNSTORE_DLL").c_str(),
                           RegisteredInprocServer(CLSID_EndpointPolicyConfig).c_str()));

    // CoCreateInstance needs COM initialized on this thread. Without the apartment, both creations
    // below would fail for a reason that has nothing to do with registration.
    ApartmentScope apartment;
    ASSERT_HR(S_OK, apartment.Result());
    EXPECT_HR(S_OK, CreateInstance(CLSID_RynAPI, IID_IRynAPI));
    EXPECT_HR(S_OK, CreateInstance(CLSID_EndpointPolicyConfig, IID_IEndpointPolicyConfig));
}

TEST(Registration, Regsvr32RemovesRynapiAndRegistersItAgain) {
    const std::wstring rynapi = BuiltFile("RYNAPI_DLL");
    ApartmentScope apartment;
    // Passing true unregisters the DLL. From here until it is registered again, the checks are
    // EXPECT rather than ASSERT, so a failed one cannot leave the function early and keep the
    // class unregistered for the tests that follow.
    ASSERT_EQ(0u, Regsvr32(rynapi, true).exitCode);
    EXPECT_EQ(L"", RegisteredInprocServer(CLSID_RynAPI));
    EXPECT_HR(REGDB_E_CLASSNOTREG, CreateInstance(CLSID_RynAPI, IID_IRynAPI));
    for (const Binding& binding : kBindings) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(binding.name)));
        // The identifier need not belong to an endpoint: creating the RynAPI object fails before
        // any endpoint is looked up.
        const ChildResult r = Rynctl(binding, L"status", L"{0.0.1.00000000}.{any}");
        EXPECT_EQ(1u, r.exitCode);
        // 0x80040154 is REGDB_E_CLASSNOTREG, the same code this process got from CreateInstance
        // above.
        EXPECT_THAT(r.err, StartsWith("rynctl: cannot create the RynAPI object: 0x80040154 "));
        EXPECT_THAT(r.err, HasSubstr("\n    cause: rynapi.dll is not registered\n    next step: register " +
                                     std::string(kOwnBuild) + "\\rynapi.dll with "));
    }
    const ChildResult json = Rynctl({L"--json", L"status", L"{0.0.1.00000000}.{any}"});
    EXPECT_EQ(1u, json.exitCode);
    EXPECT_TRUE(IsErrorObject(json.out));
    EXPECT_THAT(json.out, HasSubstr("\"details\": {\"cause\": \"rynapi.dll is not registered\", "
                                    "\"nextStep\": \"register "));

    ASSERT_EQ(0u, Regsvr32(rynapi).exitCode);
    EXPECT_HR(S_OK, CreateInstance(CLSID_RynAPI, IID_IRynAPI));
}

TEST(Registration, ARegistrationThatNamesAMissingFileIsReportedWithItsPath) {
    // Under HKEY_LOCAL_MACHINE this is the machine-wide registration, and the key's default value
    // is the DLL path that COM loads.
    const std::wstring key =
        L"Software\\Classes\\CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}\\InprocServer32";
    const std::wstring missing = L"C:\\nowhere\\rynapi.dll";
    // A null value name sets the key's default value. The size is in bytes and includes the
    // terminator: the path has 21 characters, so with 2-byte characters it is (21 + 1) * 2 = 44.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, missing.c_str(),
                              static_cast<DWORD>((missing.size() + 1) * sizeof(wchar_t))));
    // The output is captured while the registration is broken and examined only after it has been
    // repaired, so a failed check does not affect later tests.
    const ChildResult r = Rynctl({L"status", L"{0.0.1.00000000}.{any}"});
    ASSERT_EQ(0u, Regsvr32(BuiltFile("RYNAPI_DLL")).exitCode);  // the registration as it was
    EXPECT_EQ(1u, r.exitCode);
    // The platform's code for it is its own (Wine answers 0x80070005, Windows 0x8007007E).
    EXPECT_THAT(r.err, StartsWith("rynctl: cannot create the RynAPI object: 0x8007"));
    EXPECT_THAT(
        r.err,
        HasSubstr("\n    cause: rynapi.dll is registered as \"C:\\nowhere\\rynapi.dll\", which is "
                  "not there\n    next step: register rynapi.dll again from the folder where it is now"));
}

// Wine never creates a class registered per user (Windows does not for elevated
// programs): rynctl says so instead of "not registered".
TEST(Registration, AClassRegisteredForTheCurrentUserOnlyIsReportedAsSuch) {
    const std::wstring rynapi = BuiltFile("RYNAPI_DLL");
    // The machine-wide registration goes first, so that the per-user one is the only one rynctl
    // can find.
    ASSERT_EQ(0u, Regsvr32(rynapi, true).exitCode);
    // /n keeps regsvr32 from calling DllRegisterServer, and /i:user calls DllInstall with "user"
    // instead, so nothing is registered machine-wide.
    ASSERT_EQ(0u, RunProgram(L"regsvr32.exe", {L"/s", L"/i:user", L"/n", rynapi}).exitCode);
    const ChildResult r = Rynctl({L"status", L"{0.0.1.00000000}.{any}"});
    const ChildResult json = Rynctl({L"--json", L"status", L"{0.0.1.00000000}.{any}"});
    // The registration as it was.
    EXPECT_EQ(0u, RunProgram(L"regsvr32.exe", {L"/u", L"/s", L"/i:user", L"/n", rynapi}).exitCode);
    ASSERT_EQ(0u, Regsvr32(rynapi).exitCode);

    EXPECT_EQ(1u, r.exitCode);
    // This is the same code as for a class that is not registered at all, so only the cause line
    // tells the two situations apart.
    EXPECT_THAT(r.err, StartsWith("rynctl: cannot create the RynAPI object: 0x80040154 "));
    EXPECT_THAT(r.err, HasSubstr("\n    cause: rynapi.dll is registered for the current user only (\""));
    EXPECT_THAT(r.err,
                HasSubstr("\"), and Wine does not create classes registered per user\n"
                          "    next step: register it machine-wide, with regsvr32 without /i:user /n"));
    EXPECT_TRUE(IsErrorObject(json.out));
}

// --- Round trips ---------------------------------------------------------------------

TEST(RynctlEndToEnd, RoundTripsEarlyAndLateBound) {
    ApartmentScope apartment;  // for reading the store back through its COM object
    for (const Binding& binding : kBindings) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(binding.name)));
        // Constructed inside the loop, so the late-bound round has its own endpoint object and
        // does not start from the one the early-bound round switched.
        StoreEndpoint endpoint;
        // One command with the text it must print and the value that must be in the store
        // afterwards, written as the type followed by the bytes in hexadecimal.
        struct Step {
            const wchar_t* command;
            const char* out;
            const wchar_t* stored;
        };
        // The steps run in order on one endpoint, each starting from what the previous one stored.
        // The record is two little-endian 32-bit words: 01000000 01000000 is header 1 and state 1,
        // which is on; with the second word 00000000 it is off. A status step must leave the bytes
        // as they were.
        const Step steps[] = {
            {L"enable", "on\n", L"blob 0100000001000000"},   {L"status", "on\n", L"blob 0100000001000000"},
            {L"disable", "off\n", L"blob 0100000000000000"}, {L"status", "off\n", L"blob 0100000000000000"},
            {L"disable", "off\n", L"blob 0100000000000000"},  // switching to the state it has
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(step.command)));
            const ChildResult r = Rynctl(binding, step.command, endpoint.id());
            ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
            EXPECT_EQ(0u, r.exitCode) << r.err;
            EXPECT_EQ(step.out, r.out);
            // Reading the store directly shows that the switch was really saved, which rynctl's
            // own output could not prove.
            EXPECT_EQ(step.stored, endpoint.StoredInboundNR());
        }
    }
}

TEST(RynctlEndToEnd, BothBindingsSeeTheSameStore) {
    StoreEndpoint endpoint;
    // Each binding writes once and the other reads the result. The writes are ASSERT because a
    // read after a failed switch would say nothing about sharing.
    ASSERT_EQ(0u, Rynctl({L"enable", endpoint.id()}).exitCode);
    EXPECT_EQ("on\n", Rynctl({L"--late", L"status", endpoint.id()}).out);
    ASSERT_EQ(0u, Rynctl({L"--late", L"disable", endpoint.id()}).exitCode);
    EXPECT_EQ("off\n", Rynctl({L"status", endpoint.id()}).out);
}

TEST(RynctlEndToEnd, ReadsWhatAnotherWriterStored) {
    // Any header word with bit 0 set and any nonzero state word reads as on.
    struct Case {
        const wchar_t* blob;
        const char* out;
    };
    // Header 3 has bit 0 set and state ffffffff is nonzero, so it is on. Header 2 has bit 0 clear,
    // so it is off although the state is 1. Six bytes still read as on, from the two state bytes
    // 01 00 that are present. Four bytes hold no state at all and read as off.
    const Case cases[] = {{L"03000000ffffffff", "on\n"},
                          {L"0200000001000000", "off\n"},
                          {L"010000000100", "on\n"},
                          {L"01000000", "off\n"}};
    StoreEndpoint endpoint;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.blob)));
        // The value is put in the store without rynctl, so the forms it does not write itself can
        // be tested too.
        endpoint.SetInboundNR(L"blob", c.blob);
        for (const Binding& binding : kBindings) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(binding.name)));
            const ChildResult r = Rynctl(binding, L"status", endpoint.id());
            EXPECT_EQ(0u, r.exitCode) << r.err;
            EXPECT_EQ(c.out, r.out);
        }
    }
}

TEST(RynctlEndToEnd, JsonStateNamesTheEndpoint) {
    StoreEndpoint endpoint;
    const ChildResult enabled = Rynctl({L"--json", L"enable", endpoint.id()});
    EXPECT_EQ(0u, enabled.exitCode);
    // Copies each wide character into a char, which is correct only while identifiers are plain
    // ASCII.
    const std::string id(endpoint.id().begin(), endpoint.id().end());
    EXPECT_EQ("{\"endpoint\": \"" + id + "\", \"state\": \"on\"}\n", enabled.out);
    EXPECT_EQ("{\"endpoint\": \"" + id + "\", \"state\": \"on\"}\n",
              Rynctl({L"--late", L"--json", L"status", endpoint.id()}).out);
}

// --- Failures --------------------------------------------------------------------------

TEST(RynctlEndToEnd, UnknownEndpointFailsWithNotFound) {
    const std::wstring unknown = StoreEndpoint::UnknownId();
    for (const Binding& binding : kBindings) {
        // Reading and switching must fail alike, so neither direction may report success for an
        // endpoint that does not exist.
        for (const wchar_t* command : {L"status", L"enable", L"disable"}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(binding.name) + L" " + command));
            const ChildResult r = Rynctl(binding, command, unknown);
            ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
            EXPECT_EQ(1u, r.exitCode);
            EXPECT_EQ("", r.out);
            // The prefix ends here because the words after it depend on the command, as in "cannot
            // read the state" and "cannot switch on".
            EXPECT_THAT(r.err, StartsWith("rynctl: cannot "));
            // 0x80070490 is Win32 error 1168, ERROR_NOT_FOUND, wrapped as an HRESULT: 0x490 is
            // 1168.
            EXPECT_THAT(r.err,
                        HasSubstr(": 0x80070490 Element not found.\n    next step: take an identifier "
                                  "from rynctl list, or name the endpoint with default or --name TEXT\n"));
        }
    }
    const ChildResult json = Rynctl({L"--json", L"status", unknown});
    EXPECT_EQ(1u, json.exitCode);
    EXPECT_THAT(json.out,
                StartsWith("{\"error\": {\"hresult\": \"0x80070490\", \"message\": \"Element not found.\""));
    EXPECT_TRUE(IsErrorObject(json.out));
}

TEST(RynctlEndToEnd, StoreFailuresArePassedOn) {
    StoreEndpoint endpoint;
    // A valid record is stored first, so the forced answer is the only reason for the read to
    // fail.
    endpoint.SetInboundNR(L"blob", L"0100000001000000");
    endpoint.ForceAnswer(L"read", L"0x80070005");
    for (const Binding& binding : kBindings) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(binding.name)));
        const ChildResult r = Rynctl(binding, L"status", endpoint.id());
        EXPECT_EQ(1u, r.exitCode);
        EXPECT_THAT(r.err, HasSubstr(": 0x80070005 "));
    }
    // The forced read answer is withdrawn before the write is made to fail; otherwise the enable
    // below could fail on a read and prove nothing about writes.
    endpoint.ForceAnswer(L"read", L"none");
    endpoint.ForceAnswer(L"write", L"0x80004005");
    const ChildResult r = Rynctl({L"enable", endpoint.id()});
    EXPECT_EQ(1u, r.exitCode);
    EXPECT_THAT(r.err, HasSubstr("cannot switch on"));
    EXPECT_THAT(r.err, HasSubstr(": 0x80004005 "));
}

TEST(RynctlEndToEnd, ReadWithoutAStateIsNotReportedAsOff) {
    // The store answers S_FALSE: rynapi reports off with S_FALSE, which is no state.
    StoreEndpoint endpoint;
    endpoint.SetInboundNR(L"blob", L"0100000000000000");
    // 0x1 is S_FALSE, which counts as success under the SUCCEEDED macro, so testing for failure
    // codes alone would let this through as "off".
    endpoint.ForceAnswer(L"read", L"0x1");
    const ChildResult r = Rynctl({L"status", endpoint.id()});
    EXPECT_EQ(1u, r.exitCode);
    // A script that reads only standard output must not find an "off" here that nobody measured.
    EXPECT_EQ("", r.out);
    EXPECT_THAT(r.err, HasSubstr(": 0x00000001 the endpoint's property store gave no state"));
    const ChildResult json = Rynctl({L"--json", L"status", endpoint.id()});
    EXPECT_EQ(1u, json.exitCode);
    EXPECT_THAT(json.out, StartsWith("{\"error\": {\"hresult\": \"0x00000001\""));
    EXPECT_TRUE(IsErrorObject(json.out));
}

TEST(RynctlEndToEnd, SwitchThatDoesNotTakeEffectFails) {
    // A store that answers S_OK to every write and keeps nothing.
    StoreEndpoint endpoint;
    // The endpoint has to start as off. If it were already on, the read-back after enable would
    // agree with the request and the lost write would go unnoticed.
    endpoint.SetInboundNR(L"blob", L"0100000000000000");
    endpoint.ForceAnswer(L"write", L"0x0");
    for (const Binding& binding : kBindings) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(binding.name)));
        const ChildResult r = Rynctl(binding, L"enable", endpoint.id());
        EXPECT_EQ(1u, r.exitCode);
        EXPECT_EQ("", r.out);
        EXPECT_THAT(r.err, HasSubstr("switching on endpoint"));
        // rynctl reads the state again after switching, so a write that was answered with S_OK is
        // still not believed by itself.
        EXPECT_THAT(r.err, HasSubstr("did not take effect: it reads back off"));
    }
    const ChildResult json = Rynctl({L"--json", L"enable", endpoint.id()});
    EXPECT_EQ(1u, json.exitCode);
    // The object opens with the message and not with an hresult, unlike the failures above,
    // because here every store call succeeded.
    EXPECT_THAT(json.out, StartsWith("{\"error\": {\"message\": \"it reads back off\""));
    // The three closing braces end details, error and the outer object, so details must come last.
    EXPECT_THAT(json.out, HasSubstr("\"details\": {\"expected\": \"on\", \"actual\": \"off\"}}}"));
    EXPECT_TRUE(IsErrorObject(json.out));
}

// The failures that need no particular store state, as a script meets them.
TEST(RynctlEndToEnd, JsonFailuresOfTheCommandLineAndSelectionHaveTheOneShape) {
    struct Case {
        // The list only refers to its elements. They live as long as the cases array because it is
        // initialized directly from the braces; a copy of a Case kept longer would be left with
        // dangling elements.
        std::initializer_list<std::wstring> args;
        DWORD exitCode;
    };
    // Most rows break the command-line rules, while the last two are well formed and fail because
    // no suitable endpoint has the name. A name that selects nothing exits with 2, whereas an
    // unknown identifier, which only fails once it is used, exits with 1.
    const Case cases[] = {
        {{L"--json"}, 2},
        {{L"--json", L"toggle", L"x"}, 2},
        {{L"--json", L"status", L"a", L"b"}, 2},
        {{L"--json", L"--name", L"x", L"list"}, 2},
        {{L"--json", L"--late", L"list"}, 2},
        {{L"--json", L"--version", L"list"}, 2},
        {{L"--json", L"status", L""}, 2},
        {{L"--json", L"status", L"default", L"--role", L"nobody"}, 2},
        {{L"--json", L"status", L"--name", L"no such endpoint"}, 2},
        {{L"--json", L"id", L"--name", L"Out: default"}, 2},  // a render endpoint's name
    };
    for (const Case& c : cases) {
        const ChildResult r = Rynctl(c.args);
        // The rows carry no names, so the output itself identifies the one that failed.
        SCOPED_TRACE(r.out);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_TRUE(IsErrorObject(r.out));
        EXPECT_EQ("", r.err);
    }
}

// --- rynapi's message boxes -------------------------------------------------------------
// These need the display: without one the platform shows no box, and there is none to
// capture or to leave.

struct StoredValue {
    const wchar_t* type;  // nullptr: never written
    const wchar_t* value;
    const char* text;   // of rynapi's box
    const char* cause;  // what rynctl makes of it
};
// One row each for no value, a value of another type and a blob of the wrong size. The last has 18
// hexadecimal digits, which is 9 bytes, one more than the record; shorter blobs are read without a
// box, as the six-byte case above shows. The box texts are compared exactly, so their spelling has
// to follow rynapi's.
const StoredValue kUnexpectedValues[] = {
    {nullptr, nullptr, "NOT BBLOB",
     "the endpoint has never been switched, so it has no stored value, which rynapi's message box reports as "
     "not a blob"},
    {L"ui4", L"1", "NOT BBLOB",
     "the endpoint's stored value is not an 8-byte record (a value of variant type 19), as rynapi's message "
     "box says"},
    {L"blob", L"010000000100000000", "cbData = 8, blobl.cbSize = 9",
     "the endpoint's stored value is not an 8-byte record (a blob of 9 bytes), as rynapi's message box says"},
};
// Begins with a line break because the tests append it directly to the cause, which checks that
// the advice follows on the very next line.
constexpr char kSwitchOnce[] =
    "\n    next step: switch it once (rynctl enable or rynctl disable), which stores an 8-byte record; reads "
    "work from then on\n";

class RynctlMessageBoxes : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without a display reports
        // these tests as skipped instead of failed.
        if (!MessageBoxWatcher::DisplayPresent()) GTEST_SKIP() << "no display: message boxes cannot appear";
    }

    // Runs `check` for each unexpected value and binding, on an endpoint that holds the value.
    template <class Check>
    static void ForEachUnexpectedValue(Check check) {
        for (const StoredValue& stored : kUnexpectedValues) {
            // Each value gets a new endpoint, because a value left over from the previous row
            // would spoil the "never written" case.
            StoreEndpoint endpoint;
            // A null type means that nothing is stored; the value is null as well then and must
            // not be used.
            if (stored.type) endpoint.SetInboundNR(stored.type, stored.value);
            // Both bindings can share the endpoint because the checks only run status, which does
            // not change the stored value.
            for (const Binding& binding : kBindings) {
                SCOPED_TRACE(testing::PrintToString(
                    std::wstring(stored.type ? stored.type : L"never written") + L" " + binding.name));
                // An ASSERT inside the check returns from the check alone, so the remaining values
                // and bindings are still run.
                check(stored, endpoint, binding);
            }
        }
    }
};

// The line breaks at both ends make a substring search match the whole line, so extra text after
// the message would fail the test.
std::string BoxLine(const StoredValue& stored) {
    return "\n    message box \"error\": " + std::string(stored.text) + "\n";
}

// Nobody dismisses the box: rynctl closes it itself and reports what it said.
TEST_F(RynctlMessageBoxes, ABoxIsClosedAtOnceAndItsTextReported) {
    ForEachUnexpectedValue(
        [](const StoredValue& stored, const StoreEndpoint& endpoint, const Binding& binding) {
            const ChildResult r = Rynctl(binding, L"status", endpoint.id());
            // Checked first and fatally: if rynctl hung on the box, its exit code and output would
            // only repeat that failure in less clear words.
            ASSERT_FALSE(r.timedOut) << "rynctl waited for the box";
            EXPECT_EQ(1u, r.exitCode);
            EXPECT_EQ("", r.out);
            EXPECT_THAT(r.err, StartsWith("rynctl: cannot read the state of endpoint \""));
            EXPECT_THAT(r.err, HasSubstr(": 0x80004005 "));
            EXPECT_THAT(r.err, HasSubstr("\n    cause: " + std::string(stored.cause) + kSwitchOnce));
            EXPECT_THAT(r.err, HasSubstr(BoxLine(stored)));
            // The JSON form is checked once per value, for early binding, whose option is empty;
            // the late-bound pass ends here.
            if (!binding.option.empty()) return;

            const ChildResult json = Rynctl({L"--json", L"status", endpoint.id()});
            ASSERT_FALSE(json.timedOut) << "rynctl waited for the box";
            EXPECT_EQ(1u, json.exitCode);
            EXPECT_TRUE(IsErrorObject(json.out));
            // The closing bracket right after the first entry also proves that exactly one box was
            // reported.
            EXPECT_THAT(json.out, HasSubstr("\"messageBoxes\": [{\"caption\": \"error\", \"text\": \"" +
                                            std::string(stored.text) + "\"}]"));
        });
}

// The box stays until the user (the watcher) dismisses it; rynctl still reports its text.
TEST_F(RynctlMessageBoxes, InteractiveLeavesTheBoxToTheUser) {
    ForEachUnexpectedValue(
        [](const StoredValue& stored, const StoreEndpoint& endpoint, const Binding& binding) {
            // The watcher has to exist before rynctl starts. Rynctl returns only when the program
            // has ended, and with --interactive the program waits until somebody dismisses the
            // box.
            MessageBoxWatcher watcher("error");
            // As in the Binding overload of Rynctl, the empty option of early binding is left out
            // instead of being passed as an argument.
            const ChildResult r = binding.option.empty()
                                      ? Rynctl({L"--interactive", L"status", endpoint.id()})
                                      : Rynctl({binding.option, L"--interactive", L"status", endpoint.id()});
            // rynctl waited for the box: it was dismissed before the program ended.
            EXPECT_EQ(1u, watcher.DismissedCount());
            // Compares what the watcher saw on the screen with the expected text, independently of
            // what rynctl reports about the box below.
            EXPECT_THAT(watcher.Texts(), testing::ElementsAre(stored.text));
            EXPECT_EQ(1u, r.exitCode);
            EXPECT_THAT(r.err, HasSubstr(": 0x80004005 "));
            EXPECT_THAT(r.err, HasSubstr("\n    cause: " + std::string(stored.cause) + kSwitchOnce));
            EXPECT_THAT(r.err, HasSubstr(BoxLine(stored)));
        });
}

// --- Without the store ---------------------------------------------------------------

class StoreNotRegistered : public testing::Test {
protected:
    // Only the store is unregistered; rynapi stays registered. If this fails, the ASSERT keeps the
    // test body from running, and googletest still calls TearDown, which registers the store
    // again.
    void SetUp() override {
        const ChildResult r = Regsvr32(BuiltFile("RYNSTORE_DLL"), true);
        ASSERT_EQ(0u, r.exitCode) << r.err;
    }
    void TearDown() override {
        const ChildResult r = Regsvr32(BuiltFile("RYNSTORE_DLL"));
        EXPECT_EQ(0u, r.exitCode) << r.err;
    }
};

TEST_F(StoreNotRegistered, RynctlFailsWithUnexpected) {
    for (const Binding& binding : kBindings) {
        for (const wchar_t* command : {L"status", L"enable"}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(binding.name) + L" " + command));
            const ChildResult r = Rynctl(binding, command, L"{0.0.1.00000000}.{any}");
            EXPECT_EQ(1u, r.exitCode);
            // The RynAPI object can still be created, so the failure comes later than in the
            // Registration tests and has another code: 0x8000FFFF, E_UNEXPECTED, instead of
            // 0x80040154.
            EXPECT_THAT(r.err,
                        HasSubstr("(rynapi has no endpoint policy-configuration object): 0x8000FFFF "));
            // rynctl asked the platform why.
            EXPECT_THAT(r.err, HasSubstr("\n    cause: the endpoint policy-configuration class "
                                         "{294935CE-F637-4E7C-A41B-AB255460B862} is not registered on this "
                                         "machine\n"));
        }
    }
    const ChildResult json = Rynctl({L"--json", L"status", L"{0.0.1.00000000}.{any}"});
    EXPECT_EQ(1u, json.exitCode);
    EXPECT_THAT(json.out, StartsWith("{\"error\": {\"hresult\": \"0x8000FFFF\""));
    EXPECT_TRUE(IsErrorObject(json.out));
    // Two codes are reported: the error's own hresult is what rynapi returned, while the one under
    // policyConfig is REGDB_E_CLASSNOTREG, which shows the actual reason.
    EXPECT_THAT(json.out,
                HasSubstr("\"policyConfig\": {\"class\": \"{294935CE-F637-4E7C-A41B-AB255460B862}\", "
                          "\"hresult\": \"0x80040154\""));
}

}  // namespace
}  // namespace rynapi::test
