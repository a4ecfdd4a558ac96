// Checks that a failure printed as JSON has rynctl's one shape.
#include "error_shape.h"

#include <windows.h>

#include <cctype>
#include <functional>
#include <map>

#include "support/json_value.h"

namespace rynapi::test {
namespace {

using Kind = JsonValue::Kind;
using Check = std::function<std::string(const JsonValue&)>;  // empty: fine; else what is wrong

bool IsHex(const std::string& text) {
    if (text.size() != 10 || text.compare(0, 2, "0x") != 0) return false;
    for (size_t i = 2; i < text.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            std::islower(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool OneOf(const std::string& text, std::initializer_list<const char*> allowed) {
    for (const char* candidate : allowed) {
        if (text == candidate) return true;
    }
    return false;
}

Check String() {
    return [](const JsonValue& v) { return v.Is(Kind::kString) ? "" : std::string("not a string"); };
}

Check HResult() {
    return [](const JsonValue& v) {
        return v.Is(Kind::kString) && IsHex(v.text) ? "" : std::string("not an HRESULT \"0x%08X\"");
    };
}

Check OnOff() {
    return [](const JsonValue& v) {
        return v.Is(Kind::kString) && OneOf(v.text, {"on", "off"}) ? ""
                                                                   : std::string("not \"on\" or \"off\"");
    };
}

Check ArrayOf(Check item) {
    return [item](const JsonValue& v) -> std::string {
        if (!v.Is(Kind::kArray)) return "not an array";
        if (v.items.empty()) return "an empty array";
        for (size_t i = 0; i < v.items.size(); ++i) {
            const std::string wrong = item(v.items[i]);
            if (!wrong.empty()) return "item " + std::to_string(i) + ": " + wrong;
        }
        return "";
    };
}

// An object whose members are among `shape`, those in `required` present.
Check ObjectOf(std::map<std::string, Check> shape, std::initializer_list<const char*> required) {
    std::vector<std::string> names(required.begin(), required.end());
    return [shape, names](const JsonValue& v) -> std::string {
        if (!v.Is(Kind::kObject)) return "not an object";
        for (const std::string& name : names) {
            if (!v.Member(name)) return "no member \"" + name + "\"";
        }
        for (const auto& [name, member] : v.members) {
            const auto check = shape.find(name);
            if (check == shape.end()) return "a member \"" + name + "\" that the shape does not have";
            const std::string wrong = check->second(member);
            if (!wrong.empty()) return "\"" + name + "\": " + wrong;
        }
        return "";
    };
}

Check Endpoint() {
    const Check role = [](const JsonValue& v) {
        return v.Is(Kind::kString) && OneOf(v.text, {"console", "multimedia", "communications"})
                   ? ""
                   : std::string("not a role");
    };
    const Check flow = [](const JsonValue& v) {
        return v.Is(Kind::kString) && OneOf(v.text, {"render", "capture", "unknown"})
                   ? ""
                   : std::string("not a flow");
    };
    const Check state = [](const JsonValue& v) {
        return v.Is(Kind::kString) &&
                       OneOf(v.text, {"active", "disabled", "notpresent", "unplugged", "unknown"})
                   ? ""
                   : std::string("not a state");
    };
    return ObjectOf(
        {{"id", String()}, {"name", String()}, {"flow", flow}, {"state", state}, {"default", ArrayOf(role)}},
        {"id", "name", "flow", "state"});
}

Check Details() {
    const Check shape = ObjectOf(
        {
            {"cause", String()},
            {"nextStep", String()},
            {"messageBoxes",
             ArrayOf(ObjectOf({{"caption", String()}, {"text", String()}}, {"caption", "text"}))},
            {"policyConfig", ObjectOf({{"class", String()}, {"hresult", HResult()}, {"message", String()}},
                                      {"class", "hresult", "message"})},
            {"expected", OnOff()},
            {"actual", OnOff()},
            {"candidates", ArrayOf(Endpoint())},
            {"usage", String()},
        },
        {});
    return [shape](const JsonValue& v) -> std::string {
        const std::string wrong = shape(v);
        if (!wrong.empty()) return wrong;
        if (v.members.empty()) return "no details (the member is left out then)";
        if ((v.Member("expected") == nullptr) != (v.Member("actual") == nullptr))
            return "expected without actual";
        return "";
    };
}

}  // namespace

testing::AssertionResult IsErrorObject(const std::string& out) {
    if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1)
        return testing::AssertionFailure() << "not one line ending in a line feed: " << out;
    JsonValue value;
    std::string error;
    if (!ParseJson(out, &value, &error))
        return testing::AssertionFailure() << "not JSON (" << error << "): " << out;
    static const Check kShape = ObjectOf(
        {{"error",
          ObjectOf(
              {{"hresult", HResult()}, {"message", String()}, {"context", String()}, {"details", Details()}},
              {"message", "context"})}},
        {"error"});
    const std::string wrong = kShape(value);
    if (!wrong.empty()) return testing::AssertionFailure() << wrong << ": " << out;
    return testing::AssertionSuccess();
}

testing::AssertionResult IsErrorObject(const std::wstring& out) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, out.data(), static_cast<int>(out.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, out.data(), static_cast<int>(out.size()), bytes.data(), size, nullptr,
                        nullptr);
    return IsErrorObject(bytes);
}

}  // namespace rynapi::test
