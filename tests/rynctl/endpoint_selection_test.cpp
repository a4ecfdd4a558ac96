#include "endpoint_selection.h"

#include <gtest/gtest.h>

#include "endpoint_ids.h"

#include <vector>

namespace rynctl {
namespace {

TEST(SelectByName, OneActiveEndpointWhoseNameContainsThePartInAnyCase) {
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
        {L"earphone", SelectionOutcome::kSelected, L"r1", {}},  // either data flow
        {L"microphone", SelectionOutcome::kAmbiguous, L"", {L"c1", L"c2"}},
        {L"headset", SelectionOutcome::kAmbiguous, L"", {L"c2", L"r1"}},
        // Endpoints that are not active are not chosen, nor offered.
        {L"line in", SelectionOutcome::kNoMatch, L"", {L"c1", L"c2", L"r1"}},
        {L"speakers", SelectionOutcome::kNoMatch, L"", {L"c1", L"c2", L"r1"}},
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
    const SelectionResult none = SelectByName({{L"r2", L"Speakers", L"render", L"unplugged"}}, L"x");
    EXPECT_EQ(SelectionOutcome::kNoMatch, none.outcome);
    EXPECT_EQ(L"there is no active endpoint", none.message);
}

}  // namespace
}  // namespace rynctl
