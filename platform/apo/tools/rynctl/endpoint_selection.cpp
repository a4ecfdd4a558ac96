// The endpoint that a command names: by identifier, `default` or `--name`.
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

bool IsActiveCapture(const AudioEndpoint& endpoint) noexcept {
    return std::wcscmp(endpoint.dataFlow, kCaptureFlow) == 0 &&
           std::wcscmp(endpoint.state, kActiveState) == 0;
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
        if (!IsActiveCapture(endpoint)) continue;
        active.push_back(endpoint);
        if (NameContains(endpoint.friendlyName, part)) matches.push_back(endpoint);
    }
    if (matches.size() == 1) return Selected(matches.front().id);

    SelectionResult result;
    result.context = L"cannot select a capture endpoint by the name \"" + part + L"\"";
    if (matches.empty()) {
        result.outcome = SelectionOutcome::kNoMatch;
        result.message = active.empty() ? L"there is no active capture endpoint"
                                        : L"no active capture endpoint's friendly name contains it";
        result.nextStep = active.empty() ? L"rynctl list shows every endpoint and its state"
                                         : L"give a part of one of the names below";
        result.candidates = std::move(active);
    } else {
        result.outcome = SelectionOutcome::kAmbiguous;
        result.message = L"the friendly names of " + std::to_wstring(matches.size()) +
                         L" active capture endpoints contain it";
        result.nextStep = L"give more of the name, or the identifier of one of those below";
        result.candidates = std::move(matches);
    }
    return result;
}

SelectionResult RefuseRenderEndpoint(const std::vector<AudioEndpoint>& endpoints, const std::wstring& id) {
    const AudioEndpoint* render = nullptr;
    for (const AudioEndpoint& endpoint : endpoints) {
        if (endpoint.id == id && std::wcscmp(endpoint.dataFlow, kRenderFlow) == 0) render = &endpoint;
    }
    if (!render) return Selected(id);

    SelectionResult result;
    result.outcome = SelectionOutcome::kRender;
    result.context = L"endpoint \"" + id + L"\"" +
                     (render->friendlyName.empty() ? L"" : L" (\"" + render->friendlyName + L"\")") +
                     L" is a render endpoint";
    result.message = L"inbound noise reduction is a capture effect";
    for (const AudioEndpoint& endpoint : endpoints) {
        if (IsActiveCapture(endpoint)) result.candidates.push_back(endpoint);
    }
    result.nextStep = result.candidates.empty()
                          ? L"give a capture endpoint: rynctl list shows every endpoint and its state"
                          : L"give a capture endpoint: default, or one of those below";
    return result;
}

SelectionResult SelectEndpoint(const Options& options) {
    switch (options.selection) {
        case Selection::kDefault: {
            std::wstring id;
            const HRESULT hr = DefaultCaptureEndpointId(options.role, &id);
            if (FAILED(hr)) {
                SelectionResult result =
                    Failed(std::wstring(L"cannot find the default capture endpoint of the ") +
                               RoleName(options.role) + L" role",
                           hr);
                if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) {
                    result.nextStep = L"this machine has none for that role: rynctl list shows its endpoints";
                }
                return result;
            }
            return Selected(std::move(id));
        }
        case Selection::kName: {
            std::vector<AudioEndpoint> endpoints;
            const HRESULT hr = ListAudioEndpoints(&endpoints);
            if (FAILED(hr)) return Failed(L"cannot list the audio endpoints", hr);
            return SelectByName(endpoints, options.name);
        }
        default: {
            // status and clear take a render endpoint, so that a value that the library
            // wrote there (it switches any endpoint it is given) can be read and removed.
            if (options.command == Command::kId || options.command == Command::kStatus ||
                options.command == Command::kClear) {
                return Selected(options.endpointId);
            }
            std::vector<AudioEndpoint> endpoints;
            // Ignored: without the enumerator's list nothing is known to be a render
            // endpoint, and the identifier goes to rynapi as it is.
            if (FAILED(ListAudioEndpoints(&endpoints))) return Selected(options.endpointId);
            return RefuseRenderEndpoint(endpoints, options.endpointId);
        }
    }
}

}  // namespace rynctl
