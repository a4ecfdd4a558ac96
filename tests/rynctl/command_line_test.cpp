#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace rynctl {
namespace {

struct ParseCase {
    std::vector<const wchar_t*> args;
    bool ok;
    Command command;
    const wchar_t* endpointId;
    Binding binding;
    Format format;
    const wchar_t* errorPart;  // part of the message when !ok
};

const ParseCase kParseCases[] = {
    // The three switch commands and list, with options before and after.
    {{L"enable", L"{0.0.1}.{a}"}, true, Command::kEnable, L"{0.0.1}.{a}", Binding::kEarly, Format::kText, nullptr},
    {{L"disable", L"x"}, true, Command::kDisable, L"x", Binding::kEarly, Format::kText, nullptr},
    {{L"status", L"x", L"--late"}, true, Command::kStatus, L"x", Binding::kLate, Format::kText, nullptr},
    {{L"--json", L"--late", L"status", L"x"}, true, Command::kStatus, L"x", Binding::kLate, Format::kJson, nullptr},
    {{L"list"}, true, Command::kList, L"", Binding::kEarly, Format::kText, nullptr},
    {{L"list", L"--json"}, true, Command::kList, L"", Binding::kEarly, Format::kJson, nullptr},
    // Commands and options are matched without regard to case; the identifier is kept.
    {{L"STATUS", L"--JSON", L"AbC"}, true, Command::kStatus, L"AbC", Binding::kEarly, Format::kJson, nullptr},
    // "--" lets an identifier start with "-"; an empty identifier is passed on as it is.
    {{L"status", L"--", L"-odd-"}, true, Command::kStatus, L"-odd-", Binding::kEarly, Format::kText, nullptr},
    {{L"status", L""}, true, Command::kStatus, L"", Binding::kEarly, Format::kText, nullptr},
    // --help and /? win over anything else; --version over a wrong line.
    {{L"bogus", L"--help"}, true, Command::kHelp, L"", Binding::kEarly, Format::kText, nullptr},
    {{L"/?"}, true, Command::kHelp, L"", Binding::kEarly, Format::kText, nullptr},
    {{L"-h", L"--version"}, true, Command::kHelp, L"", Binding::kEarly, Format::kText, nullptr},
    {{L"--version", L"--frob"}, true, Command::kVersion, L"", Binding::kEarly, Format::kText, nullptr},
    // Usage errors; the format is kept so that the error can be printed in it.
    {{}, false, Command::kNone, L"", Binding::kEarly, Format::kText, L"no command"},
    {{L"--json"}, false, Command::kNone, L"", Binding::kEarly, Format::kJson, L"no command"},
    {{L"toggle", L"x"}, false, Command::kNone, L"", Binding::kEarly, Format::kText, L"unknown command 'toggle'"},
    {{L"status"}, false, Command::kNone, L"", Binding::kEarly, Format::kText, L"status needs an endpoint"},
    {{L"enable", L"x", L"y"}, false, Command::kNone, L"", Binding::kEarly, Format::kText, L"unexpected argument 'y'"},
    {{L"list", L"x"}, false, Command::kNone, L"", Binding::kEarly, Format::kText, L"unexpected argument 'x'"},
    {{L"status", L"x", L"--fast"}, false, Command::kNone, L"", Binding::kEarly, Format::kText, L"unknown option '--fast'"},
    {{L"status", L"-"}, false, Command::kNone, L"", Binding::kEarly, Format::kText, L"unknown option '-'"},
};

TEST(ParseCommandLine, Cases) {
    for (const ParseCase& c : kParseCases) {
        std::wstring joined;
        for (const wchar_t* arg : c.args) joined += std::wstring(L"[") + arg + L"]";
        SCOPED_TRACE(testing::PrintToString(joined));

        const ParseResult result = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data());
        ASSERT_EQ(c.ok, result.ok) << testing::PrintToString(result.error);
        EXPECT_EQ(c.format, result.options.format);
        if (c.ok) {
            EXPECT_EQ(c.command, result.options.command);
            EXPECT_EQ(c.endpointId, result.options.endpointId);
            EXPECT_EQ(c.binding, result.options.binding);
        } else {
            EXPECT_NE(std::wstring::npos, result.error.find(c.errorPart)) << testing::PrintToString(result.error);
        }
    }
}

}  // namespace
}  // namespace rynctl
