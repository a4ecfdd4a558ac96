#include "endpoint_selection.h"

#include <cwchar>

namespace rynctl {
namespace {

bool NameContains(const std::wstring& name, const std::wstring& part) {
    return FindStringOrdinal(FIND_FROMSTART, name.c_str(), static_cast<int>(name.size()), part.c_str(),
                             static_cast<int>(part.size()), TRUE) >= 0;
}

SelectionResult Failed(std::wstring context, HRESULT hr) {
    SelectionResult result;
    result.outcome = SelectionOutcome::kFailed;
    result.context = std::move(context);
    result.hr = hr;
    return result;
}

SelectionResult Selected(std::wstring id) {
    SelectionResult result;
    result.outcome = SelectionOutcome::kSelected;
    result.id = std::move(id);
    return result;
}

}  // namespace

SelectionResult SelectByName(const std::vector<AudioEndpoint>& endpoints, const std::wstring& part) {
    std::vector<AudioEndpoint> active;
    std::vector<AudioEndpoint> matches;
    for (const AudioEndpoint& endpoint : endpoints) {
        if (std::wcscmp(endpoint.state, kActiveState) != 0) continue;
        active.push_back(endpoint);
        if (NameContains(endpoint.friendlyName, part)) matches.push_back(endpoint);
    }
    if (matches.size() == 1) return Selected(matches.front().id);

    SelectionResult result;
    result.context = L"cannot select an endpoint by the name \"" + part + L"\"";
    if (matches.empty()) {
        result.outcome = SelectionOutcome::kNoMatch;
        result.message = active.empty() ? L"there is no active endpoint"
                                        : L"no active endpoint's friendly name contains it";
        result.candidates = std::move(active);
    } else {
        result.outcome = SelectionOutcome::kAmbiguous;
        result.message = L"the friendly names of " + std::to_wstring(matches.size()) +
                         L" active endpoints contain it; give more of the name, or the identifier";
        result.candidates = std::move(matches);
    }
    return result;
}

SelectionResult SelectEndpoint(const Options& options) {
    switch (options.selection) {
        case Selection::kDefault: {
            std::wstring id;
            const HRESULT hr = DefaultCaptureEndpointId(options.role, &id);
            if (FAILED(hr)) {
                return Failed(std::wstring(L"cannot find the default capture endpoint of the ") +
                                  RoleName(options.role) + L" role",
                              hr);
            }
            return Selected(std::move(id));
        }
        case Selection::kName: {
            std::vector<AudioEndpoint> endpoints;
            const HRESULT hr = ListAudioEndpoints(&endpoints);
            if (FAILED(hr)) return Failed(L"cannot list the audio endpoints", hr);
            return SelectByName(endpoints, options.name);
        }
        default:
            return Selected(options.endpointId);
    }
}

}  // namespace rynctl
