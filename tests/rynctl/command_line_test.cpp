#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace rynctl {
namespace {

using Args = std::vector<const wchar_t*>;

std::string Trace(const Args& args) {
    std::wstring joined;
    for (const wchar_t* arg : args) joined += std::wstring(L"[") + arg + L"]";
    return testing::PrintToString(joined);
}

ParseResult Parse(const Args& args) { return ParseCommandLine(static_cast<int>(args.size()), args.data()); }

TEST(ParseCommandLine, AcceptedLines) {
    constexpr Binding kEarly = Binding::kEarly;
    constexpr Binding kLate = Binding::kLate;
    constexpr Format kText = Format::kText;
    constexpr Format kJson = Format::kJson;
    struct Case {
        Args args;
        Command command;
        const wchar_t* endpointId;
        Binding binding;
        Format format;
    };
    const Case cases[] = {
        // The three switch commands and list, with options before and after.
        {{L"enable", L"{0.0.1}.{a}"}, Command::kEnable, L"{0.0.1}.{a}", kEarly, kText},
        {{L"disable", L"x"}, Command::kDisable, L"x", kEarly, kText},
        {{L"status", L"x", L"--late"}, Command::kStatus, L"x", kLate, kText},
        {{L"--json", L"--late", L"status", L"x"}, Command::kStatus, L"x", kLate, kJson},
        {{L"list"}, Command::kList, L"", kEarly, kText},
        {{L"list", L"--json"}, Command::kList, L"", kEarly, kJson},
        // Commands and options are matched without regard to case; the identifier is kept.
        {{L"STATUS", L"--JSON", L"AbC"}, Command::kStatus, L"AbC", kEarly, kJson},
        // "--" lets an identifier start with "-"; an empty identifier is passed on as it is.
        {{L"status", L"--", L"-odd-"}, Command::kStatus, L"-odd-", kEarly, kText},
        {{L"status", L""}, Command::kStatus, L"", kEarly, kText},
        // --help and /? win over anything else; --version over a wrong line.
        {{L"bogus", L"--help"}, Command::kHelp, L"", kEarly, kText},
        {{L"/?"}, Command::kHelp, L"", kEarly, kText},
        {{L"-h", L"--version"}, Command::kHelp, L"", kEarly, kText},
        {{L"--version", L"--frob"}, Command::kVersion, L"", kEarly, kText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.args));
        const ParseResult result = Parse(c.args);
        ASSERT_TRUE(result.ok) << testing::PrintToString(result.error);
        EXPECT_EQ(c.command, result.options.command);
        EXPECT_EQ(c.endpointId, result.options.endpointId);
        EXPECT_EQ(c.binding, result.options.binding);
        EXPECT_EQ(c.format, result.options.format);
    }
}

TEST(ParseCommandLine, UsageErrorsSayWhatIsWrongAndKeepTheFormat) {
    struct Case {
        Args args;
        Format format;  // kept so that the error can be printed in it
        const wchar_t* errorPart;
    };
    const Case cases[] = {
        {{}, Format::kText, L"no command"},
        {{L"--json"}, Format::kJson, L"no command"},
        {{L"toggle", L"x"}, Format::kText, L"unknown command 'toggle'"},
        {{L"status"}, Format::kText, L"status needs an endpoint"},
        {{L"enable", L"x", L"y"}, Format::kText, L"unexpected argument 'y'"},
        {{L"list", L"x", L"--json"}, Format::kJson, L"unexpected argument 'x'"},
        {{L"status", L"x", L"--fast"}, Format::kText, L"unknown option '--fast'"},
        {{L"status", L"-"}, Format::kText, L"unknown option '-'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.args));
        const ParseResult result = Parse(c.args);
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(c.format, result.options.format);
        EXPECT_NE(std::wstring::npos, result.error.find(c.errorPart)) << testing::PrintToString(result.error);
    }
}

}  // namespace
}  // namespace rynctl
