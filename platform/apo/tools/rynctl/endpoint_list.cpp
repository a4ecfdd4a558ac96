#include "endpoint_list.h"

#include <mmdeviceapi.h>
// PKEY_Device_FriendlyName is declared by the header and defined by no import library.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <new>

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"

namespace rynctl {
namespace {

const wchar_t* DataFlowName(IMMDevice* device) noexcept {
    rynapi::ComPtr<IMMEndpoint> endpoint;
    EDataFlow flow = eAll;
    // A property that cannot be read is ignored here and below: the field says "unknown".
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
    // Ignored, as above: an endpoint whose name cannot be read is listed without one.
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
    RETURN_IF_FAILED(device->GetId(id.put()));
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
    RETURN_IF_FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IMMDeviceEnumerator), enumerator.put_void()));
    rynapi::ComPtr<IMMDeviceCollection> collection;
    RETURN_IF_FAILED(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATEMASK_ALL, collection.put()));
    UINT count = 0;
    RETURN_IF_FAILED(collection->GetCount(&count));

    std::vector<AudioEndpoint> endpoints;
    endpoints.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        rynapi::ComPtr<IMMDevice> device;
        RETURN_IF_FAILED(collection->Item(i, device.put()));
        AudioEndpoint endpoint;
        RETURN_IF_FAILED(Describe(device.get(), &endpoint));
        endpoints.push_back(std::move(endpoint));
    }
    *pEndpoints = std::move(endpoints);
    return S_OK;
} catch (const std::bad_alloc&) {
    pEndpoints->clear();
    return E_OUTOFMEMORY;
}

}  // namespace rynctl
