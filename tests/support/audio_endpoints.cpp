// The platform's audio endpoints as a test sees them, with their registry keys.
#include "support/audio_endpoints.h"

#include <gtest/gtest.h>

// PKEY_Device_FriendlyName is declared by the header and defined by no import library.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <sstream>

#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "support/end_to_end.h"

namespace rynapi::test {
namespace {

constexpr wchar_t kAudioKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\";

PlatformAudioEndpoint Describe(IMMDevice* device) {
    PlatformAudioEndpoint endpoint;
    UniqueCoTaskMem<wchar_t> id;
    EXPECT_EQ(S_OK, device->GetId(id.put()));
    if (id) endpoint.id = id.get();
    device->GetState(&endpoint.state);
    ComPtr<IMMEndpoint> flow;
    if (SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(flow.put())))) flow->GetDataFlow(&endpoint.flow);
    ComPtr<IPropertyStore> properties;
    UniquePropVariant name;
    if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, properties.put())) &&
        SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, name.get())) && name->vt == VT_LPWSTR) {
        endpoint.friendlyName = name->pwszVal;
    }
    // The platform names the endpoint's key by the braced GUID that ends its identifier.
    const size_t guid = endpoint.id.rfind(L".{");
    if (guid != std::wstring::npos) {
        endpoint.effectsKey = kAudioKey +
                              std::wstring(endpoint.flow == eCapture ? L"Capture\\" : L"Render\\") +
                              endpoint.id.substr(guid + 1) + L"\\FxProperties";
    }
    return endpoint;
}

ComPtr<IMMDeviceEnumerator> Enumerator() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                        IID_PPV_ARGS(enumerator.put()));
    EXPECT_EQ(S_OK, hr) << "the platform's endpoint enumerator";
    return enumerator;
}

}  // namespace

std::vector<PlatformAudioEndpoint> PlatformAudioEndpoints() {
    std::vector<PlatformAudioEndpoint> endpoints;
    const ComPtr<IMMDeviceEnumerator> enumerator = Enumerator();
    ComPtr<IMMDeviceCollection> collection;
    if (!enumerator || FAILED(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATEMASK_ALL, collection.put()))) {
        ADD_FAILURE() << "the platform's enumerator lists no endpoints";
        return endpoints;
    }
    UINT count = 0;
    collection->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> device;
        if (SUCCEEDED(collection->Item(i, device.put()))) endpoints.push_back(Describe(device.get()));
    }
    return endpoints;
}

PlatformAudioEndpoint DefaultCaptureEndpoint() {
    const ComPtr<IMMDeviceEnumerator> enumerator = Enumerator();
    ComPtr<IMMDevice> device;
    if (!enumerator || FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.put()))) {
        ADD_FAILURE() << "the platform has no default capture endpoint (is ALSA's null device the default?)";
        return {};
    }
    return Describe(device.get());
}

std::string QueryEffectsValueWithReg(const PlatformAudioEndpoint& endpoint, const std::wstring& name) {
    // The platform keeps its endpoints in the 64-bit registry view, which a 32-bit reg.exe
    // reads only when asked to.
    const ChildResult r =
        RunProgram(L"reg.exe", {L"query", L"HKLM\\" + endpoint.effectsKey, L"/v", name, L"/reg:64"});
    EXPECT_TRUE(r.started);
    // A line "    <name>    <type>    <data>" for the value.
    std::istringstream lines(WithoutCarriageReturns(r.out));
    const std::string narrowName(name.begin(), name.end());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string valueName, type, data;
        if (words >> valueName >> type && valueName == narrowName) {
            words >> data;
            return type + " " + data;
        }
    }
    return {};
}

void SetEffectsValue(const PlatformAudioEndpoint& endpoint, const std::wstring& name,
                     const std::string& bytes) {
    UniqueHkey effects;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, endpoint.effectsKey.c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, effects.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(effects.get(), name.c_str(), 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
}

void DeleteEffectsValue(const PlatformAudioEndpoint& endpoint, const std::wstring& name) {
    UniqueHkey effects;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, endpoint.effectsKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      effects.put()) == ERROR_SUCCESS)
        RegDeleteValueW(effects.get(), name.c_str());
}

}  // namespace rynapi::test
