// The end-to-end tests' helpers: regsvr32, the store's endpoints and the built files.
#include "support/end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "control/inbound_nr.h"
#include "control/policy_config.h"
#include "support/module_path.h"
#include "support/registry_tree.h"

namespace rynapi::test {

const wchar_t kInboundNRKeyName[] = L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},2531946496";

namespace {

std::wstring CurrentTestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return L"outside.test";
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::wstring wide;
    for (const char c : name) wide += (c == '/' || c == '\\') ? L'_' : static_cast<wchar_t>(c);
    return wide;
}

ChildResult Rynstore(std::initializer_list<std::wstring> arguments) {
    return RunProgram(BuiltFile("RYNSTORE_EXE"), arguments);
}

void ExpectRynstoreSucceeded(const ChildResult& r) {
    EXPECT_TRUE(r.started);
    EXPECT_EQ(0u, r.exitCode) << "rynstore failed: " << r.err;
}

}  // namespace

std::wstring BuiltFile(const char* variable) { return WindowsPath(RequiredEnvironment(variable).c_str()); }

ChildResult RunProgram(const std::wstring& program, std::initializer_list<std::wstring> arguments,
                       DWORD timeoutMs) {
    std::wstring line = QuoteArgument(program);
    for (const std::wstring& argument : arguments) line += L" " + QuoteArgument(argument);
    return RunChild(line, timeoutMs);
}

std::vector<std::string> ClassEntries(const std::wstring& path) {
    std::vector<std::string> lines = {
        "@ = sz \"RynAPI Class\"",
        "InprocServer32",
        "InprocServer32 @ = sz \"" + Narrow(path) + "\"",
        "InprocServer32 ThreadingModel = sz \"Apartment\"",
        "Programmable",
        "TypeLib",
        "TypeLib @ = sz \"{76DAC01F-69A0-4A71-8D6C-BF02F8E367FB}\"",
        "Version",
        "Version @ = sz \"" RYNAPI_TYPE_LIBRARY_VERSION "\"",
    };
    std::sort(lines.begin(), lines.end());
    return lines;
}

ChildResult Regsvr32(const std::wstring& dll, bool unregister) {
    if (unregister) return RunProgram(L"regsvr32.exe", {L"/u", L"/s", dll});
    return RunProgram(L"regsvr32.exe", {L"/s", dll});
}

std::wstring RegisteredInprocServer(const CLSID& clsid, const wchar_t* name) {
    wchar_t clsidText[40] = {};
    StringFromGUID2(clsid, clsidText, 40);
    const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + clsidText + L"\\InprocServer32";
    return ReadString(HKEY_LOCAL_MACHINE, key.c_str(), name);
}

void RegisteredServers::SetUp() {
    for (const char* dll : {"RYNSTORE_DLL", "RYNAPI_DLL"}) {
        const ChildResult r = Regsvr32(BuiltFile(dll));
        ASSERT_TRUE(r.started) << dll;
        ASSERT_EQ(0u, r.exitCode) << "regsvr32 " << dll << ": " << r.out << r.err;
    }
}

void RegisteredServers::TearDown() {
    for (const char* dll : {"RYNAPI_DLL", "RYNSTORE_DLL"}) {
        const ChildResult r = Regsvr32(BuiltFile(dll), true);
        EXPECT_EQ(0u, r.exitCode) << "regsvr32 /u " << dll << ": " << r.out << r.err;
    }
}

StoreEndpoint::StoreEndpoint()
    : m_id(L"{0.0.1.00000000}.{" + CurrentTestName() + L"." + std::to_wstring(GetCurrentProcessId()) + L"}") {
    ExpectRynstoreSucceeded(Rynstore({L"add", m_id}));
}

StoreEndpoint::~StoreEndpoint() { ExpectRynstoreSucceeded(Rynstore({L"remove", m_id})); }

std::wstring StoreEndpoint::UnknownId() {
    return L"{0.0.1.00000000}.{unknown." + CurrentTestName() + L"." + std::to_wstring(GetCurrentProcessId()) +
           L"}";
}

void StoreEndpoint::SetInboundNR(const std::wstring& type, const std::wstring& value) const {
    ExpectRynstoreSucceeded(Rynstore({L"set", m_id, kInboundNRKeyName, type, value}));
}

void StoreEndpoint::ForceAnswer(const std::wstring& operation, const std::wstring& answer) const {
    ExpectRynstoreSucceeded(Rynstore({L"fail", m_id, operation, answer}));
}

std::wstring StoreEndpoint::StoredInboundNR() const {
    // A failure comes back as text, for the test to compare.
    const auto error = [](HRESULT hr) {
        wchar_t text[32];
        swprintf(text, 32, L"error 0x%08lX", static_cast<unsigned long>(hr));
        return std::wstring(text);
    };
    ComPtr<IEndpointPolicyConfig> store;
    HRESULT hr = CoCreateInstance(CLSID_EndpointPolicyConfig, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(store.put()));
    if (FAILED(hr)) return error(hr);
    UniquePropVariant value;
    hr = store->ReadEndpointProperty(m_id.c_str(), kEffectsPropertyStore, &PKEY_InboundNR, value.get());
    if (hr != S_OK) return error(hr);
    if (value->vt == VT_EMPTY) return L"empty";
    if (value->vt != VT_BLOB) return L"vt " + std::to_wstring(value->vt);
    std::wstring text = L"blob ";
    for (ULONG i = 0; i < value->blob.cbSize; ++i) {
        wchar_t digits[3];
        swprintf(digits, 3, L"%02x", value->blob.pBlobData[i]);
        text += digits;
    }
    return text;
}

}  // namespace rynapi::test
