// Allocations that fail inside rynapi.dll answer E_OUTOFMEMORY and leave the host running,
// also with GCC's shared runtime DLL loaded in the process before the module (as many
// MinGW-built programs ship it), whose presence changes how the module's start-up code
// registers its unwind tables.
#include <windows.h>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "support/allocation_fault.h"
#include "support/hresult_printer.h"
#include "support/loaded_server.h"
#include "support/module_path.h"

namespace rynapi::test {
namespace {

void* const kMarker = reinterpret_cast<void*>(0xdeadbeef);

class AllocationFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef SHARED_GCC_RUNTIME_PATH
        m_runtime.reset(LoadLibraryW(WindowsPath(SHARED_GCC_RUNTIME_PATH).c_str()));
        ASSERT_TRUE(m_runtime) << "LoadLibrary of " << SHARED_GCC_RUNTIME_PATH
                               << " failed: " << GetLastError();
#endif
        ASSERT_EQ(nullptr, GetModuleHandleW(m_path.c_str()));
    }

    UniqueModule m_runtime;  // loaded first, unloaded last
    const std::wstring m_path = WindowsPath(RYNAPI_DLL_PATH);
};

TEST_F(AllocationFailureTest, AnswersOutOfMemory) {
    struct Case {
        const char* name;
        bool bHoldClassObject;  // the class object is had before the fault; else it is the one refused
    };
    const Case cases[] = {
        {"the class object", false},
        {"an instance", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedServer server(m_path);
        ASSERT_TRUE(server) << "LoadLibrary failed: " << server.LoadError();
        AllocationFault fault(server.Module());
        ASSERT_TRUE(fault.Installed());
        {
            ComPtr<IClassFactory> factory;
            if (c.bHoldClassObject) {
                factory = server.ClassFactory();
                ASSERT_TRUE(factory);
            }
            fault.Arm();
            void* pv = kMarker;
            const HRESULT hr = c.bHoldClassObject
                                   ? factory->CreateInstance(nullptr, IID_IRynAPI, &pv)
                                   : server.GetClassObject(CLSID_RynAPI, IID_IClassFactory, &pv);
            fault.Disarm();
            EXPECT_HR(E_OUTOFMEMORY, hr);
            EXPECT_EQ(nullptr, pv);
            EXPECT_LE(1u, fault.Failures());
        }
        EXPECT_HR(S_OK, server.CanUnloadNow());
        // The module works again once memory is there.
        EXPECT_TRUE(server.ClassFactory());
    }
}

}  // namespace
}  // namespace rynapi::test
