#include "output.h"

#include <cwchar>

namespace rynctl {
namespace {

const wchar_t* OnOff(bool on) { return on ? L"on" : L"off"; }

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

std::wstring FormatEndpoints(Format format, const std::vector<AudioEndpoint>& endpoints) {
    std::wstring out;
    if (format == Format::kText) {
        if (endpoints.empty()) return L"no audio endpoints\n";
        // One endpoint a line: data flow and state in fixed columns, then the identifier
        // (which enable, disable and status take) and the name.
        for (const AudioEndpoint& endpoint : endpoints) {
            wchar_t columns[32];
            swprintf(columns, 32, L"%-8ls %-11ls ", endpoint.dataFlow, endpoint.state);
            out += columns + endpoint.id;
            if (!endpoint.friendlyName.empty()) out += L"  " + endpoint.friendlyName;
            out += L"\n";
        }
        return out;
    }
    out = L"{\"endpoints\": [";
    for (size_t i = 0; i < endpoints.size(); ++i) {
        const AudioEndpoint& endpoint = endpoints[i];
        if (i) out += L", ";
        out += L"{\"id\": " + JsonString(endpoint.id) + L", \"name\": " + JsonString(endpoint.friendlyName) +
               L", \"flow\": \"" + endpoint.dataFlow + L"\", \"state\": \"" + endpoint.state + L"\"}";
    }
    return out + L"]}\n";
}

std::wstring FormatFailure(Format format, const Failure& failure) {
    if (format == Format::kText) {
        std::wstring out = L"rynctl: " + failure.context;
        if (failure.hasHResult) out += L": " + HResultHex(failure.hr);
        if (!failure.message.empty()) out += (failure.hasHResult ? L" " : L": ") + failure.message;
        return out + L"\n";
    }
    std::wstring out = L"{\"error\": {";
    if (failure.hasHResult) out += L"\"hresult\": \"" + HResultHex(failure.hr) + L"\", ";
    out += L"\"message\": " + JsonString(failure.message) + L", \"context\": " + JsonString(failure.context);
    if (failure.expected && failure.actual) {
        out += L", \"expected\": \"" + std::wstring(failure.expected) + L"\", \"actual\": \"" +
               failure.actual + L"\"";
    }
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
