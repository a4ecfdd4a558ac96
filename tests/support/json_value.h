// A JSON reader for tests that check what a program printed: the whole text parsed into
// a tree, or a message saying where it stops being JSON.
//     JsonValue value;
//     std::string error;
//     ASSERT_TRUE(ParseJson(r.out, &value, &error)) << error;
//     EXPECT_EQ("on", value.Member("state")->text);
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rynapi::test {

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    std::string text;  // kString: UTF-8; kNumber: as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in the order written

    // The member `name` of an object; nullptr when there is none (or this is no object).
    const JsonValue* Member(const std::string& name) const;
    bool Is(Kind k) const { return kind == k; }
};

// Parses `text`, which must hold one JSON value and nothing else but whitespace. A
// repeated member name is an error. On failure *pError says what and where.
bool ParseJson(const std::string& text, JsonValue* pValue, std::string* pError);

}  // namespace rynapi::test
