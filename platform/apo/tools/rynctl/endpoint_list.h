// The machine's audio endpoints as the platform's endpoint enumerator reports them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace rynctl {

struct AudioEndpoint {
    std::wstring id;            // the endpoint identifier that enable, disable and status take
    std::wstring friendlyName;  // empty when the endpoint has none
    const wchar_t* dataFlow;    // "render", "capture" or "unknown"
    const wchar_t* state;       // "active", "disabled", "notpresent", "unplugged" or "unknown"
};

// Every endpoint of either data flow in any state (eAll, DEVICE_STATEMASK_ALL). On failure
// *pEndpoints is empty and the HRESULT is the enumerator's. A property that cannot be
// read leaves its field empty or "unknown" rather than failing the whole list.
HRESULT ListAudioEndpoints(std::vector<AudioEndpoint>* pEndpoints) noexcept;

}  // namespace rynctl
