// What rynctl prints, as text and as JSON, for states, endpoints and failures.
#include "output.h"

#include <gtest/gtest.h>

#include "error_shape.h"
#include "support/json_value.h"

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

TEST(FormatState, TextIsTheStateAndJsonNamesTheEndpointAndItsProcessingObject) {
    struct Case {
        StateKind kind;
        ProcessingObject processingObject;
        std::wstring text;
        std::wstring json;
    };
    const Case cases[] = {
        {StateKind::kOn, ProcessingObject::kUnknown, L"on\n",
         L"{\"endpoint\": \"a\\\\b\", \"state\": \"on\"}\n"},
        {StateKind::kOff, ProcessingObject::kRegistered, L"off\n",
         L"{\"endpoint\": \"a\\\\b\", \"state\": \"off\", \"processingObject\": true}\n"},
        {StateKind::kOn, ProcessingObject::kNone, L"on\n",
         L"{\"endpoint\": \"a\\\\b\", \"state\": \"on\", \"processingObject\": false}\n"},
        {StateKind::kUnset, ProcessingObject::kUnknown, L"unset\n",
         L"{\"endpoint\": \"a\\\\b\", \"state\": \"unset\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        InboundNRState state;
        state.kind = c.kind;
        state.processingObject = c.processingObject;
        EXPECT_EQ(c.text, FormatState(Format::kText, L"a\\b", state));
        EXPECT_EQ(c.json, FormatState(Format::kJson, L"a\\b", state));
    }
}

TEST(FormatEndpointStates, AStateForEachCaptureEndpointWithItsNote) {
    const std::vector<AudioEndpoint> endpoints = {
        {L"{0.0.1.00000000}.{a}", L"In", L"capture", L"active", {Role::kConsole}},
        {L"{0.0.1.00000000}.{b}", L"", L"capture", L"active"},
        {L"{0.0.1.00000000}.{c}", L"", L"capture", L"disabled"},
        {L"{0.0.0.00000000}.{d}", L"Out", L"render", L"active"},
    };
    std::vector<std::optional<InboundNRState>> states(4);
    states[0].emplace().kind = StateKind::kOn;
    states[0]->processingObject = ProcessingObject::kNone;
    states[1].emplace().processingObject = ProcessingObject::kRegistered;  // unset
    InboundNRState& failed = states[2].emplace();
    failed.kind = StateKind::kFailed;
    failed.hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    failed.message = L"Element not found.";
    EXPECT_EQ(
        L"capture  active      on      {0.0.1.00000000}.{a}  In  [default: console]  (no audio processing "
        L"object "
        L"reads it)\n"
        L"capture  active      unset   {0.0.1.00000000}.{b}\n"
        L"capture  disabled    failed  {0.0.1.00000000}.{c}  (0x80070490 Element not found.)\n"
        L"render   active      -       {0.0.0.00000000}.{d}  Out\n",
        FormatEndpointStates(Format::kText, endpoints, states));
    const std::wstring json = FormatEndpointStates(Format::kJson, endpoints, states);
    EXPECT_EQ(
        L"{\"endpoints\": [{\"id\": \"{0.0.1.00000000}.{a}\", \"name\": \"In\", \"flow\": \"capture\", "
        L"\"state\": \"active\", \"default\": [\"console\"], \"inboundNR\": {\"state\": \"on\", "
        L"\"processingObject\": false}}, "
        L"{\"id\": \"{0.0.1.00000000}.{b}\", \"name\": \"\", \"flow\": \"capture\", \"state\": \"active\", "
        L"\"inboundNR\": {\"state\": \"unset\", \"processingObject\": true}}, "
        L"{\"id\": \"{0.0.1.00000000}.{c}\", \"name\": \"\", \"flow\": \"capture\", \"state\": \"disabled\", "
        L"\"inboundNR\": {\"state\": \"failed\", \"hresult\": \"0x80070490\", \"message\": \"Element not "
        L"found.\"}}, "
        L"{\"id\": \"{0.0.0.00000000}.{d}\", \"name\": \"Out\", \"flow\": \"render\", \"state\": "
        L"\"active\"}]}\n",
        json);
    rynapi::test::JsonValue value;
    std::string error;
    EXPECT_TRUE(rynapi::test::ParseJson(std::string(json.begin(), json.end()), &value, &error)) << error;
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
        L"did not take effect\", \"details\": {\"expected\": \"on\", \"actual\": \"off\"}}}\n",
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
        L"\"cannot select an endpoint by the name \\\"m\\\"\", \"details\": {\"candidates\": [{\"id\": "
        L"\"{0.0.1.00000000}.{a}\", "
        L"\"name\": \"Mic\", \"flow\": \"capture\", \"state\": \"active\"}, {\"id\": "
        L"\"{0.0.1.00000000}.{b}\", "
        L"\"name\": \"Mic 2\", \"flow\": \"capture\", \"state\": \"active\", \"default\": "
        L"[\"console\"]}]}}}\n",
        FormatFailure(Format::kJson, ambiguous));
}

TEST(FormatUsageError, TextEndsWithTheUsage) {
    EXPECT_EQ(std::wstring(L"rynctl: no command given\n") + kUsageText + L"\n",
              FormatUsageError(Format::kText, L"no command given"));
    const std::wstring json = FormatUsageError(Format::kJson, L"no command given");
    EXPECT_EQ(0u, json.find(L"{\"error\": {\"message\": \"no command given\", \"context\": \"usage\", "
                            L"\"details\": {\"usage\": \"usage:\\n  rynctl"));
}

// A failure of a call, with its HRESULT and text.
Failure CallFailure(const wchar_t* context, HRESULT hr, const wchar_t* message) {
    Failure failure;
    failure.context = context;
    failure.hasHResult = true;
    failure.hr = hr;
    failure.message = message;
    return failure;
}

TEST(FormatFailure, WhatRynctlFoundOutFollowsAsDetails) {
    Failure box = CallFailure(L"cannot read the state of endpoint \"x\"", E_FAIL, L"Call failed.");
    box.cause = L"the stored value is not an 8-byte record";
    box.nextStep = L"switch it once";
    box.messageBoxes = {{L"error", L"NOT BBLOB"}};
    EXPECT_EQ(
        L"rynctl: cannot read the state of endpoint \"x\": 0x80004005 Call failed.\n"
        L"    cause: the stored value is not an 8-byte record\n"
        L"    next step: switch it once\n"
        L"    message box \"error\": NOT BBLOB\n",
        FormatFailure(Format::kText, box));
    EXPECT_EQ(
        L"{\"error\": {\"hresult\": \"0x80004005\", \"message\": \"Call failed.\", "
        L"\"context\": \"cannot read the state of endpoint \\\"x\\\"\", "
        L"\"details\": {\"cause\": \"the stored value is not an 8-byte record\", "
        L"\"nextStep\": \"switch it once\", "
        L"\"messageBoxes\": [{\"caption\": \"error\", \"text\": \"NOT BBLOB\"}]}}}\n",
        FormatFailure(Format::kJson, box));

    Failure unexpected =
        CallFailure(L"cannot read the state of endpoint \"x\"", E_UNEXPECTED, L"E_UNEXPECTED");
    unexpected.cause = L"not registered";
    unexpected.policyConfig = PolicyConfigAnswer{REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG"};
    // As text the answer is told by the cause alone.
    EXPECT_EQ(
        L"rynctl: cannot read the state of endpoint \"x\": 0x8000FFFF E_UNEXPECTED\n"
        L"    cause: not registered\n",
        FormatFailure(Format::kText, unexpected));
    EXPECT_NE(std::wstring::npos,
              FormatFailure(Format::kJson, unexpected)
                  .find(L"\"details\": {\"cause\": \"not registered\", "
                        L"\"policyConfig\": {\"class\": \"{294935CE-F637-4E7C-A41B-AB255460B862}\", "
                        L"\"hresult\": \"0x80040154\", \"message\": \"REGDB_E_CLASSNOTREG\"}}}}\n"));
}

// Every kind of failure, and each detail alone and together, prints the one JSON shape.
TEST(FormatFailure, EveryFailureHasTheOneJsonShape) {
    const Failure plain = CallFailure(L"cannot list the audio endpoints", E_OUTOFMEMORY, L"Out of memory.");
    Failure noHResult;
    noHResult.context = L"switching off endpoint \"x\" did not take effect";
    noHResult.message = L"it reads back on";
    Failure everything = plain;
    everything.cause = L"why";
    everything.nextStep = L"what to do";
    everything.messageBoxes = {{L"error", L"NOT BBLOB"}, {L"error", L"cbData = 8, blobl.cbSize = 9"}};
    everything.policyConfig = PolicyConfigAnswer{E_ACCESSDENIED, L"Access denied."};
    everything.expected = L"off";
    everything.actual = L"on";
    everything.candidates = {{L"{0.0.1.00000000}.{a}", L"Mic \"1\"", L"capture", L"active", {Role::kConsole}},
                             {L"{0.0.0.00000000}.{b}", L"", L"unknown", L"unknown"}};
    everything.usage = kUsageText;
    for (const Failure& failure : {plain, noHResult, everything}) {
        SCOPED_TRACE(testing::PrintToString(failure.context));
        EXPECT_TRUE(rynapi::test::IsErrorObject(FormatFailure(Format::kJson, failure)));
    }
    EXPECT_TRUE(rynapi::test::IsErrorObject(FormatUsageError(Format::kJson, L"unknown option '--x'")));
    EXPECT_TRUE(rynapi::test::IsErrorObject(std::wstring(OutOfMemoryText(Format::kJson))));
}

// A console window of 80 columns shows every line whole.
TEST(FormatHelpAndVersion, EveryLineFitsEightyColumns) {
    const std::wstring help = FormatHelp(Format::kText);
    size_t start = 0;
    while (start < help.size()) {
        const size_t end = help.find(L'\n', start);
        const std::wstring line = help.substr(start, end - start);
        EXPECT_LT(line.size(), 80u) << testing::PrintToString(line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    // One name for the argument everywhere.
    EXPECT_EQ(std::wstring::npos, help.find(L"<endpoint-id>"));
}

TEST(FormatHelpAndVersion, TextOrOneJsonObject) {
    EXPECT_EQ(std::wstring(kUsageText) + L"\n\n" + kHelpText, FormatHelp(Format::kText));
    EXPECT_EQ(L"rynctl 1.2.3.4\n", FormatVersion(Format::kText, L"1.2.3.4"));
    EXPECT_EQ(L"{\"program\": \"rynctl\", \"version\": \"1.2.3.4\"}\n",
              FormatVersion(Format::kJson, L"1.2.3.4"));

    const std::wstring help = FormatHelp(Format::kJson);
    const std::string bytes(help.begin(), help.end());  // the help text is ASCII
    rynapi::test::JsonValue value;
    std::string error;
    ASSERT_TRUE(rynapi::test::ParseJson(bytes, &value, &error)) << error;
    ASSERT_EQ(2u, value.members.size());
    ASSERT_TRUE(value.Member("usage"));
    EXPECT_EQ(std::string(kUsageText, kUsageText + wcslen(kUsageText)), value.Member("usage")->text);
    ASSERT_TRUE(value.Member("help"));
    EXPECT_EQ(std::string(kHelpText, kHelpText + wcslen(kHelpText)), value.Member("help")->text);
}

// The check itself: the shapes rynctl printed before it had one, and other near misses.
TEST(ErrorShape, RefusesWhatIsNotTheOneShape) {
    const char* const wrong[] = {
        "{\"error\": {\"message\": \"m\", \"context\": \"c\", \"expected\": \"on\", \"actual\": \"off\"}}\n",
        "{\"error\": {\"message\": \"m\", \"context\": \"c\", \"candidates\": []}}\n",
        "{\"error\": {\"message\": \"m\", \"context\": \"usage\", \"usage\": \"u\"}}\n",
        "{\"error\": {\"message\": \"m\"}}\n",                                                   // no context
        "{\"error\": {\"hresult\": \"0x8000ffff\", \"message\": \"m\", \"context\": \"c\"}}\n",  // lower case
        "{\"error\": {\"message\": \"m\", \"context\": \"c\", \"details\": {}}}\n",
        "{\"error\": {\"message\": \"m\", \"context\": \"c\", \"details\": {\"expected\": \"on\"}}}\n",
        "{\"error\": {\"message\": \"m\", \"context\": \"c\"}}",  // no line feed
        "rynctl: out of memory\n",
    };
    for (const char* out : wrong) {
        SCOPED_TRACE(out);
        EXPECT_FALSE(rynapi::test::IsErrorObject(std::string(out)));
    }
    EXPECT_TRUE(
        rynapi::test::IsErrorObject(std::string("{\"error\": {\"message\": \"m\", \"context\": \"c\"}}\n")));
}

}  // namespace
}  // namespace rynctl
