// The serialized form of a stored value, both ways, and what does not decode.
#include "value_codec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unique_resource.h"
#include "support/hresult_printer.h"
#include "support/malloc_spy.h"
#include "support/prop_variants.h"
#include "store_test_helpers.h"

namespace rynapi::store {
namespace {

using Bytes = std::vector<BYTE>;

// A value described in plain fields; Borrow() points a PROPVARIANT into them.
struct Value {
    VARTYPE vt;
    ULONG ulVal = 0;
    VARIANT_BOOL boolVal = 0;
    std::wstring text;
    Bytes blob;

    PROPVARIANT Borrow() const {
        PROPVARIANT v;
        PropVariantInit(&v);
        v.vt = vt;
        switch (vt) {
            case VT_UI4:
                v.ulVal = ulVal;
                break;
            case VT_BOOL:
                v.boolVal = boolVal;
                break;
            case VT_LPWSTR:
                v.pwszVal = const_cast<LPWSTR>(text.c_str());
                break;
            case VT_BLOB:
                v.blob.cbSize = static_cast<ULONG>(blob.size());
                v.blob.pBlobData = blob.empty() ? nullptr : const_cast<BYTE*>(blob.data());
                break;
            default:
                break;
        }
        return v;
    }
};

Value Empty() { return Value{VT_EMPTY, 0, 0, L"", {}}; }
Value Ui4(ULONG value) { return Value{VT_UI4, value, 0, L"", {}}; }
Value Bool(VARIANT_BOOL value) { return Value{VT_BOOL, 0, value, L"", {}}; }
Value Text(const wchar_t* psz) { return Value{VT_LPWSTR, 0, 0, psz, {}}; }
Value Blob(Bytes bytes) { return Value{VT_BLOB, 0, 0, L"", std::move(bytes)}; }

Bytes Encoded(const ByteBuffer& buffer) { return Bytes(buffer.data(), buffer.data() + buffer.size()); }

TEST(ValueCodec, EachKeptTypeEncodesAsDocumentedAndDecodesBack) {
    struct Case {
        const char* name;
        Value value;
        Bytes bytes;
    } cases[] = {
        {"empty", Empty(), {0x00, 0x00}},
        {"ui4", Ui4(0x96EA7000), {0x13, 0x00, 0x00, 0x70, 0xEA, 0x96}},
        {"ui4 zero", Ui4(0), {0x13, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"bool true", Bool(VARIANT_TRUE), {0x0B, 0x00, 0xFF, 0xFF}},
        {"bool false", Bool(VARIANT_FALSE), {0x0B, 0x00, 0x00, 0x00}},
        {"bool 1 kept as given", Bool(1), {0x0B, 0x00, 0x01, 0x00}},
        {"lpwstr", Text(L"ab"), {0x1F, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00}},
        {"lpwstr empty", Text(L""), {0x1F, 0x00, 0x00, 0x00}},
        {"lpwstr beyond ASCII", Text(L"\u00E9\u20AC"), {0x1F, 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x00, 0x00}},
        {"blob on", Blob({1, 0, 0, 0, 1, 0, 0, 0}), {0x41, 0x00, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"blob of 9 bytes", Blob({1, 0, 0, 0, 1, 0, 0, 0, 7}), {0x41, 0x00, 1, 0, 0, 0, 1, 0, 0, 0, 7}},
        {"blob of 0 bytes", Blob({}), {0x41, 0x00}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PROPVARIANT borrowed = c.value.Borrow();
        ByteBuffer encoded;
        EXPECT_HR(S_OK, EncodeValue(&borrowed, &encoded));
        EXPECT_EQ(c.bytes, Encoded(encoded));

        UniquePropVariant decoded;
        EXPECT_HR(S_OK, DecodeValue(c.bytes.data(), c.bytes.size(), decoded.put()));
        test::ExpectSamePropVariant(c.value.Borrow(), *decoded.get());
    }
}

TEST(ValueCodec, TypesItDoesNotKeepAndBrokenValuesAreRefused) {
    struct Case {
        const char* name;
        PROPVARIANT value;
        HRESULT expected;
    };
    auto make = [](VARTYPE vt) {
        PROPVARIANT v;
        PropVariantInit(&v);
        v.vt = vt;
        return v;
    };
    Case cases[] = {
        {"VT_I4", make(VT_I4), DISP_E_BADVARTYPE},
        {"VT_BSTR", make(VT_BSTR), DISP_E_BADVARTYPE},
        {"VT_UI4 by reference", make(VT_UI4 | VT_BYREF), DISP_E_BADVARTYPE},
        {"vector of VT_UI4", make(VT_UI4 | VT_VECTOR), DISP_E_BADVARTYPE},
        {"VT_LPWSTR without a string", make(VT_LPWSTR), E_INVALIDARG},
        {"VT_BLOB with bytes but no pointer", make(VT_BLOB), E_INVALIDARG},
    };
    cases[5].value.blob.cbSize = 4;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer encoded;
        EXPECT_HR(c.expected, EncodeValue(&c.value, &encoded));
        EXPECT_EQ(0u, encoded.size());
    }
    ByteBuffer encoded;
    EXPECT_HR(E_POINTER, EncodeValue(nullptr, &encoded));
}

TEST(ValueCodec, BytesThatAreNotASerializedValueDoNotDecode) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"half a type", {0x41}},
        {"empty with a payload", {0x00, 0x00, 0x01}},
        {"ui4 of 3 bytes", {0x13, 0x00, 1, 2, 3}},
        {"ui4 of 5 bytes", {0x13, 0x00, 1, 2, 3, 4, 5}},
        {"bool of 1 byte", {0x0B, 0x00, 0xFF}},
        {"bool of 4 bytes", {0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"lpwstr without a unit", {0x1F, 0x00}},
        {"lpwstr of an odd byte count", {0x1F, 0x00, 0x61, 0x00, 0x00}},
        {"lpwstr without its NUL", {0x1F, 0x00, 0x61, 0x00}},
        {"lpwstr with a NUL inside", {0x1F, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0x00}},
        {"a type the store does not keep", {0x03, 0x00, 1, 0, 0, 0}},
        {"a vector of blobs", {0x41, 0x10, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PROPVARIANT value;
        value.vt = VT_UI4;
        value.ulVal = 0xDEADBEEF;
        EXPECT_HR(kUndecodableValue, DecodeValue(c.bytes.data(), c.bytes.size(), &value));
        EXPECT_EQ(VT_EMPTY, value.vt);
    }
    EXPECT_HR(E_POINTER, DecodeValue(nullptr, 4, nullptr));
    PROPVARIANT value;
    EXPECT_HR(E_POINTER, DecodeValue(nullptr, 4, &value));
    EXPECT_EQ(VT_EMPTY, value.vt);
}

// The platform's form of each kept type is checked byte for byte against the registry
// by the store object's tests, on a real platform endpoint.
TEST(ValueCodec, ThePlatformFormIgnoresItsUnexplainedBytes) {
    // Bytes 2-3 are left unexplained by the platform: a reader does not look at them.
    const Bytes marked = {0x41, 0x00, 0xAB, 0xCD, 1, 0, 0, 0, 7};
    UniquePropVariant decoded;
    EXPECT_HR(S_OK, DecodeValue(marked.data(), marked.size(), decoded.put(), ValueForm::kPlatform));
    test::ExpectSamePropVariant(Blob({7}).Borrow(), *decoded.get());
}

TEST(ValueCodec, BytesNotOfThePlatformFormDoNotDecode) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"a type alone", {0x41, 0x00}},
        {"a header cut short", {0x41, 0x00, 0, 0, 1, 0, 0}},
        {"a header whose DWORD is 0", {0x41, 0x00, 0, 0, 0, 0, 0, 0, 1}},
        {"a header whose DWORD is 2", {0x41, 0x00, 0, 0, 2, 0, 0, 0, 1}},
        // The store's own form of blob 01 00 00 00 01 00 00 00: its DWORD reads 0x10000.
        {"the store's own form", {0x41, 0x00, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"ui4 of 3 bytes", {0x13, 0x00, 0, 0, 1, 0, 0, 0, 1, 2, 3}},
        {"bool of 4 bytes", {0x0B, 0x00, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"empty with a payload", {0x00, 0x00, 0, 0, 1, 0, 0, 0, 1}},
        {"lpwstr without its NUL", {0x1F, 0x00, 0, 0, 1, 0, 0, 0, 0x61, 0x00}},
        {"a type the store does not keep", {0x03, 0x00, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PROPVARIANT value;
        value.vt = VT_UI4;
        value.ulVal = 0xDEADBEEF;
        EXPECT_HR(kUndecodableValue,
                  DecodeValue(c.bytes.data(), c.bytes.size(), &value, ValueForm::kPlatform));
        EXPECT_EQ(VT_EMPTY, value.vt);
    }
}

// What a decode hands out comes from the task allocator, so PropVariantClear frees it.
TEST(ValueCodec, DecodedMemoryBelongsToTheTaskAllocator) {
    const Bytes blob = {0x41, 0x00, 1, 0, 0, 0, 1, 0, 0, 0};
    const Bytes text = {0x1F, 0x00, 0x61, 0x00, 0x00, 0x00};
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    for (const Bytes* bytes : {&blob, &text}) {
        SCOPED_TRACE(bytes == &blob ? "blob" : "lpwstr");
        PROPVARIANT value;
        ASSERT_HR(S_OK, DecodeValue(bytes->data(), bytes->size(), &value));
        EXPECT_TRUE(spy.IsLive(value.vt == VT_BLOB ? static_cast<void*>(value.blob.pBlobData)
                                                   : static_cast<void*>(value.pwszVal)));
        EXPECT_HR(S_OK, PropVariantClear(&value));
        EXPECT_EQ(0u, spy.Outstanding());
    }
    EXPECT_HR(S_OK, spy.Revoke());
}

TEST(ValueCodec, ADecodeWhoseCopyCannotBeAllocatedFailsEmpty) {
    const Bytes blob = {0x41, 0x00, 1, 0, 0, 0, 1, 0, 0, 0};
    const Bytes text = {0x1F, 0x00, 0x61, 0x00, 0x00, 0x00};
    test::MallocSpy spy;
    ASSERT_HR(S_OK, spy.Register());
    if (!test::SpyFailsAllocations(spy)) {
        EXPECT_HR(S_OK, spy.Revoke());
        GTEST_SKIP() << "the task-allocator spy cannot make allocations fail here";
    }
    for (const Bytes* bytes : {&blob, &text}) {
        SCOPED_TRACE(bytes == &blob ? "blob" : "lpwstr");
        PROPVARIANT value;
        spy.FailNextAllocations(1);
        value.vt = VT_UI4;
        EXPECT_HR(E_OUTOFMEMORY, DecodeValue(bytes->data(), bytes->size(), &value));
        EXPECT_EQ(VT_EMPTY, value.vt);
        EXPECT_EQ(0u, spy.Outstanding());
    }
    EXPECT_HR(S_OK, spy.Revoke());
}

}  // namespace
}  // namespace rynapi::store
