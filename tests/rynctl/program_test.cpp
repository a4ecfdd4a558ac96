// rynctl.exe as a program: exit codes and output of the lines that need no rynapi.dll.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_shape.h"
#include "support/child_process.h"
#include "support/json_value.h"
#include "support/module_path.h"

namespace {

using rynapi::test::ChildResult;
using testing::HasSubstr;
using testing::StartsWith;

// The arguments are a raw command-line tail, appended after the quoted program path exactly as
// written, so a test that needs quoting spells it out itself. For example, L"status \"\"" passes
// an empty endpoint argument, while L"" runs the program with no arguments.
ChildResult Rynctl(const std::wstring& arguments) {
    const std::wstring exe =
        rynapi::test::WindowsPath(rynapi::test::RequiredEnvironment("RYNCTL_EXE").c_str());
    return rynapi::test::RunChild(rynapi::test::QuoteArgument(exe) + L" " + arguments);
}

// Help is expected to begin with this text and error output to contain it, so more text may follow
// it, but these characters and line breaks must match exactly.
constexpr char kUsage[] =
    "usage:\n  rynctl [--json] [--late] [--interactive] enable|disable|status <endpoint>\n";

TEST(RynctlProgram, HelpAndVersionExitZero) {
    const ChildResult version = Rynctl(L"--version");
    ASSERT_TRUE(version.started);
    EXPECT_EQ(0u, version.exitCode);
    EXPECT_EQ("rynctl 1.0.0.2\n", version.out);

    const ChildResult help = Rynctl(L"status --help");
    EXPECT_EQ(0u, help.exitCode);
    EXPECT_THAT(help.out, StartsWith(kUsage));
    EXPECT_THAT(help.out, HasSubstr("--json"));
    EXPECT_EQ("", help.err);

    const ChildResult jsonVersion = Rynctl(L"--version --json");
    EXPECT_EQ(0u, jsonVersion.exitCode);
    EXPECT_EQ("{\"program\": \"rynctl\", \"version\": \"1.0.0.2\"}\n", jsonVersion.out);
    const ChildResult jsonHelp = Rynctl(L"--json status --help");
    EXPECT_EQ(0u, jsonHelp.exitCode);
    rynapi::test::JsonValue value;
    std::string error;
    ASSERT_TRUE(rynapi::test::ParseJson(jsonHelp.out, &value, &error)) << error;
    // Member's result is dereferenced on the next line, so a missing key has to end the test here.
    ASSERT_TRUE(value.Member("usage"));
    EXPECT_THAT(value.Member("usage")->text, StartsWith(kUsage));
    ASSERT_TRUE(value.Member("help"));
    EXPECT_THAT(value.Member("help")->text, HasSubstr("--interactive"));
}

TEST(RynctlProgram, UsageErrorsExitTwoWithTheUsageLine) {
    // Besides missing, extra and unknown words, these lines include options that are known but do
    // not fit the command, such as --late with list.
    const wchar_t* const lines[] = {L"",
                                    L"toggle x",
                                    L"status",
                                    L"status a b",
                                    L"--fast status a",
                                    L"status \"\"",
                                    L"--late list",
                                    L"--interactive id x",
                                    L"--version extra",
                                    L"--version --late"};
    for (const wchar_t* line : lines) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(line)));
        const ChildResult r = Rynctl(line);
        ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
        EXPECT_EQ(2u, r.exitCode);
        EXPECT_THAT(r.err, StartsWith("rynctl: "));
        EXPECT_THAT(r.err, HasSubstr(kUsage));
        EXPECT_EQ("", r.out);
    }
}

TEST(RynctlProgram, UsageErrorInJsonIsOneObjectOnStandardOutput) {
    // With --json a usage error moves to standard output and standard error stays empty, the
    // reverse of the plain form; the exit code is 2 either way.
    const ChildResult r = Rynctl(L"--json status");
    EXPECT_EQ(2u, r.exitCode);
    EXPECT_THAT(
        r.out,
        StartsWith("{\"error\": {\"message\": \"status needs an endpoint: its identifier, default or --name "
                   "TEXT\""));
    EXPECT_TRUE(rynapi::test::IsErrorObject(r.out));
    EXPECT_EQ("", r.err);
}

TEST(RynctlProgram, ListSucceedsEvenWithoutEndpoints) {
    // Wine without a sound card lists none; a machine with one lists its endpoints.
    const ChildResult r = Rynctl(L"--json list");
    EXPECT_EQ(0u, r.exitCode) << r.err;
    EXPECT_THAT(r.out, StartsWith("{\"endpoints\": ["));
    // An empty list, {"endpoints": []} and a newline, satisfies both the prefix and this ending.
    EXPECT_THAT(r.out, testing::EndsWith("]}\n"));
}

}  // namespace
