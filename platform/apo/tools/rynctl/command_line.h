// The command line of rynctl: what to do, on which endpoint, how to bind and how to print.
#pragma once

#include <string>

namespace rynctl {

enum class Command { kNone, kEnable, kDisable, kStatus, kList, kHelp, kVersion };
enum class Binding { kEarly, kLate };
enum class Format { kText, kJson };

struct Options {
    Command command = Command::kNone;
    std::wstring endpointId;  // for enable, disable and status
    Binding binding = Binding::kEarly;
    Format format = Format::kText;
};

struct ParseResult {
    bool ok = false;
    Options options;     // meaningful when ok
    std::wstring error;  // what is wrong with the command line when not ok
};

// One line naming every form of the command line, and the text of --help.
extern const wchar_t kUsageLine[];
extern const wchar_t kHelpText[];

// Parses the arguments after the program name. Options may stand anywhere; "--" ends them,
// so that an identifier that starts with "-" can be given. --help (or /?) and --version
// win over everything else on the line. Commands and options are matched without regard
// to case, as Windows tools do; the identifier is kept exactly as given.
ParseResult ParseCommandLine(int argc, const wchar_t* const* argv);

}  // namespace rynctl
