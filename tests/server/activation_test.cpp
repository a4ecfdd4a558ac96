// Real activation: CoCreateInstance finds rynapi.dll through a class key that the test
// writes under HKEY_LOCAL_MACHINE\Software\Classes of its prefix, and CoFreeUnusedLibrariesEx
// unloads it again once nothing holds it. (Wine's HKCR does not merge per-user classes.)
#include <windows.h>

#include <gtest/gtest.h>

#include "rynapi.h"

#include "support/apartment.h"
#include "support/hresult_printer.h"
#include "support/module_path.h"
#include "support/policy_config_double.h"
#include "support/registry_scopes.h"

namespace rynapi::test {
namespace {

TEST(ActivationTest, CreatedThroughTheRegistryAndUnloadedWhenUnused) {
    ApartmentScope apartment;
    ASSERT_HR(S_OK, apartment.Result());
    auto store = PolicyConfigDouble::Create();
    store->SetStoreMode(true);
    PolicyConfigRegistration registration(store.get());
    ASSERT_HR(S_OK, registration.Result());
    const std::wstring path = WindowsPath(RYNAPI_DLL_PATH);
    ClassKeyScope classKey(path);
    ASSERT_EQ(ERROR_SUCCESS, classKey.Result()) << "class key " << ClassKeyPath().size();
    ASSERT_EQ(nullptr, GetModuleHandleW(path.c_str()));

    ComPtr<IRynAPI> object;
    ASSERT_HR(S_OK,
              CoCreateInstance(CLSID_RynAPI, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.put())));
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
    EXPECT_EQ(1, registration.Created());  // its final construction reached the double

    wchar_t endpoint[] = L"{0.0.1.00000000}.{activation}";
    EXPECT_HR(S_OK, object->EnableInboundNR(endpoint, VARIANT_TRUE));
    VARIANT_BOOL bEnable = 0;
    EXPECT_HR(S_OK, object->IsInboundNREnabled(endpoint, &bEnable));
    EXPECT_EQ(1, bEnable);

    // Held by an instance: it stays.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
    object.reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(nullptr, GetModuleHandleW(path.c_str()));
}

}  // namespace
}  // namespace rynapi::test
