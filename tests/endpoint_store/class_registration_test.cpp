// Registration of the store's class in the prefix's real HKEY_CLASSES_ROOT, through the
// exports of the built rynstore.dll, and activation through the registration.
//
// The class key is shared with other tests (the platform's class), so this program runs
// alone (RUN_SERIAL) and puts back whatever was registered before it.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "class_registration.h"
#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "store_test_helpers.h"
#include "support/hresult_printer.h"
#include "support/registry_tree.h"

namespace rynapi::test {
namespace {

using rynapi::UniqueHkey;
using store::kClassKeyPath;

constexpr HRESULT kTaken = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
constexpr wchar_t kBackupKeyPath[] = L"Software\\RynapiTests\\EndpointStoreClassBackup";
constexpr wchar_t kOtherModule[] = L"C:\\windows\\system32\\AudioSes.dll";

// Every name, type and byte of a key and its subkeys, to compare before and after.
std::wstring Snapshot(HKEY root, const std::wstring& path) {
    UniqueHkey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return L"(missing)";
    std::wstring text;
    for (DWORD i = 0;; ++i) {
        wchar_t szName[256];
        BYTE data[1024];
        DWORD cchName = ARRAYSIZE(szName);
        DWORD cbData = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key.get(), i, szName, &cchName, nullptr, &type, data, &cbData) != ERROR_SUCCESS)
            break;
        text += L"[" + std::wstring(szName) + L"]" + std::to_wstring(type) + L"=" +
                std::wstring(reinterpret_cast<wchar_t*>(data), cbData / sizeof(wchar_t)) + L";";
    }
    for (DWORD i = 0;; ++i) {
        wchar_t szName[256];
        DWORD cchName = ARRAYSIZE(szName);
        if (RegEnumKeyExW(key.get(), i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        text += L"{" + std::wstring(szName) + L":" + Snapshot(root, path + L"\\" + szName) + L"}";
    }
    return text;
}

// A REG_SZ value below HKEY_CLASSES_ROOT; empty when absent.
std::wstring ReadString(const std::wstring& path, LPCWSTR pszName) {
    return test::ReadString(HKEY_CLASSES_ROOT, path.c_str(), pszName);
}

void WriteServer(LPCWSTR pszServerKey, DWORD type, LPCWSTR pszPath) {
    UniqueHkey key;
    const std::wstring path = std::wstring(kClassKeyPath) + L"\\" + pszServerKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key.get(), nullptr, 0, type, reinterpret_cast<const BYTE*>(pszPath),
                             static_cast<DWORD>((wcslen(pszPath) + 1) * sizeof(wchar_t))));
}

class ClassRegistration : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_NE(nullptr, m_dll.module());
        // Keep what another test or a user registered, and start from a free class.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBackupKeyPath);
        UniqueHkey existing;
        m_hadRegistration =
            RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKeyPath, 0, KEY_READ, existing.put()) == ERROR_SUCCESS;
        if (m_hadRegistration) {
            UniqueHkey backup;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBackupKeyPath, 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, backup.put(), nullptr));
            ASSERT_EQ(ERROR_SUCCESS, RegCopyTreeW(existing.get(), nullptr, backup.get()));
            existing.reset();
            ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKeyPath));
        }
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKeyPath);
        if (m_hadRegistration) {
            UniqueHkey backup;
            UniqueHkey restored;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBackupKeyPath, 0, KEY_READ, backup.put()) ==
                    ERROR_SUCCESS &&
                RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                restored.put(), nullptr) == ERROR_SUCCESS) {
                EXPECT_EQ(ERROR_SUCCESS, RegCopyTreeW(backup.get(), nullptr, restored.get()));
            }
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBackupKeyPath);
        CoUninitialize();
    }

    HRESULT Register() const { return m_dll.Export<HRESULT(STDAPICALLTYPE*)()>("DllRegisterServer")(); }
    HRESULT Unregister() const { return m_dll.Export<HRESULT(STDAPICALLTYPE*)()>("DllUnregisterServer")(); }

    LoadedStore m_dll;
    bool m_hadRegistration = false;
};

TEST_F(ClassRegistration, AFreeClassIsRegisteredForTheModuleAndActivates) {
    ASSERT_HR(S_OK, Register());
    const std::wstring classKey = kClassKeyPath;
    EXPECT_EQ(L"Endpoint store stand-in", ReadString(classKey, nullptr));
    EXPECT_EQ(0,
              lstrcmpiW(StoreDllPath().c_str(), ReadString(classKey + L"\\InprocServer32", nullptr).c_str()))
        << "InprocServer32 names another file";
    EXPECT_EQ(L"Both", ReadString(classKey + L"\\InprocServer32", L"ThreadingModel"));
    // Registering again, for the same module, is no conflict.
    EXPECT_HR(S_OK, Register());

    // Real activation, from this apartment-threaded thread and from a free-threaded one.
    TestEndpoint endpoint(L"activation");
    auto roundTrip = [&](DWORD apartment) {
        CoInitializeEx(nullptr, apartment);
        ComPtr<IEndpointPolicyConfig> store;
        HRESULT hr =
            CoCreateInstance(CLSID_EndpointPolicyConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(store.put()));
        if (SUCCEEDED(hr)) {
            PROPVARIANT value;
            PropVariantInit(&value);
            value.vt = VT_UI4;
            value.ulVal = apartment;
            hr = store->WriteEndpointProperty(endpoint.id(), 1, &kInboundNrKey, &value);
            UniquePropVariant read;
            if (SUCCEEDED(hr)) hr = store->ReadEndpointProperty(endpoint.id(), 1, &kInboundNrKey, read.get());
            if (SUCCEEDED(hr) && (read->vt != VT_UI4 || read->ulVal != apartment)) hr = E_UNEXPECTED;
        }
        store.reset();
        CoUninitialize();
        return hr;
    };
    EXPECT_HR(S_OK, roundTrip(COINIT_APARTMENTTHREADED));
    HRESULT hrFreeThreaded = E_FAIL;
    std::thread([&] { hrFreeThreaded = roundTrip(COINIT_MULTITHREADED); }).join();
    EXPECT_HR(S_OK, hrFreeThreaded);

    // Unregistration removes the class key and with it the activation; the data stays.
    EXPECT_HR(S_OK, Unregister());
    EXPECT_EQ(L"(missing)", Snapshot(HKEY_CLASSES_ROOT, classKey));
    ComPtr<IEndpointPolicyConfig> store;
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_EndpointPolicyConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(store.put())));
    UniquePropVariant read;
    EXPECT_HR(S_OK, store::ReadProperty(endpoint.id(), 1, kInboundNrKey, read.get()));
    EXPECT_EQ(VT_UI4, read->vt);
    EXPECT_HR(S_OK, Unregister());
}

TEST_F(ClassRegistration, AnotherModulesRegistrationIsNeitherReplacedNorRemoved) {
    struct Case {
        const char* name;
        LPCWSTR serverKey;
        DWORD type;
        LPCWSTR path;
    } cases[] = {
        {"another in-process server", L"InprocServer32", REG_SZ, kOtherModule},
        {"another, as an expandable path", L"InprocServer32", REG_EXPAND_SZ,
         L"%SystemRoot%\\system32\\AudioSes.dll"},
        {"an out-of-process server", L"LocalServer32", REG_SZ, L"C:\\Program Files\\Audio\\audiosrv.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKeyPath);
        WriteServer(c.serverKey, c.type, c.path);
        const std::wstring before = Snapshot(HKEY_CLASSES_ROOT, kClassKeyPath);

        EXPECT_HR(kTaken, Register());
        EXPECT_EQ(before, Snapshot(HKEY_CLASSES_ROOT, kClassKeyPath));
        EXPECT_HR(S_OK, Unregister());
        EXPECT_EQ(before, Snapshot(HKEY_CLASSES_ROOT, kClassKeyPath));
    }
}

TEST_F(ClassRegistration, AClassKeyThatNamesNoServerIsFree) {
    WriteServer(L"InprocServer32", REG_SZ, L"");
    EXPECT_HR(S_OK, Register());
    EXPECT_EQ(0, lstrcmpiW(StoreDllPath().c_str(),
                           ReadString(std::wstring(kClassKeyPath) + L"\\InprocServer32", nullptr).c_str()));
}

// The module's own registration counts as its own whatever the case of its path; a key
// that someone added below the class meanwhile survives unregistration with the class key.
TEST_F(ClassRegistration, ItsOwnRegistrationIsRecognisedAndOnlyItsOwnPartRemoved) {
    std::wstring upper = StoreDllPath();
    CharUpperW(upper.data());
    WriteServer(L"InprocServer32", REG_SZ, upper.c_str());
    EXPECT_HR(S_OK, Register());

    UniqueHkey added;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CLASSES_ROOT,
                              (std::wstring(kClassKeyPath) + L"\\Implemented Categories").c_str(), 0, nullptr,
                              0, KEY_READ, nullptr, added.put(), nullptr));
    added.reset();
    EXPECT_HR(S_OK, Unregister());
    const std::wstring after = Snapshot(HKEY_CLASSES_ROOT, kClassKeyPath);
    EXPECT_NE(std::wstring::npos, after.find(L"{Implemented Categories:}")) << after;
    EXPECT_EQ(std::wstring::npos, after.find(L"InprocServer32")) << after;
}

// The platform's own registration tool drives the exports as users will.
TEST_F(ClassRegistration, Regsvr32RegistersAndUnregistersTheStore) {
    ChildResult run = RunProgram(L"regsvr32.exe", {L"/s", StoreDllPath()});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(0, lstrcmpiW(StoreDllPath().c_str(),
                           ReadString(std::wstring(kClassKeyPath) + L"\\InprocServer32", nullptr).c_str()));
    run = RunProgram(L"regsvr32.exe", {L"/s", L"/u", StoreDllPath()});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(L"(missing)", Snapshot(HKEY_CLASSES_ROOT, kClassKeyPath));

    WriteServer(L"InprocServer32", REG_SZ, kOtherModule);
    run = RunProgram(L"regsvr32.exe", {L"/s", StoreDllPath()});
    EXPECT_NE(0u, run.exitCode);
    EXPECT_EQ(0, lstrcmpiW(kOtherModule,
                           ReadString(std::wstring(kClassKeyPath) + L"\\InprocServer32", nullptr).c_str()));
}

// The tool registers the DLL beside it the same way, and says who holds the class when
// it cannot.
TEST_F(ClassRegistration, TheToolSaysWhoHoldsTheClass) {
    WriteServer(L"InprocServer32", REG_SZ, kOtherModule);
    ChildResult run = RunTool({L"register"});
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("C:\\windows\\system32\\AudioSes.dll")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("0x800700B7")) << run.err;
    run = RunTool({L"unregister"});
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_EQ(0, lstrcmpiW(kOtherModule,
                           ReadString(std::wstring(kClassKeyPath) + L"\\InprocServer32", nullptr).c_str()));

    RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKeyPath);
    run = RunTool({L"register"});
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_EQ(0, lstrcmpiW(StoreDllPath().c_str(),
                           ReadString(std::wstring(kClassKeyPath) + L"\\InprocServer32", nullptr).c_str()));
    run = RunTool({L"unregister"});
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_EQ(L"(missing)", Snapshot(HKEY_CLASSES_ROOT, kClassKeyPath));
}

}  // namespace
}  // namespace rynapi::test
