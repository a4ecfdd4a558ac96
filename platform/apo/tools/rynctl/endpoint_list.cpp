#include "endpoint_list.h"

#include <mmdeviceapi.h>
// PKEY_Device_FriendlyName is declared by the header and defined by no import library.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <new>

#include "common/com_ptr.h"
#include "common/unique_resource.h"

namespace rynctl {
namespace {

const wchar_t* DataFlowName(IMMDevice* device) noexcept {
    rynapi::ComPtr<IMMEndpoint> endpoint;
    EDataFlow flow = eAll;
    if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), endpoint.put_void())) ||
        FAILED(endpoint->GetDataFlow(&flow))) {
        return L"unknown";
    }
    switch (flow) {
        case eRender:
            return L"render";
        case eCapture:
            return L"capture";
        default:
            return L"unknown";
    }
}

const wchar_t* StateName(IMMDevice* device) noexcept {
    DWORD state = 0;
    if (FAILED(device->GetState(&state))) return L"unknown";
    switch (state) {
        case DEVICE_STATE_ACTIVE:
            return L"active";
        case DEVICE_STATE_DISABLED:
            return L"disabled";
        case DEVICE_STATE_NOTPRESENT:
            return L"notpresent";
        case DEVICE_STATE_UNPLUGGED:
            return L"unplugged";
        default:
            return L"unknown";
    }
}

std::wstring FriendlyName(IMMDevice* device) {
    rynapi::ComPtr<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) return {};
    rynapi::UniquePropVariant name;
    if (FAILED(store->GetValue(PKEY_Device_FriendlyName, name.get())) || name->vt != VT_LPWSTR ||
        !name->pwszVal) {
        return {};
    }
    return name->pwszVal;
}

HRESULT Describe(IMMDevice* device, AudioEndpoint* pEndpoint) {
    rynapi::UniqueCoTaskMem<wchar_t> id;
    const HRESULT hr = device->GetId(id.put());
    if (FAILED(hr)) return hr;
    pEndpoint->id = id.get() ? id.get() : L"";
    pEndpoint->friendlyName = FriendlyName(device);
    pEndpoint->dataFlow = DataFlowName(device);
    pEndpoint->state = StateName(device);
    return S_OK;
}

}  // namespace

HRESULT ListAudioEndpoints(std::vector<AudioEndpoint>* pEndpoints) noexcept try {
    pEndpoints->clear();
    rynapi::ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IMMDeviceEnumerator), enumerator.put_void());
    if (FAILED(hr)) return hr;
    rynapi::ComPtr<IMMDeviceCollection> collection;
    hr = enumerator->EnumAudioEndpoints(eAll, DEVICE_STATEMASK_ALL, collection.put());
    if (FAILED(hr)) return hr;
    UINT count = 0;
    hr = collection->GetCount(&count);
    if (FAILED(hr)) return hr;

    std::vector<AudioEndpoint> endpoints;
    endpoints.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        rynapi::ComPtr<IMMDevice> device;
        hr = collection->Item(i, device.put());
        if (FAILED(hr)) return hr;
        AudioEndpoint endpoint;
        hr = Describe(device.get(), &endpoint);
        if (FAILED(hr)) return hr;
        endpoints.push_back(std::move(endpoint));
    }
    *pEndpoints = std::move(endpoints);
    return S_OK;
} catch (const std::bad_alloc&) {
    pEndpoints->clear();
    return E_OUTOFMEMORY;
}

}  // namespace rynctl
