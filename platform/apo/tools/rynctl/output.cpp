#include "output.h"

#include <cwchar>

namespace rynctl {
namespace {

const wchar_t* OnOff(bool on) { return on ? L"on" : L"off"; }

// One endpoint a line: data flow and state in fixed columns, then the identifier (which
// the commands take), the name, and the roles it is the default endpoint for.
std::wstring EndpointLine(const AudioEndpoint& endpoint) {
    wchar_t columns[32];
    swprintf(columns, 32, L"%-8ls %-11ls ", endpoint.dataFlow, endpoint.state);
    std::wstring line = columns + endpoint.id;
    if (!endpoint.friendlyName.empty()) line += L"  " + endpoint.friendlyName;
    for (size_t i = 0; i < endpoint.defaultFor.size(); ++i) {
        line += (i ? L", " : L"  [default: ") + std::wstring(RoleName(endpoint.defaultFor[i]));
    }
    if (!endpoint.defaultFor.empty()) line += L"]";
    return line;
}

// A JSON array of endpoints; "default" only for an endpoint that is a default.
std::wstring EndpointArray(const std::vector<AudioEndpoint>& endpoints) {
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
        out += L"}";
    }
    return out + L"]";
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

std::wstring FormatState(Format format, const std::wstring& endpointId, bool on) {
    if (format == Format::kText) return std::wstring(OnOff(on)) + L"\n";
    return L"{\"endpoint\": " + JsonString(endpointId) + L", \"state\": \"" + OnOff(on) + L"\"}\n";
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

std::wstring FormatFailure(Format format, const Failure& failure) {
    if (format == Format::kText) {
        std::wstring out = L"rynctl: " + failure.context;
        if (failure.hasHResult) out += L": " + HResultHex(failure.hr);
        if (!failure.message.empty()) out += (failure.hasHResult ? L" " : L": ") + failure.message;
        out += L"\n";
        for (const AudioEndpoint& candidate : failure.candidates)
            out += L"    " + EndpointLine(candidate) + L"\n";
        return out;
    }
    std::wstring out = L"{\"error\": {";
    if (failure.hasHResult) out += L"\"hresult\": \"" + HResultHex(failure.hr) + L"\", ";
    out += L"\"message\": " + JsonString(failure.message) + L", \"context\": " + JsonString(failure.context);
    if (failure.expected && failure.actual) {
        out += L", \"expected\": \"" + std::wstring(failure.expected) + L"\", \"actual\": \"" +
               failure.actual + L"\"";
    }
    if (!failure.candidates.empty()) out += L", \"candidates\": " + EndpointArray(failure.candidates);
    return out + L"}}\n";
}

std::wstring FormatUsageError(Format format, const std::wstring& error) {
    if (format == Format::kText) return L"rynctl: " + error + L"\n" + kUsageLine + L"\n";
    return L"{\"error\": {\"message\": " + JsonString(error) + L", \"context\": \"usage\", \"usage\": " +
           JsonString(kUsageLine) + L"}}\n";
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
