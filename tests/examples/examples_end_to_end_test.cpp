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

    static ChildResult Script(std::initializer_list<std::wstring> arguments) {
        std::wstring line = L"cscript.exe //nologo " + QuoteArgument(BuiltFile("INBOUND_NR_VBS"));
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

    const ChildResult usage = Script({L"id", L"maybe"});
    EXPECT_EQ(2u, usage.exitCode);
    EXPECT_THAT(usage.out, testing::StartsWith("usage: cscript //nologo inbound_nr.vbs"));
}

}  // namespace
}  // namespace rynapi::test
