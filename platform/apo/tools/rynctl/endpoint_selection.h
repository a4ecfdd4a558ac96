// How rynctl finds the endpoint that a command names: the identifier as given, the
// default capture endpoint of a role, or the one active capture endpoint whose friendly
// name contains a text. Inbound noise reduction is a capture effect, so render endpoints
// are never chosen, and enable and disable refuse a render endpoint's identifier.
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
    kNoMatch,    // no active capture endpoint's name matches; candidates: every one
    kAmbiguous,  // several do; candidates are those that match
    kRender,     // the identifier is a render endpoint's; candidates: the active capture ones
};

struct SelectionResult {
    SelectionOutcome outcome = SelectionOutcome::kFailed;
    std::wstring id;
    HRESULT hr = S_OK;
    std::wstring context;   // all but kSelected: what could not be done
    std::wstring message;   // kNoMatch, kAmbiguous and kRender: why, in the tool's own words
    std::wstring nextStep;  // what to do instead, where rynctl can say
    std::vector<AudioEndpoint> candidates;
};

// Finds the endpoint of enable, disable, status or id; default, --name and the render
// check ask the platform's endpoint enumerator, which needs COM on the calling thread.
// An identifier is taken as it is unless, for enable and disable, the enumerator lists it
// as a render endpoint (kRender); one that it does not list is passed on (an
// endpoint that only the policy-configuration object knows), and so is every identifier
// when the enumerator cannot list at all. Out of memory is thrown as std::bad_alloc.
SelectionResult SelectEndpoint(const Options& options);

// The one active capture endpoint among `endpoints` whose friendly name contains `part`,
// compared without regard to case; kNoMatch or kAmbiguous otherwise.
SelectionResult SelectByName(const std::vector<AudioEndpoint>& endpoints, const std::wstring& part);

// kRender when `endpoints` lists `id` (compared exactly, as the enumerator compares
// identifiers) as a render endpoint, else kSelected with `id`.
SelectionResult RefuseRenderEndpoint(const std::vector<AudioEndpoint>& endpoints, const std::wstring& id);

}  // namespace rynctl
