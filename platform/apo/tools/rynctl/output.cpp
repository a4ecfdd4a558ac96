// What rynctl prints: text, or one JSON object, and the one shape of a failure.
#include "output.h"

#include <cwchar>

namespace rynctl {
namespace {

// One endpoint a line: data flow and state in fixed columns (with list --state the
// inbound noise-reduction state too), then the identifier (which the commands take), the
// name, and the roles it is the default endpoint for.
std::wstring EndpointLine(const AudioEndpoint& endpoint, const wchar_t* nrState = nullptr) {
    wchar_t columns[48];
    if (nrState) {
        swprintf(columns, 48, L"%-8ls %-11ls %-7ls ", endpoint.dataFlow, endpoint.state, nrState);
    } else {
        swprintf(columns, 48, L"%-8ls %-11ls ", endpoint.dataFlow, endpoint.state);
    }
    std::wstring line = columns + endpoint.id;
    if (!endpoint.friendlyName.empty()) line += L"  " + endpoint.friendlyName;
    for (size_t i = 0; i < endpoint.defaultFor.size(); ++i) {
        line += (i ? L", " : L"  [default: ") + std::wstring(RoleName(endpoint.defaultFor[i]));
    }
    if (!endpoint.defaultFor.empty()) line += L"]";
    return line;
}

// The JSON members of a state after "state" (without a leading comma): processingObject
// where known; for a failure its HRESULT, message and cause.
std::wstring StateDetailMembers(const InboundNRState& state) {
    std::wstring out;
    if (state.kind == StateKind::kFailed) {
        out += L", \"hresult\": \"" + HResultHex(state.hr) + L"\", \"message\": " + JsonString(state.message);
        if (!state.cause.empty()) out += L", \"cause\": " + JsonString(state.cause);
    }
    if (state.processingObject != ProcessingObject::kUnknown) {
        out += std::wstring(L", \"processingObject\": ") +
               (state.processingObject == ProcessingObject::kRegistered ? L"true" : L"false");
    }
    return out;
}

// A JSON array of endpoints; "default" only for an endpoint that is a default;
// "inboundNR" for an endpoint that `states` gives a state.
std::wstring EndpointArray(const std::vector<AudioEndpoint>& endpoints,
                           const std::vector<std::optional<InboundNRState>>* states = nullptr) {
    std::wstring out = L"[";
    for (size_t i = 0; i < endpoints.size(); ++i) {
        const AudioEndpoint& endpoint = endpoints[i];
        if (i) out += L", ";
        out += L"{\"id\": " + JsonString(endpoint.id) + L", \"name\": " + JsonString(endpoint.friendlyName) +
               L", \"flow\": \"" + endpoint.dataFlow + L"\", \"state\": \"" + endpoint.state + L"\"";
        for (size_t r = 0; r < endpoint.defaultFor.size(); ++r) {
            out += (r ? L", \"" : L", \"default\": [\"") + std::wstring(RoleName(endpoint.defaultFor[r])) +
                   L"\"";
        }
        if (!endpoint.defaultFor.empty()) out += L"]";
        if (states && i < states->size() && (*states)[i]) {
            const InboundNRState& state = *(*states)[i];
            out += std::wstring(L", \"inboundNR\": {\"state\": \"") + StateName(state.kind) + L"\"" +
                   StateDetailMembers(state) + L"}";
        }
        out += L"}";
    }
    return out + L"]";
}

// What list --state adds at the end of a capture endpoint's line.
std::wstring StateNote(const InboundNRState& state) {
    if (state.kind == StateKind::kFailed) {
        return L"  (" + HResultHex(state.hr) + L" " + state.message +
               (state.cause.empty() ? L"" : L": " + state.cause) + L")";
    }
    if (state.processingObject == ProcessingObject::kNone) return L"  (no audio processing object reads it)";
    return {};
}

}  // namespace

std::wstring JsonString(const std::wstring& text) {
    // The characters JSON escapes with two characters; other control characters take
    // the \u form.
    struct Escape {
        wchar_t c;
        const wchar_t* text;
    };
    static constexpr Escape kEscapes[] = {{L'"', L"\\\""}, {L'\\', L"\\\\"}, {L'\b', L"\\b"}, {L'\f', L"\\f"},
                                          {L'\n', L"\\n"}, {L'\r', L"\\r"},  {L'\t', L"\\t"}};
    std::wstring out = L"\"";
    for (const wchar_t c : text) {
        const Escape* escape = nullptr;
        for (const Escape& candidate : kEscapes) {
            if (candidate.c == c) escape = &candidate;
        }
        if (escape) {
            out += escape->text;
        } else if (c < 0x20) {
            wchar_t code[7];
            swprintf(code, 7, L"\\u%04X", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out + L"\"";
}

const wchar_t* StateName(StateKind kind) {
    switch (kind) {
        case StateKind::kOn:
            return L"on";
        case StateKind::kOff:
            return L"off";
        case StateKind::kUnset:
            return L"unset";
        default:
            return L"failed";
    }
}

std::wstring FormatState(Format format, const std::wstring& endpointId, const InboundNRState& state) {
    if (format == Format::kText) return std::wstring(StateName(state.kind)) + L"\n";
    return L"{\"endpoint\": " + JsonString(endpointId) + L", \"state\": \"" + StateName(state.kind) + L"\"" +
           StateDetailMembers(state) + L"}\n";
}

std::wstring FormatId(Format format, const std::wstring& endpointId) {
    if (format == Format::kText) return endpointId + L"\n";
    return L"{\"endpoint\": " + JsonString(endpointId) + L"}\n";
}

std::wstring FormatEndpoints(Format format, const std::vector<AudioEndpoint>& endpoints) {
    if (format == Format::kText) {
        if (endpoints.empty()) return L"no audio endpoints\n";
        std::wstring out;
        for (const AudioEndpoint& endpoint : endpoints) out += EndpointLine(endpoint) + L"\n";
        return out;
    }
    return L"{\"endpoints\": " + EndpointArray(endpoints) + L"}\n";
}

std::wstring FormatEndpointStates(Format format, const std::vector<AudioEndpoint>& endpoints,
                                  const std::vector<std::optional<InboundNRState>>& states) {
    if (format == Format::kJson) return L"{\"endpoints\": " + EndpointArray(endpoints, &states) + L"}\n";
    if (endpoints.empty()) return L"no audio endpoints\n";
    std::wstring out;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        const std::optional<InboundNRState>& state = i < states.size() ? states[i] : std::nullopt;
        out += EndpointLine(endpoints[i], state ? StateName(state->kind) : L"-") +
               (state ? StateNote(*state) : L"") + L"\n";
    }
    return out;
}

namespace {

// The lines of text that follow a failure's first line, one for each detail.
std::wstring DetailLines(const Failure& failure) {
    std::wstring out;
    if (!failure.cause.empty()) out += L"    cause: " + failure.cause + L"\n";
    if (!failure.nextStep.empty()) out += L"    next step: " + failure.nextStep + L"\n";
    for (const MessageBoxText& box : failure.messageBoxes)
        out += L"    message box \"" + box.caption + L"\": " + box.text + L"\n";
    for (const AudioEndpoint& candidate : failure.candidates)
        out += L"    " + EndpointLine(candidate) + L"\n";
    if (!failure.usage.empty()) out += failure.usage + L"\n";
    return out;
}

// The members of "details", each only where it applies; empty when none does.
std::wstring DetailMembers(const Failure& failure) {
    std::vector<std::wstring> members;
    if (!failure.cause.empty()) members.push_back(L"\"cause\": " + JsonString(failure.cause));
    if (!failure.nextStep.empty()) members.push_back(L"\"nextStep\": " + JsonString(failure.nextStep));
    if (!failure.messageBoxes.empty()) {
        std::wstring boxes = L"\"messageBoxes\": [";
        for (size_t i = 0; i < failure.messageBoxes.size(); ++i) {
            const MessageBoxText& box = failure.messageBoxes[i];
            boxes += (i ? L", " : L"") + std::wstring(L"{\"caption\": ") + JsonString(box.caption) +
                     L", \"text\": " + JsonString(box.text) + L"}";
        }
        members.push_back(boxes + L"]");
    }
    if (failure.policyConfig) {
        const PolicyConfigAnswer& answer = *failure.policyConfig;
        members.push_back(L"\"policyConfig\": {\"class\": \"" + std::wstring(kPolicyConfigClass) +
                          L"\", \"hresult\": \"" + HResultHex(answer.hr) + L"\", \"message\": " +
                          JsonString(answer.message) + L"}");
    }
    if (failure.expected && failure.actual) {
        members.push_back(L"\"expected\": \"" + std::wstring(failure.expected) + L"\", \"actual\": \"" +
                          failure.actual + L"\"");
    }
    if (!failure.candidates.empty())
        members.push_back(L"\"candidates\": " + EndpointArray(failure.candidates));
    if (!failure.usage.empty()) members.push_back(L"\"usage\": " + JsonString(failure.usage));
    std::wstring out;
    for (size_t i = 0; i < members.size(); ++i) out += (i ? L", " : L"") + members[i];
    return out;
}

}  // namespace

std::wstring FormatFailure(Format format, const Failure& failure) {
    if (format == Format::kText) {
        std::wstring out = L"rynctl: " + failure.context;
        if (failure.hasHResult) out += L": " + HResultHex(failure.hr);
        if (!failure.message.empty()) out += (failure.hasHResult ? L" " : L": ") + failure.message;
        return out + L"\n" + DetailLines(failure);
    }
    std::wstring out = L"{\"error\": {";
    if (failure.hasHResult) out += L"\"hresult\": \"" + HResultHex(failure.hr) + L"\", ";
    out += L"\"message\": " + JsonString(failure.message) + L", \"context\": " + JsonString(failure.context);
    const std::wstring details = DetailMembers(failure);
    if (!details.empty()) out += L", \"details\": {" + details + L"}";
    return out + L"}}\n";
}

std::wstring FormatUsageError(Format format, const std::wstring& error) {
    // As text the line reads "rynctl: <what is wrong>", the usage line below it.
    Failure failure;
    failure.context = format == Format::kText ? error : L"usage";
    failure.message = format == Format::kText ? L"" : error;
    failure.usage = kUsageText;
    return FormatFailure(format, failure);
}

std::wstring FormatHelp(Format format) {
    if (format == Format::kText) return std::wstring(kUsageText) + L"\n\n" + kHelpText;
    return L"{\"usage\": " + JsonString(kUsageText) + L", \"help\": " + JsonString(kHelpText) + L"}\n";
}

std::wstring FormatVersion(Format format, const wchar_t* version) {
    if (format == Format::kText) return L"rynctl " + std::wstring(version) + L"\n";
    return L"{\"program\": \"rynctl\", \"version\": " + JsonString(version) + L"}\n";
}

const wchar_t* OutOfMemoryText(Format format) noexcept {
    return format == Format::kText
               ? L"rynctl: cannot go on: 0x8007000E out of memory\n"
               : L"{\"error\": {\"hresult\": \"0x8007000E\", \"message\": \"out of memory\", "
                 L"\"context\": \"cannot go on\"}}\n";
}

void PrintFailure(Format format, const Failure& failure) {
    const std::wstring text = FormatFailure(format, failure);
    format == Format::kJson ? WriteOut(text) : WriteErr(text);
}

void PrintUsageError(Format format, const std::wstring& error) {
    const std::wstring text = FormatUsageError(format, error);
    format == Format::kJson ? WriteOut(text) : WriteErr(text);
}

}  // namespace rynctl
