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
            return kActiveState;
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

HRESULT IdOf(IMMDevice* device, std::wstring* pId) {
    rynapi::UniqueCoTaskMem<wchar_t> id;
    RETURN_IF_FAILED(device->GetId(id.put()));
    *pId = id.get() ? id.get() : L"";
    return S_OK;
}

HRESULT Describe(IMMDevice* device, AudioEndpoint* pEndpoint) {
    RETURN_IF_FAILED(IdOf(device, &pEndpoint->id));
    pEndpoint->friendlyName = FriendlyName(device);
    pEndpoint->dataFlow = DataFlowName(device);
    pEndpoint->state = StateName(device);
    return S_OK;
}

constexpr Role kRoles[] = {Role::kConsole, Role::kMultimedia, Role::kCommunications};

ERole PlatformRole(Role role) noexcept {
    switch (role) {
        case Role::kMultimedia:
            return eMultimedia;
        case Role::kCommunications:
            return eCommunications;
        default:
            return eConsole;
    }
}

HRESULT CreateEnumerator(rynapi::ComPtr<IMMDeviceEnumerator>* pEnumerator) noexcept {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IMMDeviceEnumerator), pEnumerator->put_void());
}

HRESULT DefaultEndpointId(IMMDeviceEnumerator* enumerator, EDataFlow flow, Role role, std::wstring* pId) {
    rynapi::ComPtr<IMMDevice> device;
    RETURN_IF_FAILED(enumerator->GetDefaultAudioEndpoint(flow, PlatformRole(role), device.put()));
    return IdOf(device.get(), pId);
}

void MarkDefaults(IMMDeviceEnumerator* enumerator, std::vector<AudioEndpoint>* pEndpoints) {
    for (const EDataFlow flow : {eRender, eCapture}) {
        for (const Role role : kRoles) {
            std::wstring id;
            // Ignored: a flow without a default (ERROR_NOT_FOUND) or whose default cannot
            // be read marks nothing.
            if (FAILED(DefaultEndpointId(enumerator, flow, role, &id))) continue;
            for (AudioEndpoint& endpoint : *pEndpoints) {
                if (endpoint.id == id) endpoint.defaultFor.push_back(role);
            }
        }
    }
}

}  // namespace

HRESULT DefaultCaptureEndpointId(Role role, std::wstring* pId) noexcept try {
    pId->clear();
    rynapi::ComPtr<IMMDeviceEnumerator> enumerator;
    RETURN_IF_FAILED(CreateEnumerator(&enumerator));
    std::wstring id;
    RETURN_IF_FAILED(DefaultEndpointId(enumerator.get(), eCapture, role, &id));
    *pId = std::move(id);
    return S_OK;
} catch (const std::bad_alloc&) {
    pId->clear();
    return E_OUTOFMEMORY;
}

HRESULT ListAudioEndpoints(std::vector<AudioEndpoint>* pEndpoints) noexcept try {
    pEndpoints->clear();
    rynapi::ComPtr<IMMDeviceEnumerator> enumerator;
    RETURN_IF_FAILED(CreateEnumerator(&enumerator));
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
    MarkDefaults(enumerator.get(), &endpoints);
    *pEndpoints = std::move(endpoints);
    return S_OK;
} catch (const std::bad_alloc&) {
    pEndpoints->clear();
    return E_OUTOFMEMORY;
}

}  // namespace rynctl
