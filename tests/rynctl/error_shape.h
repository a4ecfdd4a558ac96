// rynctl's one shape of a failure in JSON (platform/apo/tools/rynctl/output.h), checked on
// what the program or its formatter printed:
//     EXPECT_TRUE(IsErrorObject(r.out));
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace rynapi::test {

// Whether `out` is one line holding one JSON object of the failure shape and nothing else:
// {"error": {"hresult"?, "message", "context", "details"?}} with each detail of its type,
// and no member that the shape does not name.
testing::AssertionResult IsErrorObject(const std::string& out);

// The same for what the formatter returns, turned into UTF-8 as the program writes it.
testing::AssertionResult IsErrorObject(const std::wstring& out);

}  // namespace rynapi::test
