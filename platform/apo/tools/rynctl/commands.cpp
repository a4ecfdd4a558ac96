// What each rynctl command does.
#include "commands.h"

#include <objbase.h>

#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "console/error_text.h"
#include "effects_store.h"
#include "endpoint_list.h"
#include "endpoint_selection.h"
#include "failure_causes.h"
#include "inbound_nr_switch.h"
#include "message_box_capture.h"
#include "output.h"

namespace rynctl {
namespace {

using rynapi::console::HResultText;

// Keeps the calling thread in a single-threaded apartment for the life of the command.
class Apartment {
public:
    Apartment() noexcept : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    HRESULT result() const noexcept { return m_hr; }

private:
    HRESULT m_hr;
};

const wchar_t* OnOff(bool on) { return on ? L"on" : L"off"; }

std::wstring Quoted(const std::wstring& endpointId) { return L"endpoint \"" + endpointId + L"\""; }

Failure CallFailure(std::wstring context, HRESULT hr) {
    Failure failure;
    failure.context = std::move(context);
    failure.hasHResult = true;
    failure.hr = hr;
    // A success code other than S_OK carries no state; the platform's text for its number
    // would describe an unrelated Win32 error.
    failure.message = FAILED(hr) ? HResultText(hr) : L"the endpoint's property store gave no state";
    return failure;
}

// Where a command's failed HRESULT ends: printed with its text, and exit code 1.
int Fail(const Options& options, std::wstring context, HRESULT hr, std::wstring nextStep = {}) {
    Failure failure = CallFailure(std::move(context), hr);
    failure.nextStep = std::move(nextStep);
    PrintFailure(options.format, failure);
    return kExitFailure;
}

// A failure of one of the object's two methods, with what rynctl can find out about it:
// the boxes that rynapi opened during the command, for E_UNEXPECTED whether the
// platform's endpoint policy-configuration object can be created, for E_FAIL from a read
// what the endpoint's stored value is, and what to do next.
int FailCall(const Options& options, std::wstring context, HRESULT hr, const std::wstring& endpointId,
             bool reading, const MessageBoxCapture& boxes) {
    // rynapi answers E_UNEXPECTED for the whole life of an instance that could not create
    // the platform's endpoint policy-configuration object.
    if (hr == E_UNEXPECTED) context += L" (rynapi has no endpoint policy-configuration object)";
    Failure failure = CallFailure(std::move(context), hr);
    failure.messageBoxes = boxes.boxes();
    Diagnosis diagnosis;
    if (hr == E_UNEXPECTED) {
        failure.policyConfig = CreatePolicyConfig();
        diagnosis = UnexpectedCause(*failure.policyConfig);
    } else if (hr == E_FAIL && reading) {
        // rynapi answers a read with E_FAIL after its message box about a stored value of
        // the wrong form.
        diagnosis = ReadFailureCause(endpointId, !failure.messageBoxes.empty());
    } else if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) {
        diagnosis = UnknownEndpointCause();
    }
    failure.cause = std::move(diagnosis.cause);
    failure.nextStep = std::move(diagnosis.nextStep);
    PrintFailure(options.format, failure);
    return kExitFailure;
}

int FailReadBack(const Options& options, const std::wstring& endpointId, bool wanted, StateKind actual) {
    Failure failure;
    failure.context =
        std::wstring(L"switching ") + OnOff(wanted) + L" " + Quoted(endpointId) + L" did not take effect";
    failure.message = std::wstring(L"it reads back ") + StateName(actual);
    failure.expected = OnOff(wanted);
    failure.actual = StateName(actual);
    PrintFailure(options.format, failure);
    return kExitFailure;
}

// Whether the endpoint's setting is unset, asked of the store before rynapi reads it:
// rynapi shows its message box for an empty value and fails, where an inventory wants a
// state. When the store cannot say, rynapi's read decides and reports.
bool StoredValueIsUnset(const std::wstring& endpointId) {
    bool unset = false;
    return SUCCEEDED(IsInboundNRUnset(endpointId, &unset)) && unset;
}

// The reason of a read that failed, for list --state: what FailCall would find out.
std::wstring ReadFailureReason(HRESULT hr, const std::wstring& endpointId, bool boxSeen) {
    if (hr == E_UNEXPECTED) return UnexpectedCause(CreatePolicyConfig()).cause;
    if (hr == E_FAIL) return ReadFailureCause(endpointId, boxSeen).cause;
    return {};
}

// The endpoint that the command line names, in *pEndpointId; or, when it names none, the
// exit code of the failure that was printed: 1 for a failure of the platform, 2 for a
// name that matches no active capture endpoint or several, or a render endpoint (with
// the candidates).
bool Select(const Options& options, std::wstring* pEndpointId, int* pExitCode) {
    SelectionResult selection = SelectEndpoint(options);
    switch (selection.outcome) {
        case SelectionOutcome::kSelected:
            *pEndpointId = std::move(selection.id);
            return true;
        case SelectionOutcome::kFailed:
            *pExitCode =
                Fail(options, std::move(selection.context), selection.hr, std::move(selection.nextStep));
            return false;
        default: {
            Failure failure;
            failure.context = std::move(selection.context);
            failure.message = std::move(selection.message);
            failure.nextStep = std::move(selection.nextStep);
            failure.candidates = std::move(selection.candidates);
            PrintFailure(options.format, failure);
            *pExitCode = kExitUsage;
            return false;
        }
    }
}

int RunIdCommand(const Options& options) {
    std::wstring endpointId;
    int exitCode = kExitFailure;
    if (!Select(options, &endpointId, &exitCode)) return exitCode;
    WriteOut(FormatId(options.format, endpointId));
    return kExitSuccess;
}

// Creates the RynAPI object of the binding asked for; on failure prints why and returns
// false.
bool CreateSwitch(const Options& options, std::unique_ptr<InboundNRSwitch>* pSwitch) {
    const HRESULT created =
        options.binding == Binding::kLate ? CreateLateBoundSwitch(pSwitch) : CreateEarlyBoundSwitch(pSwitch);
    if (SUCCEEDED(created)) return true;
    Failure failure = CallFailure(L"cannot create the RynAPI object", created);
    Diagnosis diagnosis = CreationCause(created);
    failure.cause = std::move(diagnosis.cause);
    failure.nextStep = std::move(diagnosis.nextStep);
    PrintFailure(options.format, failure);
    return false;
}

int RunSwitchCommand(const Options& options) {
    std::wstring endpointId;
    int exitCode = kExitFailure;
    if (!Select(options, &endpointId, &exitCode)) return exitCode;

    std::unique_ptr<InboundNRSwitch> nrSwitch;
    if (!CreateSwitch(options, &nrSwitch)) return kExitFailure;

    // rynapi shows a modal box for a stored value of the wrong form and waits until it is
    // dismissed; unless the user is there to do that, rynctl closes it and reports it.
    const MessageBoxCapture boxes(options.interactive ? BoxHandling::kLeave : BoxHandling::kClose);

    const bool switching = options.command != Command::kStatus;
    const bool wanted = options.command == Command::kEnable;
    if (switching) {
        const HRESULT hr = nrSwitch->Enable(endpointId, wanted);
        // Any success goes on to the read-back, which decides.
        if (FAILED(hr)) {
            return FailCall(options,
                            std::wstring(L"cannot switch ") + OnOff(wanted) + L" " + Quoted(endpointId), hr,
                            endpointId, false, boxes);
        }
    }
    InboundNRState state;
    if (StoredValueIsUnset(endpointId)) {
        // A store that accepts a write and keeps nothing must not look like success.
        if (switching) return FailReadBack(options, endpointId, wanted, StateKind::kUnset);
        WriteOut(FormatState(options.format, endpointId, state));
        return kExitUnset;
    }
    bool on = false;
    const HRESULT hr = nrSwitch->IsEnabled(endpointId, &on);
    if (hr != S_OK) {
        return FailCall(options,
                        (switching ? L"cannot read back the state of " : L"cannot read the state of ") +
                            Quoted(endpointId),
                        hr, endpointId, true, boxes);
    }
    state.kind = on ? StateKind::kOn : StateKind::kOff;
    if (switching && on != wanted) return FailReadBack(options, endpointId, wanted, state.kind);
    state.processingObject = FindProcessingObject(endpointId);
    WriteOut(FormatState(options.format, endpointId, state));
    return kExitSuccess;
}

// Removes the endpoint's setting through the store itself (rynapi has no way to), so
// that a value written anywhere, a render endpoint's included, can be taken back.
int RunClearCommand(const Options& options) {
    std::wstring endpointId;
    int exitCode = kExitFailure;
    if (!Select(options, &endpointId, &exitCode)) return exitCode;
    const HRESULT hr = ClearInboundNR(endpointId);
    if (FAILED(hr)) {
        std::wstring nextStep;
        if (hr == REGDB_E_CLASSNOTREG) nextStep = UnexpectedCause(CreatePolicyConfig()).nextStep;
        if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) nextStep = UnknownEndpointCause().nextStep;
        return Fail(options, L"cannot clear the setting of " + Quoted(endpointId), hr, std::move(nextStep));
    }
    if (!StoredValueIsUnset(endpointId)) {
        Failure failure;
        failure.context = L"clearing the setting of " + Quoted(endpointId) + L" did not take effect";
        failure.message = L"the endpoint's store still holds a value";
        PrintFailure(options.format, failure);
        return kExitFailure;
    }
    WriteOut(FormatState(options.format, endpointId, InboundNRState{}));
    return kExitSuccess;
}

// The state of each capture endpoint, read through one RynAPI object as status reads it,
// with rynapi's message boxes closed; a failure is that endpoint's state, not the list's.
std::vector<std::optional<InboundNRState>> ReadStates(InboundNRSwitch* nrSwitch,
                                                      const std::vector<AudioEndpoint>& endpoints) {
    std::vector<std::optional<InboundNRState>> states(endpoints.size());
    for (size_t i = 0; i < endpoints.size(); ++i) {
        const AudioEndpoint& endpoint = endpoints[i];
        if (std::wcscmp(endpoint.dataFlow, kCaptureFlow) != 0) continue;
        InboundNRState& state = states[i].emplace();
        state.processingObject = FindProcessingObject(endpoint.id);
        if (StoredValueIsUnset(endpoint.id)) continue;
        const MessageBoxCapture boxes(BoxHandling::kClose);
        bool on = false;
        const HRESULT hr = nrSwitch->IsEnabled(endpoint.id, &on);
        if (hr == S_OK) {
            state.kind = on ? StateKind::kOn : StateKind::kOff;
            continue;
        }
        Failure failure = CallFailure({}, hr);
        state.kind = StateKind::kFailed;
        state.hr = hr;
        state.message = std::move(failure.message);
        state.cause = ReadFailureReason(hr, endpoint.id, !boxes.boxes().empty());
    }
    return states;
}

int RunListCommand(const Options& options) {
    std::vector<AudioEndpoint> endpoints;
    const HRESULT hr = ListAudioEndpoints(&endpoints);
    if (FAILED(hr)) return Fail(options, L"cannot list the audio endpoints", hr);
    if (!options.withState) {
        WriteOut(FormatEndpoints(options.format, endpoints));
        return kExitSuccess;
    }
    std::unique_ptr<InboundNRSwitch> nrSwitch;
    if (!CreateSwitch(options, &nrSwitch)) return kExitFailure;
    WriteOut(FormatEndpointStates(options.format, endpoints, ReadStates(nrSwitch.get(), endpoints)));
    return kExitSuccess;
}

}  // namespace

int RunCommand(const Options& options) noexcept try {
    // RynAPI is apartment-threaded: its instances live in the single-threaded apartment
    // of the thread that creates them, here the only thread.
    Apartment apartment;
    if (FAILED(apartment.result())) {
        return Fail(options, L"cannot enter a single-threaded apartment", apartment.result());
    }
    switch (options.command) {
        case Command::kEnable:
        case Command::kDisable:
        case Command::kStatus:
            return RunSwitchCommand(options);
        case Command::kClear:
            return RunClearCommand(options);
        case Command::kId:
            return RunIdCommand(options);
        case Command::kList:
            return RunListCommand(options);
        default:
            return kExitUsage;
    }
} catch (const std::bad_alloc&) {
    const wchar_t* text = OutOfMemoryText(options.format);
    options.format == Format::kJson ? WriteOut(text) : WriteErr(text);
    return kExitFailure;
}

}  // namespace rynctl
