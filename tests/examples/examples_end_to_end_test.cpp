// The examples run as a user runs them, against the real rynapi.dll and the endpoint
// store, registered in the build tree's prefix for the program's run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <objbase.h>

#include "support/apartment.h"
#include "support/end_to_end.h"
#include "support/registry_tree.h"

namespace rynapi::test {
namespace {

using testing::HasSubstr;

[[maybe_unused]] const auto* const kServers = testing::AddGlobalTestEnvironment(new RegisteredServers);

class ExamplesEndToEnd : public testing::Test {
protected:
    ApartmentScope m_apartment;  // for reading the store back through its COM object

    static ChildResult Script(std::initializer_list<std::wstring> arguments,
                              const char* script = "INBOUND_NR_VBS") {
        std::wstring line = L"cscript.exe //nologo " + QuoteArgument(BuiltFile(script));
        for (const std::wstring& argument : arguments) line += L" " + QuoteArgument(argument);
        return RunChild(line);
    }
};

TEST_F(ExamplesEndToEnd, CppClientSwitchesOnAndOff) {
    StoreEndpoint endpoint;
    const ChildResult r = RunProgram(BuiltFile("EARLY_BOUND_CLIENT_EXE"), {endpoint.id()});
    ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
    EXPECT_EQ(0u, r.exitCode) << r.out;
    EXPECT_EQ(
        "EnableInboundNR(on)\nIsInboundNREnabled: on\nEnableInboundNR(off)\nIsInboundNREnabled: off\ndone\n",
        WithoutCarriageReturns(r.out));
    EXPECT_EQ(L"blob 0100000000000000", endpoint.StoredInboundNR());
}

TEST_F(ExamplesEndToEnd, CppClientReportsAFailure) {
    const ChildResult r = RunProgram(BuiltFile("EARLY_BOUND_CLIENT_EXE"), {StoreEndpoint::UnknownId()});
    EXPECT_EQ(1u, r.exitCode);
    EXPECT_THAT(WithoutCarriageReturns(r.out), HasSubstr("EnableInboundNR failed: 0x80070490\n"));
}

TEST_F(ExamplesEndToEnd, VbscriptSwitchesAndReadsBack) {
    StoreEndpoint endpoint;
    struct Step {
        const wchar_t* action;  // empty: status only
        const char* out;
        const wchar_t* stored;
    };
    const Step steps[] = {
        {L"on", "on\n", L"blob 0100000001000000"},
        {L"", "on\n", L"blob 0100000001000000"},
        {L"OFF", "off\n", L"blob 0100000000000000"},
        {L"", "off\n", L"blob 0100000000000000"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(step.action)));
        const ChildResult r = *step.action ? Script({endpoint.id(), step.action}) : Script({endpoint.id()});
        ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
        EXPECT_EQ(0u, r.exitCode) << r.out;
        EXPECT_EQ(step.out, WithoutCarriageReturns(r.out));
        EXPECT_EQ(step.stored, endpoint.StoredInboundNR());
    }
}

TEST_F(ExamplesEndToEnd, VbscriptReportsErrorsAndUsage) {
    // Wine's cscript ends a script that stops on an error with exit code 0, so the script
    // traps every error itself; its output says what happened.
    const ChildResult unknown = Script({StoreEndpoint::UnknownId(), L"on"});
    EXPECT_EQ(1u, unknown.exitCode);
    EXPECT_THAT(WithoutCarriageReturns(unknown.out),
                testing::StartsWith("error: EnableInboundNR failed: 0x80070490"));

    // Err.Description and Err.Source, from the exception that rynapi's Invoke raised.
    StoreEndpoint refusing;
    refusing.ForceAnswer(L"read", L"0x80070005");
    struct Case {
        std::initializer_list<std::wstring> args;
        const char* out;
    };
    const Case cases[] = {
        {{StoreEndpoint::UnknownId(), L"on"},
         "error: EnableInboundNR failed: 0x80070490 Element not found. (RynAPI)\n"},
        {{refusing.id()}, "error: IsInboundNREnabled failed: 0x80070005 Access denied. (RynAPI)\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = Script(c.args);
        EXPECT_EQ(1u, r.exitCode);
        EXPECT_EQ(c.out, WithoutCarriageReturns(r.out));
    }

    const ChildResult usage = Script({L"id", L"maybe"});
    EXPECT_EQ(2u, usage.exitCode);
    EXPECT_THAT(usage.out, testing::StartsWith("usage: cscript //nologo inbound_nr.vbs"));
}

// The regsvr32 that registers the build of this program's bitness (the script host it
// starts is of the same bitness), as the script names it.
std::string OwnRegsvr32() {
    return sizeof(void*) == 8 ? "C:\\windows\\System32\\regsvr32" : "C:\\windows\\SysWOW64\\regsvr32";
}

// The script host's own error numbers are not HRESULTs: 429 is printed as 429, with the
// cause that the class's registration in the host's own view gives and the next step
// for a registration of the ZIP's files, which regsvr32 makes. A host is sent to the
// other bitness's only where that one's build is registered.
TEST_F(ExamplesEndToEnd, VbscriptPrintsAScriptHostErrorWithItsCause) {
    const std::wstring rynapi = BuiltFile("RYNAPI_DLL");
    const std::wstring key =
        L"Software\\Classes\\CLSID\\{C355DB71-8941-4581-8E09-E1C650325549}\\InprocServer32";
    const std::wstring missing = L"C:\\nowhere\\rynapi.dll";
    ASSERT_EQ(0u, Regsvr32(rynapi, true).exitCode);
    const ChildResult unregistered = Script({StoreEndpoint::UnknownId()});
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, missing.c_str(),
                              static_cast<DWORD>((missing.size() + 1) * sizeof(wchar_t))));
    const ChildResult gone = Script({StoreEndpoint::UnknownId()});
    ASSERT_EQ(0u, Regsvr32(rynapi).exitCode);  // the registration as it was
    const std::string bitness = sizeof(void*) == 8 ? "64" : "32";
    const std::string build = sizeof(void*) == 8 ? "x64" : "x86";
    struct Case {
        const ChildResult& result;
        std::string cause;
    };
    const Case cases[] = {
        {unregistered, "error: cannot create RynAPI (rynapi.dll is not registered for this " + bitness +
                           "-bit script host: register the " + build + " build of rynapi.dll with " +
                           OwnRegsvr32() +
                           " (the README's \"Installing\" says how)): script host error 429 "},
        {gone,
         "error: cannot create RynAPI (rynapi.dll is registered as C:\\nowhere\\rynapi.dll, which is not "
         "there: register it again from where it is now, with " +
             OwnRegsvr32() + "): script host error 429 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        EXPECT_EQ(1u, c.result.exitCode);
        EXPECT_THAT(WithoutCarriageReturns(c.result.out), testing::StartsWith(c.cause));
    }
}

// Only the x86 build registered (the 64-bit tree has one): the 64-bit host, which sees
// the 32-bit registry view below WOW6432Node, names the 32-bit host, which serves.
TEST_F(ExamplesEndToEnd, VbscriptNamesTheOtherHostWhereItsBuildIsRegistered) {
    char x86Dll[MAX_PATH] = {};
    if (sizeof(void*) != 8 || GetEnvironmentVariableA("RYNAPI_X86_DLL", x86Dll, MAX_PATH) == 0) {
        GTEST_SKIP() << "a 64-bit tree's test: it registers the x86 build beside";
    }
    const std::wstring x86 = BuiltFile("RYNAPI_X86_DLL");
    const std::wstring regsvr32x86 = L"C:\\windows\\syswow64\\regsvr32.exe";
    ASSERT_EQ(0u, Regsvr32(BuiltFile("RYNAPI_DLL"), true).exitCode);
    ASSERT_EQ(0u, RunProgram(regsvr32x86, {L"/s", x86}).exitCode);
    const ChildResult r = Script({StoreEndpoint::UnknownId()});
    ASSERT_EQ(0u, RunProgram(regsvr32x86, {L"/u", L"/s", x86}).exitCode);
    ASSERT_EQ(0u, Regsvr32(BuiltFile("RYNAPI_DLL")).exitCode);  // the registration as it was
    EXPECT_EQ(1u, r.exitCode);
    EXPECT_THAT(
        WithoutCarriageReturns(r.out),
        testing::StartsWith("error: cannot create RynAPI (only the x86 build of rynapi.dll is registered (" +
                            Narrow(x86) +
                            "), which this 64-bit script host does not load: run the script with the "
                            "32-bit one, C:\\windows\\SysWOW64\\cscript.exe, or register the x64 build "
                            "with C:\\windows\\System32\\regsvr32): script host error 429 "));
}

// The type library's registration gone: a call by name fails with TYPE_E_LIBNOTREGISTERED,
// which the script names, with regsvr32 as the next step for the ZIP's files.
TEST_F(ExamplesEndToEnd, VbscriptNamesALostTypeLibrary) {
    StoreEndpoint endpoint;
    ASSERT_EQ(ERROR_SUCCESS,
              RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                             L"Software\\Classes\\TypeLib\\{76DAC01F-69A0-4A71-8D6C-BF02F8E367FB}"));
    const ChildResult r = Script({endpoint.id(), L"on"});
    ASSERT_EQ(0u, Regsvr32(BuiltFile("RYNAPI_DLL")).exitCode);  // the registration as it was
    EXPECT_EQ(1u, r.exitCode);
    EXPECT_EQ(
        "error: EnableInboundNR failed (the type library of rynapi.dll is not registered: register "
        "rynapi.dll again with " +
            OwnRegsvr32() +
            ", which registers the type library with the class): 0x8002801D Library not registered.\n",
        WithoutCarriageReturns(r.out));
    EXPECT_EQ(L"empty", endpoint.StoredInboundNR());
}

// A render endpoint is refused before anything is created, as rynctl refuses it.
TEST_F(ExamplesEndToEnd, VbscriptRefusesARenderEndpoint) {
    for (const wchar_t* id :
         {L"{0.0.0.00000000}.{FF390623-0000-0000-0000-000000000000}", L"{0.0.0.00000000}.{x}"}) {
        for (const wchar_t* action : {L"on", L""}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(id) + L" " + action));
            const ChildResult r = *action ? Script({id, action}) : Script({id});
            EXPECT_EQ(2u, r.exitCode);
            EXPECT_THAT(WithoutCarriageReturns(r.out),
                        testing::StartsWith(
                            "error: " + std::string(id, id + wcslen(id)) +
                            " is a render endpoint (speakers, headphones): inbound noise reduction is "
                            "a capture effect"));
        }
    }
}

// What the README says of the script idioms, against the contract's 1 for on.
TEST_F(ExamplesEndToEnd, VbscriptIdiomsForTheOneThatMeansOn) {
    StoreEndpoint endpoint;
    const ChildResult r = Script({endpoint.id()}, "SCRIPT_IDIOMS_VBS");
    ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
    EXPECT_EQ(
        "on If value: taken\n"
        "on If value <> 0: taken\n"
        "on If Not (value <> 0): not taken\n"
        "on If Not value: taken\n"                // Not 1 is -2: true for on too
        "on If value = True: not taken\n"         // 1 is not True (-1)
        "on If CBool(value) = True: not taken\n"  // CBool hands the 1 back
        "on If Not CBool(value): taken\n"
        "off If value: not taken\n"
        "off If value <> 0: not taken\n"
        "off If Not (value <> 0): taken\n"
        "off If Not value: taken\n"
        "off If value = True: not taken\n"
        "off If CBool(value) = True: not taken\n"
        "off If Not CBool(value): taken\n",
        WithoutCarriageReturns(r.out));
}

}  // namespace
}  // namespace rynapi::test
