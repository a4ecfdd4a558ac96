// The two ways rynctl reaches rynapi's noise-reduction object, behind one interface:
// early-bound through the IRynAPI virtual table, or late-bound by name through IDispatch.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace rynctl {

class InboundNRSwitch {
public:
    virtual ~InboundNRSwitch() = default;

    // Switches the endpoint's inbound noise reduction on or off. Returns the object's
    // HRESULT unchanged (late-bound: the HRESULT the method returned, taken out of the
    // exception information when Invoke reports DISP_E_EXCEPTION).
    virtual HRESULT Enable(const std::wstring& endpointId, bool on) noexcept = 0;

    // Reads the state. *pOn is false on every result but S_OK. A success code other than
    // S_OK (S_FALSE from the store) is passed on too: it carries no state.
    virtual HRESULT IsEnabled(const std::wstring& endpointId, bool* pOn) noexcept = 0;
};

// Create an instance of CLSID_RynAPI in the calling thread's apartment. On failure
// *pSwitch is empty and the HRESULT is CoCreateInstance's (or GetIDsOfNames' for the
// late-bound form, which resolves both names up front).
HRESULT CreateEarlyBoundSwitch(std::unique_ptr<InboundNRSwitch>* pSwitch) noexcept;
HRESULT CreateLateBoundSwitch(std::unique_ptr<InboundNRSwitch>* pSwitch) noexcept;

}  // namespace rynctl
