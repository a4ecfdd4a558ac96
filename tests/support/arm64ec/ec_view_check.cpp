// Linked into every test program of the Arm64EC test tree, whose rynapi.dll is the
// ARM64X image: proves that the process ran against the image's Arm64EC view, so that a
// loader that silently mapped the native view instead fails the program.
//  - Every mapping of rynapi.dll in the process, seen by the loader's DLL notification,
//    must carry machine 0x8664 (AMD64) in its mapped headers: the ARM64X relocations that
//    make the EC view rewrite the file's 0xAA64.
//  - After the tests, the image is loaded once more and its class object's methods must
//    be Arm64EC code (RtlIsEcCode), not x64 code that needs an emulator, nor native ARM64.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "rynapi.h"

#include "support/hresult_printer.h"
#include "support/module_path.h"

namespace rynapi::test {
namespace {

// ntdll's DLL notification (LdrRegisterDllNotification), as the platform documents it.
struct DllNotificationData {
    ULONG Flags;
    const UNICODE_STRING* FullDllName;
    const UNICODE_STRING* BaseDllName;
    void* DllBase;
    ULONG SizeOfImage;
};
using DllNotification = VOID(CALLBACK*)(ULONG ulReason, const DllNotificationData* pData, void* pvContext);
using RegisterDllNotification = NTSTATUS(NTAPI*)(ULONG ulFlags, DllNotification pfnNotification,
                                                 void* pvContext, void** ppvCookie);
using IsEcCode = BOOLEAN(NTAPI*)(ULONG64 ullAddress);
constexpr ULONG kDllLoaded = 1;

std::atomic<long> g_mappings{0};
std::atomic<long> g_otherMachineMappings{0};
std::atomic<unsigned> g_otherMachine{0};

// The machine of an image as the loader mapped it.
WORD MappedMachine(const void* pvBase) {
    const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(pvBase);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(static_cast<const BYTE*>(pvBase) + dos->e_lfanew);
    return nt->FileHeader.Machine;
}

bool IsTestedImage(const UNICODE_STRING* pName) {
    static const wchar_t kName[] = L"rynapi.dll";
    const size_t cch = pName->Length / sizeof(wchar_t);
    return cch == wcslen(kName) && _wcsnicmp(pName->Buffer, kName, cch) == 0;
}

// Runs under the loader's lock: reads the mapped headers and nothing else.
VOID CALLBACK OnDllNotification(ULONG ulReason, const DllNotificationData* pData, void*) {
    if (ulReason != kDllLoaded || !IsTestedImage(pData->BaseDllName)) return;
    ++g_mappings;
    const WORD machine = MappedMachine(pData->DllBase);
    if (machine != IMAGE_FILE_MACHINE_AMD64) {
        ++g_otherMachineMappings;
        g_otherMachine = machine;
    }
}

class EcViewCheck : public ::testing::Environment {
public:
    void SetUp() override {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const auto registerNotification = reinterpret_cast<RegisterDllNotification>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
        ASSERT_NE(nullptr, registerNotification) << "ntdll has no LdrRegisterDllNotification";
        ASSERT_EQ(0, registerNotification(0, OnDllNotification, nullptr, &m_cookie))
            << "the DLL notification could not be registered";
    }

    void TearDown() override {
        EXPECT_EQ(0, g_otherMachineMappings.load())
            << "rynapi.dll was mapped with machine 0x" << std::hex << g_otherMachine.load()
            << " instead of its Arm64EC view's 0x8664";

        // The image once more, by its own path: mapped as the EC view, methods in EC code.
        const std::wstring path = WindowsPath(RYNAPI_EC_VIEW_IMAGE);
        const bool mapped = GetModuleHandleW(path.c_str()) != nullptr;
        const long before = g_mappings.load();
        const HMODULE module = LoadLibraryW(path.c_str());
        ASSERT_NE(nullptr, module) << "LoadLibrary of the ARM64X image failed: " << GetLastError();
        EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, MappedMachine(module));
        if (!mapped) EXPECT_LT(before, g_mappings.load()) << "the loader did not report the mapping";

        const auto isEcCode = reinterpret_cast<IsEcCode>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlIsEcCode")));
        ASSERT_NE(nullptr, isEcCode) << "ntdll has no RtlIsEcCode: not an Arm64EC process";
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        const auto getClassObject = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        ASSERT_NE(nullptr, getClassObject);
        IClassFactory* factory = nullptr;
        EXPECT_HR(S_OK, getClassObject(CLSID_RynAPI, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        if (factory != nullptr) {
            // Each method of the class object's table, by its address.
            const auto* const* table = *reinterpret_cast<void* const* const*>(factory);
            for (int i = 0; i < 5; ++i) {
                SCOPED_TRACE(i);
                EXPECT_TRUE(isEcCode(reinterpret_cast<ULONG64>(table[i])))
                    << "method " << i << " of the class object is not Arm64EC code";
            }
            factory->Release();
        }
        FreeLibrary(module);
    }

private:
    void* m_cookie = nullptr;
};

const auto* const g_check = ::testing::AddGlobalTestEnvironment(new EcViewCheck);

}  // namespace
}  // namespace rynapi::test
