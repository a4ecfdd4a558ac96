// The command line of rynctl: what to do, on which endpoint, how to bind and how to print.
#pragma once

#include <string>

namespace rynctl {

enum class Command { kNone, kEnable, kDisable, kStatus, kClear, kId, kList, kHelp, kVersion };
enum class Binding { kEarly, kLate };
enum class Format { kText, kJson };

// How enable, disable, status and id choose their endpoint: by its identifier, as the
// default capture endpoint of a role ("default"), or by a part of its friendly name
// (--name TEXT).
enum class Selection { kIdentifier, kDefault, kName };
enum class Role { kConsole, kMultimedia, kCommunications };

struct Options {
    Command command = Command::kNone;
    Selection selection = Selection::kIdentifier;
    std::wstring endpointId;     // Selection::kIdentifier
    Role role = Role::kConsole;  // Selection::kDefault
    std::wstring name;           // Selection::kName
    Binding binding = Binding::kEarly;
    Format format = Format::kText;
    // Leave rynapi's message boxes to the user instead of closing them (--interactive).
    bool interactive = false;
    // list: the inbound noise-reduction state of every capture endpoint too (--state).
    bool withState = false;
};

struct ParseResult {
    bool ok = false;
    Options options;     // meaningful when ok
    std::wstring error;  // what is wrong with the command line when not ok
};

// The forms of the command line, a few lines of at most 79 columns without a final line
// feed, and the text of --help.
extern const wchar_t kUsageText[];
extern const wchar_t kHelpText[];

// The name of a role as the command line and the output give it: "console",
// "multimedia" or "communications".
const wchar_t* RoleName(Role role);

// Parses the arguments after the program name. Options may stand anywhere; --name and
// --role take the argument after them; "--" ends the options, so that an identifier
// that starts with "-" can be given (and the word "default" after it is an identifier).
// --help (or /?) wins over everything else on the line but an unknown or incomplete
// option, which is an error beside it too; --version stands alone. Both are printed in
// JSON with --json. An option that means nothing for the command (--late or --interactive
// with anything but enable, disable and status, --state with anything but list, --role
// without default) and an empty identifier are errors. Commands, options, roles and "default" are matched
// without regard to case, as Windows tools do; the identifier and the name are kept exactly as given.
ParseResult ParseCommandLine(int argc, const wchar_t* const* argv);

}  // namespace rynctl
