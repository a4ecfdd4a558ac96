// Selecting an endpoint by name, and refusing a render endpoint.
#include "endpoint_selection.h"

#include <gtest/gtest.h>

#include "endpoint_ids.h"

#include <vector>

namespace rynctl {
namespace {

TEST(SelectByName, OneActiveCaptureEndpointWhoseNameContainsThePartInAnyCase) {
    const std::vector<AudioEndpoint> endpoints = {
        {L"c1", L"Microphone (USB Audio)", L"capture", L"active"},
        {L"c2", L"Headset Microphone", L"capture", L"active"},
        {L"c3", L"Line In", L"capture", L"disabled"},
        {L"r1", L"Headset Earphone", L"render", L"active"},
        {L"r2", L"Speakers", L"render", L"unplugged"},
    };
    using Ids = std::vector<std::wstring>;
    struct Case {
        const wchar_t* part;
        SelectionOutcome outcome;
        const wchar_t* id;  // kSelected
        Ids candidates;     // kNoMatch: the active endpoints; kAmbiguous: those that match
    };
    const Case cases[] = {
        {L"usb", SelectionOutcome::kSelected, L"c1", {}},
        {L"HEADSET MIC", SelectionOutcome::kSelected, L"c2", {}},
        // A headset's microphone and earphone share a name: the capture one is meant.
        {L"headset", SelectionOutcome::kSelected, L"c2", {}},
        {L"microphone", SelectionOutcome::kAmbiguous, L"", {L"c1", L"c2"}},
        // Render endpoints and endpoints that are not active are not chosen, nor offered.
        {L"earphone", SelectionOutcome::kNoMatch, L"", {L"c1", L"c2"}},
        {L"line in", SelectionOutcome::kNoMatch, L"", {L"c1", L"c2"}},
        {L"speakers", SelectionOutcome::kNoMatch, L"", {L"c1", L"c2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.part)));
        const SelectionResult result = SelectByName(endpoints, c.part);
        EXPECT_EQ(c.outcome, result.outcome);
        EXPECT_EQ(c.id, result.id);
        EXPECT_EQ(c.candidates, IdsOf(result.candidates));
        if (c.outcome != SelectionOutcome::kSelected) {
            EXPECT_NE(std::wstring::npos, result.context.find(c.part))
                << testing::PrintToString(result.context);
        }
    }
    const SelectionResult none = SelectByName({{L"r1", L"Speakers", L"render", L"active"}}, L"speakers");
    EXPECT_EQ(SelectionOutcome::kNoMatch, none.outcome);
    EXPECT_EQ(L"there is no active capture endpoint", none.message);
}

TEST(RefuseRenderEndpoint, ARenderEndpointsIdentifierIsRefusedWithTheCaptureEndpoints) {
    const std::vector<AudioEndpoint> endpoints = {
        {L"c1", L"Headset Microphone", L"capture", L"active"},
        {L"c2", L"Line In", L"capture", L"disabled"},
        {L"r1", L"Headset Earphone", L"render", L"active"},
        {L"r2", L"", L"render", L"unplugged"},
    };
    struct Case {
        const wchar_t* id;
        SelectionOutcome outcome;
        const wchar_t* contextPart;  // kRender
    };
    const Case cases[] = {
        {L"c1", SelectionOutcome::kSelected, L""},
        {L"c2", SelectionOutcome::kSelected, L""},  // a capture endpoint in any state
        {L"r1", SelectionOutcome::kRender, L"endpoint \"r1\" (\"Headset Earphone\") is a render endpoint"},
        {L"r2", SelectionOutcome::kRender, L"endpoint \"r2\" is a render endpoint"},
        // Identifiers that the enumerator does not list go on as they are; they are
        // compared exactly, as the enumerator compares them.
        {L"R1", SelectionOutcome::kSelected, L""},
        {L"{0.0.1.00000000}.{store}", SelectionOutcome::kSelected, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)));
        const SelectionResult result = RefuseRenderEndpoint(endpoints, c.id);
        EXPECT_EQ(c.outcome, result.outcome);
        if (c.outcome == SelectionOutcome::kSelected) {
            EXPECT_EQ(c.id, result.id);
            continue;
        }
        EXPECT_EQ(c.contextPart, result.context);
        EXPECT_EQ(L"inbound noise reduction is a capture effect", result.message);
        EXPECT_EQ(std::vector<std::wstring>{L"c1"}, IdsOf(result.candidates));
        EXPECT_FALSE(result.nextStep.empty());
    }
}

}  // namespace
}  // namespace rynctl
