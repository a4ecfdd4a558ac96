#include "output.h"

#include <gtest/gtest.h>

namespace rynctl {
namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsTheRest) {
    struct Case {
        std::wstring text;
        std::wstring json;
    };
    const Case cases[] = {
        {L"", L"\"\""},
        {L"{0.0.1.00000000}.{8e6a}", L"\"{0.0.1.00000000}.{8e6a}\""},
        {L"a\"b\\c", L"\"a\\\"b\\\\c\""},
        {L"\b\f\n\r\t", L"\"\\b\\f\\n\\r\\t\""},
        {std::wstring(L"\x01\x1f", 2), L"\"\\u0001\\u001F\""},
        {std::wstring(L"nul\0in", 6), L"\"nul\\u0000in\""},
        {L"Mikrofon (Gr\u00e4t) \u2192", L"\"Mikrofon (Gr\u00e4t) \u2192\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(c.json, JsonString(c.text));
    }
}

TEST(FormatState, TextIsOnOrOffAndJsonNamesTheEndpoint) {
    EXPECT_EQ(L"on\n", FormatState(Format::kText, L"id", true));
    EXPECT_EQ(L"off\n", FormatState(Format::kText, L"id", false));
    EXPECT_EQ(L"{\"endpoint\": \"a\\\\b\", \"state\": \"on\"}\n", FormatState(Format::kJson, L"a\\b", true));
}

TEST(FormatEndpoints, OneLineEachOrAJsonArray) {
    const std::vector<AudioEndpoint> endpoints = {
        {L"{0.0.1.00000000}.{a}", L"Microphone \"USB\"", L"capture", L"active"},
        {L"{0.0.0.00000000}.{b}", L"", L"render", L"unplugged"},
    };
    EXPECT_EQ(
        L"capture  active      {0.0.1.00000000}.{a}  Microphone \"USB\"\n"
        L"render   unplugged   {0.0.0.00000000}.{b}\n",
        FormatEndpoints(Format::kText, endpoints));
    EXPECT_EQ(
        L"{\"endpoints\": [{\"id\": \"{0.0.1.00000000}.{a}\", \"name\": \"Microphone \\\"USB\\\"\", "
        L"\"flow\": \"capture\", \"state\": \"active\"}, {\"id\": \"{0.0.0.00000000}.{b}\", \"name\": \"\", "
        L"\"flow\": \"render\", \"state\": \"unplugged\"}]}\n",
        FormatEndpoints(Format::kJson, endpoints));
    EXPECT_EQ(L"no audio endpoints\n", FormatEndpoints(Format::kText, {}));
    EXPECT_EQ(L"{\"endpoints\": []}\n", FormatEndpoints(Format::kJson, {}));
}

TEST(FormatEndpoints, DefaultsAreMarkedWithTheirRoles) {
    const std::vector<AudioEndpoint> endpoints = {
        {L"{0.0.1.00000000}.{a}",
         L"In: default",
         L"capture",
         L"active",
         {Role::kConsole, Role::kMultimedia, Role::kCommunications}},
        {L"{0.0.1.00000000}.{b}", L"", L"capture", L"active", {Role::kCommunications}},
    };
    EXPECT_EQ(
        L"capture  active      {0.0.1.00000000}.{a}  In: default  [default: console, multimedia, "
        L"communications]\n"
        L"capture  active      {0.0.1.00000000}.{b}  [default: communications]\n",
        FormatEndpoints(Format::kText, endpoints));
    EXPECT_EQ(
        L"{\"endpoints\": [{\"id\": \"{0.0.1.00000000}.{a}\", \"name\": \"In: default\", \"flow\": "
        L"\"capture\", "
        L"\"state\": \"active\", \"default\": [\"console\", \"multimedia\", \"communications\"]}, "
        L"{\"id\": \"{0.0.1.00000000}.{b}\", \"name\": \"\", \"flow\": \"capture\", \"state\": \"active\", "
        L"\"default\": [\"communications\"]}]}\n",
        FormatEndpoints(Format::kJson, endpoints));
}

TEST(FormatId, TheIdentifierAloneOrNamedInJson) {
    EXPECT_EQ(L"{0.0.1.00000000}.{a}\n", FormatId(Format::kText, L"{0.0.1.00000000}.{a}"));
    EXPECT_EQ(L"{\"endpoint\": \"a\\\\b\"}\n", FormatId(Format::kJson, L"a\\b"));
}

TEST(FormatFailure, HResultAndTextOrTheToolsOwnWords) {
    Failure call;
    call.context = L"cannot read the state of endpoint \"x\"";
    call.hasHResult = true;
    call.hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    call.message = L"Element not found.";
    EXPECT_EQ(L"rynctl: cannot read the state of endpoint \"x\": 0x80070490 Element not found.\n",
              FormatFailure(Format::kText, call));
    EXPECT_EQ(
        L"{\"error\": {\"hresult\": \"0x80070490\", \"message\": \"Element not found.\", "
        L"\"context\": \"cannot read the state of endpoint \\\"x\\\"\"}}\n",
        FormatFailure(Format::kJson, call));

    Failure readBack;
    readBack.context = L"switching on endpoint \"x\" did not take effect";
    readBack.message = L"it reads back off";
    readBack.expected = L"on";
    readBack.actual = L"off";
    EXPECT_EQ(L"rynctl: switching on endpoint \"x\" did not take effect: it reads back off\n",
              FormatFailure(Format::kText, readBack));
    EXPECT_EQ(
        L"{\"error\": {\"message\": \"it reads back off\", \"context\": \"switching on endpoint \\\"x\\\" "
        L"did not take effect\", \"expected\": \"on\", \"actual\": \"off\"}}\n",
        FormatFailure(Format::kJson, readBack));
}

TEST(FormatFailure, CandidatesFollowTheFailure) {
    Failure ambiguous;
    ambiguous.context = L"cannot select an endpoint by the name \"m\"";
    ambiguous.message = L"the friendly names of 2 active endpoints contain it";
    ambiguous.candidates = {{L"{0.0.1.00000000}.{a}", L"Mic", L"capture", L"active"},
                            {L"{0.0.1.00000000}.{b}", L"Mic 2", L"capture", L"active", {Role::kConsole}}};
    EXPECT_EQ(
        L"rynctl: cannot select an endpoint by the name \"m\": the friendly names of 2 active endpoints "
        L"contain it\n"
        L"    capture  active      {0.0.1.00000000}.{a}  Mic\n"
        L"    capture  active      {0.0.1.00000000}.{b}  Mic 2  [default: console]\n",
        FormatFailure(Format::kText, ambiguous));
    EXPECT_EQ(
        L"{\"error\": {\"message\": \"the friendly names of 2 active endpoints contain it\", \"context\": "
        L"\"cannot select an endpoint by the name \\\"m\\\"\", \"candidates\": [{\"id\": "
        L"\"{0.0.1.00000000}.{a}\", "
        L"\"name\": \"Mic\", \"flow\": \"capture\", \"state\": \"active\"}, {\"id\": "
        L"\"{0.0.1.00000000}.{b}\", "
        L"\"name\": \"Mic 2\", \"flow\": \"capture\", \"state\": \"active\", \"default\": "
        L"[\"console\"]}]}}\n",
        FormatFailure(Format::kJson, ambiguous));
}

TEST(FormatUsageError, TextEndsWithTheUsageLine) {
    EXPECT_EQ(std::wstring(L"rynctl: no command given\n") + kUsageLine + L"\n",
              FormatUsageError(Format::kText, L"no command given"));
    const std::wstring json = FormatUsageError(Format::kJson, L"no command given");
    EXPECT_EQ(0u, json.find(L"{\"error\": {\"message\": \"no command given\", \"context\": \"usage\", "
                            L"\"usage\": \"usage: rynctl"));
}

}  // namespace
}  // namespace rynctl
