// The examples run as a user runs them, against the real rynapi.dll and the endpoint
// store, registered in the build tree's prefix for the program's run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <objbase.h>

#include "support/apartment.h"
#include "support/end_to_end.h"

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

// The script host's own error numbers are not HRESULTs: 429 is printed as 429.
TEST_F(ExamplesEndToEnd, VbscriptPrintsAScriptHostErrorAsItsNumber) {
    const std::wstring rynapi = BuiltFile("RYNAPI_DLL");
    ASSERT_EQ(0u, Regsvr32(rynapi, true).exitCode);
    const ChildResult r = Script({StoreEndpoint::UnknownId()});
    ASSERT_EQ(0u, Regsvr32(rynapi).exitCode);  // the registration as it was
    EXPECT_EQ(1u, r.exitCode);
    EXPECT_THAT(
        WithoutCarriageReturns(r.out),
        testing::StartsWith("error: cannot create RynAPI (is the rynapi.dll of this script host's bitness "
                            "registered?): script host error 429 "));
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
