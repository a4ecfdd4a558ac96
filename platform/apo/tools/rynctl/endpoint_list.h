// The machine's audio endpoints as the platform's endpoint enumerator reports them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace rynctl {

struct AudioEndpoint {
    std::wstring id;            // the endpoint identifier that enable, disable and status take
    std::wstring friendlyName;  // empty when the endpoint has none
    const wchar_t* dataFlow;    // "render", "capture" or "unknown"
    const wchar_t* state;       // "active", "disabled", "notpresent", "unplugged" or "unknown"
    // The roles for which it is the default endpoint of its data flow, in the order
    // console, multimedia, communications (RoleName); empty for most endpoints.
    std::vector<Role> defaultFor = {};
};

inline constexpr wchar_t kActiveState[] = L"active";
inline constexpr wchar_t kCaptureFlow[] = L"capture";
inline constexpr wchar_t kRenderFlow[] = L"render";

// Every endpoint of either data flow in any state (eAll, DEVICE_STATEMASK_ALL), with the
// default endpoint of each data flow and role marked, in the order of SortEndpoints. On
// failure *pEndpoints is empty and the HRESULT is the enumerator's. A property that cannot
// be read leaves its field empty or "unknown", and a default that cannot be read leaves no
// mark, rather than failing the whole list.
HRESULT ListAudioEndpoints(std::vector<AudioEndpoint>* pEndpoints) noexcept;

// The one order in which rynctl shows endpoints, whatever order the enumerator gives them
// in: capture before render before unknown; within a data flow active, disabled,
// notpresent, unplugged, unknown; then by friendly name without regard to case, then by
// identifier.
void SortEndpoints(std::vector<AudioEndpoint>* pEndpoints);

// The identifier of the default capture endpoint of a role: S_OK; on failure *pId is
// empty and the HRESULT is the enumerator's (HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when
// the role has no default capture endpoint).
HRESULT DefaultCaptureEndpointId(Role role, std::wstring* pId) noexcept;

}  // namespace rynctl
