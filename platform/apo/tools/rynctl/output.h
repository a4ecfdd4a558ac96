// What rynctl prints, as text for people or as one JSON object for programs. It is written
// with the console tools' WriteOut and WriteErr (console/console_output.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "console/console_output.h"
#include "endpoint_list.h"

namespace rynctl {

// A failed command. `context` says what could not be done ("cannot read the state of
// endpoint "X""); `message` is the platform's text for the HRESULT, or the tool's own
// words when there is no HRESULT (a state that reads back wrong, a usage error).
struct Failure {
    std::wstring context;
    bool hasHResult = false;
    HRESULT hr = S_OK;
    std::wstring message;
    // Filled when a switch reads back the other state: "on" or "off".
    const wchar_t* expected = nullptr;
    const wchar_t* actual = nullptr;
    // The endpoints to choose from when a selection matched none or several.
    std::vector<AudioEndpoint> candidates;
};

// Each formatter returns the complete text to print, ending in a line feed.
std::wstring FormatState(Format format, const std::wstring& endpointId, bool on);
std::wstring FormatId(Format format, const std::wstring& endpointId);
std::wstring FormatEndpoints(Format format, const std::vector<AudioEndpoint>& endpoints);
std::wstring FormatFailure(Format format, const Failure& failure);
std::wstring FormatUsageError(Format format, const std::wstring& error);

// A JSON string literal, quotes included; control characters, quotes and backslashes
// escaped, everything else kept as it is.
std::wstring JsonString(const std::wstring& text);

using rynapi::console::HResultHex;
using rynapi::console::WriteErr;
using rynapi::console::WriteOut;

// Print a failure where its reader looks: as text on standard error, as JSON on standard
// output (one JSON object on standard output whatever happens).
void PrintFailure(Format format, const Failure& failure);
void PrintUsageError(Format format, const std::wstring& error);

}  // namespace rynctl
