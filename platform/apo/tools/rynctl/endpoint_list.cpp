// The machine's audio endpoints and their defaults, from the platform's endpoint enumerator.
#include "endpoint_list.h"

#include <mmdeviceapi.h>
// PKEY_Device_FriendlyName is declared by the header and defined by no import library.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <algorithm>
#include <cwchar>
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
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(endpoint.put()))) ||
        FAILED(endpoint->GetDataFlow(&flow))) {
        return L"unknown";
    }
    switch (flow) {
        case eRender:
            return kRenderFlow;
        case eCapture:
            return kCaptureFlow;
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
                            IID_PPV_ARGS(pEnumerator->put()));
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

// The place of a name in `order`; names it does not hold come last.
template <size_t N>
size_t Rank(const wchar_t* name, const wchar_t* const (&order)[N]) noexcept {
    for (size_t i = 0; i < N; ++i) {
        if (std::wcscmp(name, order[i]) == 0) return i;
    }
    return N;
}

constexpr const wchar_t* kFlowOrder[] = {kCaptureFlow, kRenderFlow};
constexpr const wchar_t* kStateOrder[] = {kActiveState, L"disabled", L"notpresent", L"unplugged"};

int CompareIgnoringCase(const std::wstring& a, const std::wstring& b) noexcept {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) -
           CSTR_EQUAL;
}

bool ListedBefore(const AudioEndpoint& a, const AudioEndpoint& b) noexcept {
    const size_t flowA = Rank(a.dataFlow, kFlowOrder);
    const size_t flowB = Rank(b.dataFlow, kFlowOrder);
    if (flowA != flowB) return flowA < flowB;
    const size_t stateA = Rank(a.state, kStateOrder);
    const size_t stateB = Rank(b.state, kStateOrder);
    if (stateA != stateB) return stateA < stateB;
    const int byName = CompareIgnoringCase(a.friendlyName, b.friendlyName);
    if (byName != 0) return byName < 0;
    return a.id < b.id;
}

}  // namespace

void SortEndpoints(std::vector<AudioEndpoint>* pEndpoints) {
    std::sort(pEndpoints->begin(), pEndpoints->end(), ListedBefore);
}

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
    SortEndpoints(&endpoints);
    *pEndpoints = std::move(endpoints);
    return S_OK;
} catch (const std::bad_alloc&) {
    pEndpoints->clear();
    return E_OUTOFMEMORY;
}

}  // namespace rynctl
