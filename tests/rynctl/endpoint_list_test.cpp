// The order in which rynctl lists endpoints.
#include "endpoint_list.h"

#include <gtest/gtest.h>

#include "endpoint_ids.h"

namespace rynctl {
namespace {

TEST(SortEndpoints, CaptureFirstActiveFirstThenByNameAndIdentifier) {
    // Given in an order that is none of the rules', each pair told apart by one rule.
    std::vector<AudioEndpoint> endpoints = {
        {L"r-active", L"Speakers", L"render", L"active"},
        {L"u", L"", L"unknown", L"active"},
        {L"c-unplugged", L"Headset", L"capture", L"unplugged"},
        {L"c-unknown", L"", L"capture", L"unknown"},
        {L"c-b", L"mic", L"capture", L"active"},
        {L"c-a", L"Mic", L"capture", L"active"},  // the same name but for its case
        {L"c-disabled", L"Array", L"capture", L"disabled"},
        {L"c-notpresent", L"Array", L"capture", L"notpresent"},
        {L"c-array", L"Array", L"capture", L"active"},
    };
    SortEndpoints(&endpoints);
    EXPECT_EQ((std::vector<std::wstring>{L"c-array", L"c-a", L"c-b", L"c-disabled", L"c-notpresent",
                                         L"c-unplugged", L"c-unknown", L"r-active", L"u"}),
              IdsOf(endpoints));
}

}  // namespace
}  // namespace rynctl
