// rynstore.exe run as a user runs it: exit codes, what it prints, and what it changes in
// the store, seen through the store object.
#include <string>

#include <gtest/gtest.h>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "endpoint_registry.h"
#include "store_test_helpers.h"
#include "support/audio_endpoints.h"
#include "support/hresult_printer.h"

namespace rynapi::test {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

class RynstoreTool : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        m_store = m_dll.Create();
        ASSERT_TRUE(m_store);
    }
    void TearDown() override {
        m_store.reset();
        CoUninitialize();
    }

    LoadedStore m_dll;
    ComPtr<IEndpointPolicyConfig> m_store;
};

TEST_F(RynstoreTool, UsageErrorsExitWith2AndSayWhatIsWrong) {
    TestEndpoint endpoint(L"tool-usage");
    const std::wstring id = endpoint.id();
    struct Case {
        const char* name;
        std::initializer_list<std::wstring> args;
        const char* says;
    } cases[] = {
        {"no command", {}, "no command"},
        {"unknown command", {L"frobnicate"}, "unknown command frobnicate"},
        {"unknown option", {L"list", L"--fast"}, "unknown option --fast"},
        {"missing operand", {L"add"}, "wrong number of operands for add"},
        {"bad key", {L"show", id, L"{nonsense},1"}, "not a property key"},
        {"bad number", {L"set", id, kInboundNrName, L"ui4", L"12abc"}, "not a 32-bit unsigned number"},
        {"odd hex", {L"set", id, kInboundNrName, L"blob", L"010"}, "not hex bytes"},
        {"bad bool", {L"set", id, kInboundNrName, L"bool", L"yes"}, "not true, false, -1 or 0"},
        {"unknown type", {L"set", id, kInboundNrName, L"i8", L"1"}, "unknown type i8"},
        {"value for empty", {L"set", id, kInboundNrName, L"empty", L"1"}, "an empty value takes no operand"},
        {"bad operation", {L"fail", id, L"sideways", L"1"}, "fail takes read or write"},
        {"bad HRESULT", {L"fail", id, L"read", L"0xZZ"}, "not an HRESULT in hex"},
        {"device with list", {L"list", L"--device"}, "--device goes with show and set only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult run = RunTool(c.args);
        EXPECT_EQ(2u, run.exitCode);
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
        EXPECT_TRUE(Contains(run.err, "usage: rynstore")) << run.err;
    }
    const ChildResult help = RunTool({L"--help"});
    EXPECT_EQ(0u, help.exitCode);
    EXPECT_TRUE(Contains(help.out, "set <id> <key> <type> <value> [--device]")) << help.out;
}

TEST_F(RynstoreTool, FailuresExitWith1AndGiveTheHresultAndItsText) {
    const std::wstring missing = UniqueEndpointId(L"tool-missing");
    struct Case {
        const char* name;
        std::initializer_list<std::wstring> args;
        const char* hresult;
    } cases[] = {
        {"show an unknown endpoint", {L"show", missing}, "0x80070490"},
        {"remove an unknown endpoint", {L"remove", missing}, "0x80070490"},
        {"set on an unknown endpoint", {L"set", missing, kInboundNrName, L"ui4", L"1"}, "0x80070490"},
        {"force an unknown endpoint", {L"fail", missing, L"read", L"1"}, "0x80070490"},
        {"add a bad identifier", {L"add", L"a\\b"}, "0x80070057"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult run = RunTool(c.args);
        EXPECT_EQ(1u, run.exitCode);
        EXPECT_TRUE(Contains(run.err, c.hresult)) << run.err;
    }
    // The platform's text follows the code.
    const ChildResult run = RunTool({L"show", missing});
    EXPECT_TRUE(Contains(run.err, "0x80070490 Element not found.")) << run.err;
}

TEST_F(RynstoreTool, EndpointsAreAddedListedAndRemoved) {
    const std::wstring id = UniqueEndpointId(L"tool-lifetime");
    store::RemoveEndpoint(id.c_str());
    const std::string line = std::string(id.begin(), id.end()) + "\n";

    ChildResult run = RunTool({L"add", id});
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_TRUE(Contains(RunTool({L"list"}).out, line.c_str()));
    run = RunTool({L"add", id});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(Contains(run.out, "was there already")) << run.out;

    run = RunTool({L"remove", id});
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_FALSE(Contains(RunTool({L"list"}).out, line.c_str()));
    UniquePropVariant value;
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
              m_store->ReadEndpointProperty(id.c_str(), 1, &kInboundNrKey, value.get()));
}

// What set stores is what the store object reads, and show prints it back in the form
// set takes.
TEST_F(RynstoreTool, SetStoresWhatTheObjectReadsAndShowPrintsIt) {
    TestEndpoint endpoint(L"tool-set");
    const std::wstring id = endpoint.id();
    struct Case {
        const char* name;
        std::wstring type;
        std::wstring value;
        VARTYPE vt;
        const char* shown;
    } cases[] = {
        {"8-byte blob", L"blob", L"0100000001000000", VT_BLOB, "blob 0100000001000000"},
        {"9-byte blob", L"blob", L"010000000100000001", VT_BLOB, "blob 010000000100000001"},
        {"no bytes", L"blob", L"-", VT_BLOB, "blob -"},
        {"ui4 in hex", L"ui4", L"0x10", VT_UI4, "ui4 16"},
        {"ui4", L"ui4", L"1", VT_UI4, "ui4 1"},
        {"bool", L"bool", L"-1", VT_BOOL, "bool true"},
        {"bool false", L"bool", L"false", VT_BOOL, "bool false"},
        {"lpwstr", L"lpwstr", L"Front microphone", VT_LPWSTR, "lpwstr Front microphone"},
        {"empty", L"empty", L"", VT_EMPTY, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult run = c.type == L"empty" ? RunTool({L"set", id, kInboundNrName, c.type})
                                                   : RunTool({L"set", id, kInboundNrName, c.type, c.value});
        ASSERT_EQ(0u, run.exitCode) << run.err;
        UniquePropVariant value;
        ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, value.get()));
        EXPECT_EQ(c.vt, value->vt);
        if (c.vt == VT_BLOB) {
            EXPECT_EQ(c.value == L"-" ? 0u : c.value.size() / 2, value->blob.cbSize);
        }
        EXPECT_EQ(std::string(c.shown) + "\n", RunTool({L"show", id, kInboundNrName}).out);
    }
    // --device writes the device store, leaving the effects store alone.
    ASSERT_EQ(0u, RunTool({L"set", id, kInboundNrName, L"ui4", L"7", L"--device"}).exitCode);
    UniquePropVariant device;
    ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 0, &kInboundNrKey, device.get()));
    EXPECT_EQ(VT_UI4, device->vt);
    EXPECT_EQ(7u, device->ulVal);
    EXPECT_EQ("empty\n", RunTool({L"show", id, kInboundNrName}).out);
    const ChildResult all = RunTool({L"show", id, L"--device"});
    EXPECT_EQ("{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},2531946496 ui4 7\n", all.out);
    EXPECT_EQ("empty (never written)\n",
              RunTool({L"show", id, L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},1"}).out);
}

TEST_F(RynstoreTool, RawBytesAreStoredUncheckedAndShownAsUndecodable) {
    TestEndpoint endpoint(L"tool-raw");
    const std::wstring id = endpoint.id();
    ASSERT_EQ(0u, RunTool({L"set", id, kInboundNrName, L"raw", L"1300aa"}).exitCode);
    UniquePropVariant value;
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
              m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, value.get()));
    EXPECT_EQ("undecodable 1300aa\n", RunTool({L"show", id, kInboundNrName}).out);
    // Raw bytes that happen to be a serialized value read as that value.
    ASSERT_EQ(0u, RunTool({L"set", id, kInboundNrName, L"raw", L"130001000000"}).exitCode);
    ASSERT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, value.put()));
    EXPECT_EQ(VT_UI4, value->vt);
}

TEST_F(RynstoreTool, FailForcesAnswersUntilNone) {
    TestEndpoint endpoint(L"tool-fail");
    const std::wstring id = endpoint.id();
    ASSERT_EQ(0u, RunTool({L"fail", id, L"read", L"1"}).exitCode);
    ASSERT_EQ(0u, RunTool({L"fail", id, L"write", L"0x80004005"}).exitCode);
    UniquePropVariant value;
    EXPECT_HR(S_FALSE, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, value.get()));
    EXPECT_HR(E_FAIL, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, value.get()));
    const ChildResult shown = RunTool({L"show", id});
    EXPECT_TRUE(Contains(shown.out, "(every read answers 0x00000001)")) << shown.out;
    EXPECT_TRUE(Contains(shown.out, "(every write answers 0x80004005)")) << shown.out;

    ASSERT_EQ(0u, RunTool({L"fail", id, L"read", L"none"}).exitCode);
    ASSERT_EQ(0u, RunTool({L"fail", id, L"write", L"none"}).exitCode);
    EXPECT_HR(S_OK, m_store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, value.put()));
    EXPECT_HR(S_OK, m_store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, value.get()));
}

// The platform's endpoints are the store's without being added: show and set reach their
// effects store, add refuses them.
TEST_F(RynstoreTool, ShowAndSetReachThePlatformsEndpointsAndAddRefusesThem) {
    const PlatformAudioEndpoint capture = DefaultCaptureEndpoint();
    ASSERT_FALSE(capture.id.empty());
    const std::wstring keyName = L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},2119631360";  // 0x7E570200
    const PROPERTYKEY key = {kInboundNrKey.fmtid, 0x7E570200};

    ASSERT_EQ(0u, RunTool({L"set", capture.id, keyName, L"blob", L"0100000001000000"}).exitCode);
    EXPECT_EQ("REG_BINARY 41000000010000000100000001000000", QueryEffectsValueWithReg(capture, keyName));
    EXPECT_EQ("blob 0100000001000000\n", RunTool({L"show", capture.id, keyName}).out);
    UniquePropVariant value;
    ASSERT_HR(S_OK, m_store->ReadEndpointProperty(capture.id.c_str(), 1, &key, value.get()));
    EXPECT_EQ(VT_BLOB, value->vt);
    // Raw bytes land as they are; the store's own form is not the platform's.
    ASSERT_EQ(0u, RunTool({L"set", capture.id, keyName, L"raw", L"41000100000001000000"}).exitCode);
    EXPECT_TRUE(
        Contains(RunTool({L"show", capture.id}).out, "2119631360 undecodable 41000100000001000000\n"));

    const ChildResult device = RunTool({L"show", capture.id, L"--device"});
    EXPECT_EQ(1u, device.exitCode);
    EXPECT_TRUE(Contains(device.err, "0x80070032")) << device.err;
    const ChildResult add = RunTool({L"add", capture.id});
    EXPECT_EQ(1u, add.exitCode);
    EXPECT_TRUE(Contains(add.err, "is the platform's")) << add.err;
    EXPECT_TRUE(Contains(add.err, "0x800700B7")) << add.err;
    EXPECT_FALSE(Contains(RunTool({L"list"}).out, std::string(capture.id.begin(), capture.id.end()).c_str()));
    DeleteEffectsValue(capture, keyName);
}

}  // namespace
}  // namespace rynapi::test
