// rynctl's command line parsed: the command, the endpoint, the binding and the output form.
#include "command_line.h"

#include <windows.h>

#include <vector>

namespace rynctl {

// Turns the arguments into a ParseResult that holds either the options of one command or a message
// saying what is wrong. ParseCommandLine first walks all the arguments once, sorting them into
// plain words, switches and option values, and only then checks them against each other and
// against kCommands and kRoles. Those checks run in a fixed order, and the first that fails
// supplies the message. Each failure found still carries the chosen output format, so the caller
// can report it in that form.
const wchar_t kUsageText[] =
    L"usage:\n"
    L"  rynctl [--json] [--late] [--interactive] enable|disable|status <endpoint>\n"
    L"  rynctl [--json] clear|id <endpoint>\n"
    L"  rynctl [--json] list [--state]\n"
    L"  rynctl [--json] --help | --version\n"
    L"<endpoint>: a capture endpoint: its identifier, default [--role ROLE],\n"
    L"            or --name TEXT";

// Plain text that nothing ties to kCommands, kRoles or the parser: a command, role or option
// changed below must be changed here and in kUsageText by hand.
const wchar_t kHelpText[] =
    L"rynctl: switch the inbound noise reduction of an audio capture endpoint (a\n"
    L"microphone, a headset) through rynapi.dll.\n"
    L"\n"
    L"  enable <endpoint>     switch it on, read it back, print the state\n"
    L"  disable <endpoint>    switch it off, read it back, print the state\n"
    L"  status <endpoint>     print on, off, or unset for an endpoint that was never\n"
    L"                        switched\n"
    L"  clear <endpoint>      remove the stored setting: the endpoint reads unset\n"
    L"  id <endpoint>         print the endpoint's identifier\n"
    L"  list                  list the audio endpoints of this machine, marking the\n"
    L"                        default endpoint of each data flow and role\n"
    L"  list --state          the same, with the state of every capture endpoint\n"
    L"\n"
    L"  <endpoint> is a capture endpoint, given as one of\n"
    L"    its identifier          as list shows it\n"
    L"    default [--role ROLE]   the default capture endpoint of ROLE: console (the\n"
    L"                            default), multimedia or communications\n"
    L"    --name TEXT             the one active capture endpoint whose friendly name\n"
    L"                            contains TEXT, in any case\n"
    L"  enable and disable refuse a render endpoint (speakers, headphones); status\n"
    L"  and clear take one, to read or remove a setting that was stored there.\n"
    L"\n"
    L"  --json         print one JSON object on standard output, errors included\n"
    L"  --late         (enable, disable, status) call rynapi by name through\n"
    L"                 IDispatch instead of its interface\n"
    L"  --interactive  (enable, disable, status) leave rynapi's message boxes to the\n"
    L"                 user; without it rynctl closes them and reports their text\n"
    L"  --help, /?     print this text\n"
    L"  --version      print the version\n"
    L"\n"
    L"Exit codes: 0 success; 1 failure (the HRESULT, its text and what to do next on\n"
    L"standard error); 2 a wrong command line, a render endpoint, or a --name that\n"
    L"matches no active capture endpoint or several (the candidates are listed);\n"
    L"3 status of an endpoint that was never switched (unset).\n";

namespace {

// Compares whole strings by code unit without regard to case or locale, so --JSON is --json but
// --js is not. A failed comparison returns 0, which differs from CSTR_EQUAL and so counts as no
// match.
bool Is(const wchar_t* arg, const wchar_t* name) {
    return CompareStringOrdinal(arg, -1, name, -1, TRUE) == CSTR_EQUAL;
}

// takesEndpoint settles two things in ParseCommandLine: how many words the command needs, and
// whether --name and --role may go with it.
struct CommandName {
    const wchar_t* name;
    Command command;
    bool takesEndpoint;
};

constexpr CommandName kCommands[] = {
    {L"enable", Command::kEnable, true}, {L"disable", Command::kDisable, true},
    {L"status", Command::kStatus, true}, {L"clear", Command::kClear, true},
    {L"id", Command::kId, true},         {L"list", Command::kList, false},
};

// A role added here needs its own case in RoleName too. Without one it would be named "console",
// and as the search for --role keeps the last match, it would take that word over from
// Role::kConsole.
constexpr Role kRoles[] = {Role::kConsole, Role::kMultimedia, Role::kCommunications};

// Leaves ok untouched; the three successful returns of ParseCommandLine are what set it to true.
ParseResult Failure(std::wstring message) {
    ParseResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

const wchar_t* RoleName(Role role) {
    switch (role) {
        case Role::kMultimedia:
            return L"multimedia";
        case Role::kCommunications:
            return L"communications";
        default:
            return L"console";
    }
}

// argv must begin after the program's own name, because the first plain word is taken as the
// command. The words and option values are kept as pointers into argv while parsing, so its
// strings must stay in place until the return.
ParseResult ParseCommandLine(int argc, const wchar_t* const* argv) {
    ParseResult result;
    std::vector<const wchar_t*> words;
    size_t firstLiteralWord = SIZE_MAX;  // words from here on came after "--"
    std::wstring firstError;             // the first wrong option, reported after --help
    const wchar_t* name = nullptr;
    const wchar_t* role = nullptr;
    bool help = false;
    bool version = false;
    // Options that go with some commands only, as the command line spells them.
    const wchar_t* switchOnlyOption = nullptr;  // --late or --interactive
    bool state = false;                         // --state, for list
    bool anythingButJson = false;               // for --version, which stands alone

    for (int i = 0; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        if (!Is(arg, L"--json") && !Is(arg, L"--version")) anythingButJson = true;
        // An empty argument does not start with a dash, so it lands among the words and is judged
        // later as a command or an identifier. Once "--" has been seen everything is a word, a
        // second "--" included.
        if (firstLiteralWord != SIZE_MAX || (arg[0] != L'-' && !Is(arg, L"/?"))) {
            words.push_back(arg);
        } else if (Is(arg, L"--")) {
            // Holds a position rather than a flag, so that it can be told later whether the
            // endpoint word itself came after the "--".
            firstLiteralWord = words.size();
        } else if (Is(arg, L"--help") || Is(arg, L"-h") || Is(arg, L"/?")) {
            help = true;
        } else if (Is(arg, L"--version")) {
            version = true;
        } else if (Is(arg, L"--interactive")) {
            result.options.interactive = true;
            switchOnlyOption = arg;
        } else if (Is(arg, L"--late")) {
            result.options.binding = Binding::kLate;
            switchOnlyOption = arg;
        } else if (Is(arg, L"--json")) {
            result.options.format = Format::kJson;
        } else if (Is(arg, L"--state")) {
            state = true;
        } else if (Is(arg, L"--name") || Is(arg, L"--role")) {
            const bool isName = Is(arg, L"--name");
            // The next argument is the value whatever it looks like, so a name may begin with a
            // dash; a value is missing only at the end of the line. When an option is repeated,
            // its last value counts.
            if (i + 1 < argc) {
                (isName ? name : role) = argv[++i];
            } else if (firstError.empty()) {
                firstError = isName ? L"--name needs a part of an endpoint's friendly name"
                                    : L"--role needs console, multimedia or communications";
            }
        } else if (firstError.empty()) {
            // The walk goes on after a mistake, so a --json further along still takes effect:
            // "--bogus --json list" reports --bogus as JSON.
            firstError = L"unknown option '" + std::wstring(arg) + L"'";
        }
    }

    // The format is known from here on, so that a usage error can be printed in it.
    const Format format = result.options.format;
    auto failure = [format](std::wstring message) {
        ParseResult r = Failure(std::move(message));
        r.options.format = format;
        return r;
    };

    // A misspelt option beside --help is still a mistake that a script should see.
    if (!firstError.empty()) return failure(firstError);
    // Tested before the words are looked at, so --help succeeds beside an unknown command, and
    // wins over --version.
    if (help) {
        result.options.command = Command::kHelp;
        result.ok = true;
        return result;
    }
    if (version) {
        if (anythingButJson) return failure(L"--version goes with --json only");
        result.options.command = Command::kVersion;
        result.ok = true;
        return result;
    }
    if (words.empty()) return failure(L"no command given");

    const CommandName* command = nullptr;
    for (const CommandName& candidate : kCommands) {
        if (Is(words[0], candidate.name)) command = &candidate;
    }
    if (!command) return failure(L"unknown command '" + std::wstring(words[0]) + L"'");
    // A null pointer means the option was not given, so even an empty --name is refused here for
    // list.
    if (!command->takesEndpoint && (name || role)) {
        return failure(std::wstring(name ? L"--name" : L"--role") + L" does not go with " + command->name);
    }
    const bool switching = command->command == Command::kEnable || command->command == Command::kDisable ||
                           command->command == Command::kStatus;
    if (switchOnlyOption && !switching) {
        return failure(std::wstring(switchOnlyOption) +
                       L" goes with enable, disable and status only, not with " + command->name);
    }
    if (state && command->command != Command::kList) {
        return failure(std::wstring(L"--state goes with list only, not with ") + command->name);
    }
    result.options.withState = state;
    if (name && *name == L'\0') return failure(L"--name needs a part of an endpoint's friendly name");

    // --name stands for the endpoint word.
    const size_t expected = command->takesEndpoint && !name ? 2 : 1;
    // Past this test and the next, words.size() equals expected, which is what makes reading
    // words[1] below valid. "status" alone has 1 word of 2 and fails; "status --name Mic" needs
    // only 1 and passes.
    if (words.size() < expected) {
        return failure(std::wstring(command->name) +
                       L" needs an endpoint: its identifier, default or --name TEXT");
    }
    if (words.size() > expected) {
        if (name) return failure(L"give the endpoint once: an identifier, default or --name TEXT");
        // The first surplus word sits at index expected: for "status a b" that is words[2], "b",
        // and for "list x" it is words[1], "x".
        return failure(L"unexpected argument '" + std::wstring(words[expected]) + L"'");
    }

    Options& options = result.options;
    options.command = command->command;
    if (name) {
        options.selection = Selection::kName;
        options.name = name;
    } else if (command->takesEndpoint && firstLiteralWord > 1 && Is(words[1], L"default")) {
        // "default" is a keyword only ahead of any "--". In "status default" firstLiteralWord is
        // still SIZE_MAX, so the keyword applies; in "status -- default" it is 1, and the word is
        // taken as an identifier.
        options.selection = Selection::kDefault;
    } else if (command->takesEndpoint) {
        if (*words[1] == L'\0') {
            return failure(L"the endpoint identifier is empty: rynctl list shows the identifiers");
        }
        options.endpointId = words[1];
    }
    if (role) {
        // Relies on the selection made just above, so --role is refused beside --name as well as
        // beside an identifier.
        if (options.selection != Selection::kDefault) return failure(L"--role goes with default only");
        const Role* match = nullptr;
        for (const Role& candidate : kRoles) {
            if (Is(role, RoleName(candidate))) match = &candidate;
        }
        if (!match) {
            return failure(L"unknown role '" + std::wstring(role) +
                           L"' (console, multimedia or communications)");
        }
        options.role = *match;
    }
    result.ok = true;
    return result;
}

}  // namespace rynctl
