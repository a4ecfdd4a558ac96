// Reference counts in Wine's manner, in its order: EXPECT_REF(pUnknown, 2) fails at the
// caller's line.
#pragma once

#include <gtest/gtest.h>
#include <unknwn.h>

namespace rynapi::test {

// The current count of `p` as its AddRef/Release report it (the pair changes nothing).
inline ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

}  // namespace rynapi::test

#define EXPECT_REF(p, expected) \
    EXPECT_EQ(static_cast<ULONG>(expected), ::rynapi::test::RefCount(p)) << "references of " #p
