// rynctl's command line: accepted lines, usage errors and endpoint selections.
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace rynctl {
namespace {

using Args = std::vector<const wchar_t*>;

// Brackets keep the words apart and make an empty one visible: status with an empty identifier
// shows as [status][]. PrintToString turns the wide text into something that the trace can print.
std::string Trace(const Args& args) {
    std::wstring joined;
    for (const wchar_t* arg : args) joined += std::wstring(L"[") + arg + L"]";
    return testing::PrintToString(joined);
}

// The list holds only the words after the program's name, with no name in front, so an empty list
// is a count of 0 and stands for rynctl run without arguments.
ParseResult Parse(const Args& args) { return ParseCommandLine(static_cast<int>(args.size()), args.data()); }

TEST(ParseCommandLine, AcceptedLines) {
    constexpr Binding kEarly = Binding::kEarly;
    constexpr Binding kLate = Binding::kLate;
    constexpr Format kText = Format::kText;
    constexpr Format kJson = Format::kJson;
    // One accepted line and the options it must give. An empty endpointId means that the line
    // selects no identifier, as for list, help and version; the parser leaves the field empty
    // then.
    struct Case {
        Args args;
        Command command;
        const wchar_t* endpointId;
        Binding binding;
        Format format;
    };
    // Help outranks the checks of what goes with what: "bogus --help" is accepted although bogus
    // is no command. Options read beside it are still kept, so "status --late --help" gives kHelp
    // with kLate, and --json sets the format before or after the command.
    const Case cases[] = {
        // The three switch commands and list, with options before and after.
        {{L"enable", L"{0.0.1}.{a}"}, Command::kEnable, L"{0.0.1}.{a}", kEarly, kText},
        {{L"disable", L"x"}, Command::kDisable, L"x", kEarly, kText},
        {{L"status", L"x", L"--late"}, Command::kStatus, L"x", kLate, kText},
        {{L"--json", L"--late", L"status", L"x"}, Command::kStatus, L"x", kLate, kJson},
        {{L"list"}, Command::kList, L"", kEarly, kText},
        {{L"list", L"--json"}, Command::kList, L"", kEarly, kJson},
        {{L"clear", L"x"}, Command::kClear, L"x", kEarly, kText},
        // Commands and options are matched without regard to case; the identifier is kept.
        {{L"STATUS", L"--JSON", L"AbC"}, Command::kStatus, L"AbC", kEarly, kJson},
        // "--" lets an identifier start with "-".
        {{L"status", L"--", L"-odd-"}, Command::kStatus, L"-odd-", kEarly, kText},
        // --help and /? win over any other word; --version stands alone.
        {{L"bogus", L"--help"}, Command::kHelp, L"", kEarly, kText},
        {{L"status", L"--late", L"--help"}, Command::kHelp, L"", kLate, kText},
        {{L"/?"}, Command::kHelp, L"", kEarly, kText},
        {{L"-h", L"--version"}, Command::kHelp, L"", kEarly, kText},
        {{L"--version"}, Command::kVersion, L"", kEarly, kText},
        // ... and are printed in JSON when asked, wherever --json stands.
        {{L"--help", L"--json"}, Command::kHelp, L"", kEarly, kJson},
        {{L"--json", L"--version"}, Command::kVersion, L"", kEarly, kJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.args));
        const ParseResult result = Parse(c.args);
        // A line that is refused ends the test here, with the parser's own message, because the
        // options below would not mean what the table says. The cases after it are then not run.
        ASSERT_TRUE(result.ok) << testing::PrintToString(result.error);
        EXPECT_EQ(c.command, result.options.command);
        // Compared by content and with case: the identifier AbC must come through as typed,
        // although STATUS and --JSON beside it are matched in any case.
        EXPECT_EQ(c.endpointId, result.options.endpointId);
        EXPECT_EQ(c.binding, result.options.binding);
        EXPECT_EQ(c.format, result.options.format);
    }
}

TEST(ParseCommandLine, StateGoesWithList) {
    // Without the option the state is not asked for; a plain list has to keep this default.
    EXPECT_FALSE(Parse({L"list"}).options.withState);
    // The option stands after the command, in capitals and beside another option, so that position
    // and case are covered in one line.
    const ParseResult result = Parse({L"--json", L"list", L"--STATE"});
    ASSERT_TRUE(result.ok) << testing::PrintToString(result.error);
    EXPECT_TRUE(result.options.withState);
}

TEST(ParseCommandLine, InteractiveLeavesTheBoxesToTheUser) {
    EXPECT_FALSE(Parse({L"status", L"x"}).options.interactive);
    // The option is placed between the command and its identifier to show that it is not taken for
    // the endpoint: x must still arrive as the identifier.
    const ParseResult result = Parse({L"status", L"--INTERACTIVE", L"x"});
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.options.interactive);
    EXPECT_EQ(L"x", result.options.endpointId);
}

// Each line breaks a rule and must give the message for that rule. Where a line could be faulted
// in two ways, the expected text also fixes which fault is reported.
TEST(ParseCommandLine, UsageErrorsSayWhatIsWrongAndKeepTheFormat) {
    struct Case {
        Args args;
        Format format;  // kept so that the error can be printed in it
        // Only a part of the message, looked up anywhere in it, so the wording around it may
        // change without touching the table.
        const wchar_t* errorPart;
    };
    // The first fault does not stop the reading: in "list x --json" the stray x comes first, yet
    // the format must be kJson. Some lines fix an order between faults: "--version --frob" reports
    // the unknown option and not that --version stands alone, while "bogus --version" reports
    // --version and not the unknown command.
    const Case cases[] = {
        {{}, Format::kText, L"no command"},
        {{L"--json"}, Format::kJson, L"no command"},
        {{L"toggle", L"x"}, Format::kText, L"unknown command 'toggle'"},
        {{L"status"}, Format::kText, L"status needs an endpoint"},
        {{L"enable", L"x", L"y"}, Format::kText, L"unexpected argument 'y'"},
        {{L"list", L"x", L"--json"}, Format::kJson, L"unexpected argument 'x'"},
        {{L"status", L"x", L"--fast"}, Format::kText, L"unknown option '--fast'"},
        {{L"status", L"-"}, Format::kText, L"unknown option '-'"},
        // An empty identifier names nothing, after "--" too.
        {{L"status", L""}, Format::kText, L"the endpoint identifier is empty"},
        {{L"enable", L"--", L""}, Format::kText, L"the endpoint identifier is empty"},
        {{L"id", L""}, Format::kText, L"the endpoint identifier is empty"},
        // Options that mean nothing for the command.
        {{L"--late", L"list"}, Format::kText, L"--late goes with enable, disable and status only"},
        {{L"--late", L"id", L"x"}, Format::kText, L"--late goes with enable, disable and status only"},
        {{L"id", L"default", L"--interactive"}, Format::kText, L"--interactive goes with enable"},
        {{L"--version", L"extra"}, Format::kText, L"--version goes with --json only"},
        {{L"--version", L"--late"}, Format::kText, L"--version goes with --json only"},
        {{L"--json", L"bogus", L"--version"}, Format::kJson, L"--version goes with --json only"},
        {{L"--version", L"--frob"}, Format::kText, L"unknown option '--frob'"},
        // A misspelt option is an error beside --help too.
        {{L"--help", L"--bogus"}, Format::kText, L"unknown option '--bogus'"},
        {{L"--json", L"/?", L"--name"}, Format::kJson, L"--name needs a part"},
        // --state goes with list alone; clear goes through no binding of rynapi.
        {{L"status", L"x", L"--state"}, Format::kText, L"--state goes with list only, not with status"},
        {{L"--late", L"clear", L"x"}, Format::kText, L"--late goes with enable, disable and status only"},
        {{L"--late", L"list", L"--state"},
         Format::kText,
         L"--late goes with enable, disable and status only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.args));
        const ParseResult result = Parse(c.args);
        ASSERT_FALSE(result.ok);
        // The options are read although parsing failed. The format must be valid even then, since
        // the caller prints the error in it.
        EXPECT_EQ(c.format, result.options.format);
        EXPECT_NE(std::wstring::npos, result.error.find(c.errorPart)) << testing::PrintToString(result.error);
    }
}

TEST(ParseCommandLine, EndpointSelections) {
    // One line and the selection it must give. The fields that a selection does not use are listed
    // too, with their resting values: empty texts and kConsole.
    struct Case {
        Args args;
        Command command;
        Selection selection;
        const wchar_t* endpointId;
        Role role;
        const wchar_t* name;
    };
    // The word default is matched in any case and leaves the identifier empty, as the selection
    // itself says which endpoint is meant. Without --role it means the console role. In "--name
    // --late id" the second word is the name's text, so it neither changes the binding nor raises
    // the error that --late would give with id.
    const Case cases[] = {
        {{L"status", L"default"}, Command::kStatus, Selection::kDefault, L"", Role::kConsole, L""},
        {{L"ID", L"DEFAULT", L"--Role", L"Communications"},
         Command::kId,
         Selection::kDefault,
         L"",
         Role::kCommunications,
         L""},
        {{L"--role", L"multimedia", L"enable", L"default"},
         Command::kEnable,
         Selection::kDefault,
         L"",
         Role::kMultimedia,
         L""},
        // --name takes the next argument whatever it looks like, and stands for the endpoint.
        {{L"disable", L"--name", L"Mic (USB)"},
         Command::kDisable,
         Selection::kName,
         L"",
         Role::kConsole,
         L"Mic (USB)"},
        {{L"--name", L"--late", L"id"}, Command::kId, Selection::kName, L"", Role::kConsole, L"--late"},
        // After "--", default is an identifier like any other word.
        {{L"status", L"--", L"default"},
         Command::kStatus,
         Selection::kIdentifier,
         L"default",
         Role::kConsole,
         L""},
        {{L"id", L"{0.0.1.00000000}.{a}"},
         Command::kId,
         Selection::kIdentifier,
         L"{0.0.1.00000000}.{a}",
         Role::kConsole,
         L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.args));
        const ParseResult result = Parse(c.args);
        ASSERT_TRUE(result.ok) << testing::PrintToString(result.error);
        EXPECT_EQ(c.command, result.options.command);
        EXPECT_EQ(c.selection, result.options.selection);
        // Identifier, role and name are checked for each kind of selection, so a value that slips
        // into a field belonging to another kind is noticed.
        EXPECT_EQ(c.endpointId, result.options.endpointId);
        EXPECT_EQ(c.role, result.options.role);
        EXPECT_EQ(c.name, result.options.name);
    }
}

// Lines whose words are known but whose choice of endpoint is incomplete or contradictory. The
// format is not compared here, as the test of usage errors covers it.
TEST(ParseCommandLine, SelectionErrorsSayWhatIsWrong) {
    struct Case {
        Args args;
        const wchar_t* errorPart;
    };
    // --name with nothing after it and --name with an empty text are refused alike. "status x
    // --role console" fails although console is the default role: what counts is that the option
    // was given, not whether its value changes anything. An identifier and a name together are
    // refused rather than one of them winning.
    const Case cases[] = {
        {{L"status", L"--name"}, L"--name needs a part of an endpoint's friendly name"},
        {{L"status", L"--name", L""}, L"--name needs a part"},
        {{L"id", L"default", L"--role"}, L"--role needs console, multimedia or communications"},
        {{L"id", L"default", L"--role", L"loud"}, L"unknown role 'loud'"},
        {{L"status", L"x", L"--role", L"console"}, L"--role goes with default only"},
        {{L"status", L"--name", L"mic", L"--role", L"console"}, L"--role goes with default only"},
        {{L"status", L"x", L"--name", L"mic"}, L"give the endpoint once"},
        {{L"list", L"--name", L"mic"}, L"--name does not go with list"},
        {{L"id"}, L"id needs an endpoint: its identifier, default or --name TEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.args));
        const ParseResult result = Parse(c.args);
        // An accepted line ends the test here, since there would be no message to search.
        ASSERT_FALSE(result.ok);
        EXPECT_NE(std::wstring::npos, result.error.find(c.errorPart)) << testing::PrintToString(result.error);
    }
}

}  // namespace
}  // namespace rynctl
