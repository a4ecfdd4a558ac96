// The stand-in for the platform's endpoint policy-configuration object.
#include "support/policy_config_double.h"

#include <cstring>

#include "common/error_macros.h"

namespace rynapi::test {

PropertyValue PropertyValue::Blob(std::vector<BYTE> bytes) {
    PropertyValue value;
    value.vt = VT_BLOB;
    value.cbSize = static_cast<ULONG>(bytes.size());
    value.bytes = std::move(bytes);
    return value;
}

PropertyValue PropertyValue::BlobWithoutData(ULONG cbSize) {
    PropertyValue value;
    value.vt = VT_BLOB;
    value.cbSize = cbSize;
    value.bNullData = true;
    return value;
}

PropertyValue PropertyValue::OfType(VARTYPE vt) {
    PropertyValue value;
    value.vt = vt;
    if (vt == VT_LPWSTR) value.text = L"not a blob";
    if (vt == VT_UI4) value.ulVal = 1;
    return value;
}

PropertyValue CopyPropertyValue(const PROPVARIANT& source) {
    PropertyValue value;
    value.vt = source.vt;
    switch (source.vt) {
        case VT_BLOB:
            value.cbSize = source.blob.cbSize;
            value.bNullData = source.blob.pBlobData == nullptr;
            if (!value.bNullData)
                value.bytes.assign(source.blob.pBlobData, source.blob.pBlobData + source.blob.cbSize);
            break;
        case VT_UI4:
            value.ulVal = source.ulVal;
            break;
        case VT_LPWSTR:
            if (source.pwszVal != nullptr) value.text = source.pwszVal;
            break;
        default:
            break;
    }
    return value;
}

HRESULT FillPropVariant(const PropertyValue& value, PROPVARIANT* pValue) {
    PropVariantInit(pValue);
    switch (value.vt) {
        case VT_BLOB: {
            BYTE* data = nullptr;
            if (!value.bNullData && !value.bytes.empty()) {
                data = static_cast<BYTE*>(CoTaskMemAlloc(value.bytes.size()));
                if (data == nullptr) return E_OUTOFMEMORY;
                std::memcpy(data, value.bytes.data(), value.bytes.size());
            }
            pValue->blob.cbSize = value.cbSize;
            pValue->blob.pBlobData = data;
            break;
        }
        case VT_UI4:
            pValue->ulVal = value.ulVal;
            break;
        case VT_LPWSTR: {
            const size_t cb = (value.text.size() + 1) * sizeof(wchar_t);
            auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(cb));
            if (text == nullptr) return E_OUTOFMEMORY;
            std::memcpy(text, value.text.c_str(), cb);
            pValue->pwszVal = text;
            break;
        }
        default:
            break;
    }
    pValue->vt = value.vt;
    return S_OK;
}

ComPtr<PolicyConfigDouble> PolicyConfigDouble::Create() {
    return ComPtr<PolicyConfigDouble>(new PolicyConfigDouble());
}

void PolicyConfigDouble::ScriptRead(ReadAnswer answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readAnswer = std::move(answer);
}

void PolicyConfigDouble::ScriptWrite(HRESULT hr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeResult = hr;
}

void PolicyConfigDouble::SetStoreMode(bool bOn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_storeMode = bOn;
}

void PolicyConfigDouble::SetRecording(bool bOn) { m_recording.store(bOn); }

std::vector<PolicyConfigCall> PolicyConfigDouble::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void PolicyConfigDouble::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

HRESULT PolicyConfigDouble::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEndpointPolicyConfig)) {
        *ppv = static_cast<IEndpointPolicyConfig*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG PolicyConfigDouble::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG PolicyConfigDouble::Release() {
    const LONG refs = --m_refs;
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

HRESULT PolicyConfigDouble::RecordUnused() {
    Record(PolicyConfigCall{});
    return E_NOTIMPL;
}

void PolicyConfigDouble::Record(PolicyConfigCall call) {
    if (!m_recording.load()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
}

namespace {

PolicyConfigCall Describe(PolicyConfigCall::Method method, LPCWSTR pszEndpointId, int nStore,
                          const PROPERTYKEY* pKey) {
    PolicyConfigCall call;
    call.method = method;
    call.pszEndpointId = pszEndpointId;
    if (pszEndpointId != nullptr) call.endpointId = std::wstring(pszEndpointId);
    call.nStore = nStore;
    if (pKey != nullptr) call.key = *pKey;
    return call;
}

}  // namespace

HRESULT PolicyConfigDouble::ReadEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                                 PROPVARIANT* pValue) {
    if (m_recording.load()) Record(Describe(PolicyConfigCall::Method::Read, pszEndpointId, nStore, pKey));
    ReadAnswer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answer = m_readAnswer;
        if (m_storeMode && pszEndpointId != nullptr) {
            auto stored = m_store.find(pszEndpointId);
            if (stored != m_store.end()) answer = ReadAnswer{S_OK, stored->second};
        }
    }
    if (pValue == nullptr) return E_POINTER;
    RETURN_IF_FAILED(FillPropVariant(answer.value, pValue));
    m_lastReadData.store(pValue->vt == VT_BLOB     ? static_cast<const void*>(pValue->blob.pBlobData)
                         : pValue->vt == VT_LPWSTR ? static_cast<const void*>(pValue->pwszVal)
                                                   : nullptr);
    return answer.hr;
}

HRESULT PolicyConfigDouble::WriteEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                                  const PROPVARIANT* pValue) {
    PropertyValue value;
    if (pValue != nullptr) value = CopyPropertyValue(*pValue);
    if (m_recording.load()) {
        PolicyConfigCall call = Describe(PolicyConfigCall::Method::Write, pszEndpointId, nStore, pKey);
        call.value = value;
        Record(std::move(call));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (SUCCEEDED(m_writeResult) && m_storeMode && pszEndpointId != nullptr) m_store[pszEndpointId] = value;
    return m_writeResult;
}

// The class object that hands out the double.
class PolicyConfigRegistration::Factory final : public IClassFactory {
public:
    explicit Factory(PolicyConfigDouble* store) : m_store(store) {
        store->AddRef();  // the reference that m_store holds
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG refs = --m_refs;
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (pOuter != nullptr) return CLASS_E_NOAGGREGATION;
        RETURN_IF_FAILED(m_failure.load());
        const HRESULT hr = m_store->QueryInterface(riid, ppv);
        if (SUCCEEDED(hr)) ++m_created;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    std::atomic<HRESULT> m_failure{S_OK};
    std::atomic<LONG> m_created{0};

private:
    ~Factory() = default;

    std::atomic<LONG> m_refs{1};
    ComPtr<PolicyConfigDouble> m_store;
};

PolicyConfigRegistration::PolicyConfigRegistration(PolicyConfigDouble* store)
    : m_factory(new Factory(store)) {
    m_hr = CoRegisterClassObject(CLSID_EndpointPolicyConfig, m_factory.get(), CLSCTX_INPROC_SERVER,
                                 REGCLS_MULTIPLEUSE, &m_cookie);
}

PolicyConfigRegistration::~PolicyConfigRegistration() {
    if (SUCCEEDED(m_hr)) CoRevokeClassObject(m_cookie);
}

void PolicyConfigRegistration::FailCreation(HRESULT hr) { m_factory->m_failure.store(hr); }

LONG PolicyConfigRegistration::Created() const { return m_factory->m_created.load(); }

}  // namespace rynapi::test
