// What rynctl prints, as text for people or as one JSON object for programs. It is written
// with the console tools' WriteOut and WriteErr (console/console_output.h).
//
// Every failure has one shape. As text, on standard error:
//     rynctl: <context>: <hresult> <message>           (": <message>" without an HRESULT)
//         cause: ...                                   a line for each detail
//         next step: ...
// As JSON, on standard output:
//     {"error": {"hresult": "0x80070490",   only when there is an HRESULT
//                "message": "...",          the platform's text, or rynctl's own words
//                "context": "...",          what could not be done
//                "details": {...}}}         only for the cases below, each key optional:
//       "cause"         why, when rynctl could find out (a sentence)
//       "nextStep"      what to do about it, where rynctl can say (a sentence)
//       "messageBoxes"  [{"caption": "...", "text": "..."}] the boxes rynapi opened
//       "policyConfig"  {"class": "{...}", "hresult": "0x...", "message": "..."} what
//                       creating the endpoint policy-configuration object answers now
//       "expected", "actual"  "on" or "off": a switch that read back the other state
//       "candidates"    [endpoints, as list gives them] a name that selects none or several
//       "usage"         the usage line, for a wrong command line
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "console/console_output.h"
#include "effects_store.h"
#include "endpoint_list.h"
#include "failure_causes.h"
#include "message_box_capture.h"

namespace rynctl {

// A failed command. `context` says what could not be done ("cannot read the state of
// endpoint "X""); `message` is the platform's text for the HRESULT, or the tool's own
// words when there is no HRESULT (a state that reads back wrong, a usage error).
struct Failure {
    std::wstring context;
    bool hasHResult = false;
    HRESULT hr = S_OK;
    std::wstring message;

    // The details, each present only where it applies.
    std::wstring cause;
    std::wstring nextStep;
    std::vector<MessageBoxText> messageBoxes;
    std::optional<PolicyConfigAnswer> policyConfig;
    // Filled when a switch reads back the other state: "on" or "off".
    const wchar_t* expected = nullptr;
    const wchar_t* actual = nullptr;
    // The endpoints to choose from when a selection matched none or several.
    std::vector<AudioEndpoint> candidates;
    // The usage line, for a wrong command line.
    std::wstring usage;
};

// The inbound noise-reduction state of an endpoint, as status and list --state report it.
enum class StateKind { kOn, kOff, kUnset, kFailed };

struct InboundNRState {
    StateKind kind = StateKind::kUnset;
    ProcessingObject processingObject = ProcessingObject::kUnknown;
    // kFailed: the read's HRESULT, its text and, where rynctl found out, why.
    HRESULT hr = S_OK;
    std::wstring message;
    std::wstring cause;
};

// "on", "off", "unset" or "failed".
const wchar_t* StateName(StateKind kind);

// Each formatter returns the complete text to print, ending in a line feed.
// A state: as text the word alone ("on", "off", "unset"); as JSON
// {"endpoint": ..., "state": ..., "processingObject": true|false}, the last only when
// known.
std::wstring FormatState(Format format, const std::wstring& endpointId, const InboundNRState& state);
std::wstring FormatId(Format format, const std::wstring& endpointId);
std::wstring FormatEndpoints(Format format, const std::vector<AudioEndpoint>& endpoints);
// list --state: `states` holds one entry for each endpoint, set for capture endpoints.
// As text a column with the state after the endpoint's own and a note at the end of the
// line (no processing object; the failure); as JSON an "inboundNR" member, {"state": ...,
// "processingObject": ...} or {"state": "failed", "hresult": ..., "message": ...,
// "cause": ...}.
std::wstring FormatEndpointStates(Format format, const std::vector<AudioEndpoint>& endpoints,
                                  const std::vector<std::optional<InboundNRState>>& states);
std::wstring FormatFailure(Format format, const Failure& failure);
std::wstring FormatUsageError(Format format, const std::wstring& error);
std::wstring FormatHelp(Format format);
std::wstring FormatVersion(Format format, const wchar_t* version);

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

// The failure to print when not even the failure can be formatted: a fixed text that
// needs no memory, in the format asked for.
const wchar_t* OutOfMemoryText(Format format) noexcept;

}  // namespace rynctl
