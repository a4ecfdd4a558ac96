// How rynctl finds the endpoint that a command names: the identifier as given, the
// default capture endpoint of a role, or the one active endpoint whose friendly name
// contains a text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "endpoint_list.h"

namespace rynctl {

enum class SelectionOutcome {
    kSelected,   // id names the endpoint
    kFailed,     // the platform's enumerator failed with hr; context says what was asked
    kNoMatch,    // no active endpoint's name matches; candidates are every active endpoint
    kAmbiguous,  // several do; candidates are those that match
};

struct SelectionResult {
    SelectionOutcome outcome = SelectionOutcome::kFailed;
    std::wstring id;
    HRESULT hr = S_OK;
    std::wstring context;  // kFailed, kNoMatch and kAmbiguous: what could not be done
    std::wstring message;  // kNoMatch and kAmbiguous: why, in the tool's own words
    std::vector<AudioEndpoint> candidates;
};

// Finds the endpoint of enable, disable, status or id. An identifier is taken as it is,
// without asking the platform (so that endpoints that only the store knows can be named);
// default and --name ask the platform's endpoint enumerator, which needs COM on the
// calling thread. Out of memory is thrown as std::bad_alloc.
SelectionResult SelectEndpoint(const Options& options);

// The one active endpoint among `endpoints` whose friendly name contains `part`,
// compared without regard to case; kNoMatch or kAmbiguous otherwise.
SelectionResult SelectByName(const std::vector<AudioEndpoint>& endpoints, const std::wstring& part);

}  // namespace rynctl
