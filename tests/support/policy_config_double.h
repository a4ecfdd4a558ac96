// A stand-in for the platform's endpoint policy-configuration object, which Wine lacks.
//
// It records every call (the endpoint pointer and a copy of its text, the store selector,
// the key, a copy of the value handed in) and answers as the test scripts it. In store
// mode a read of an endpoint that was written answers with what was written last, as
// the real store would. Registered with PolicyConfigRegistration it takes the place of
// the platform class, so that CoCreateInstance in this apartment reaches it:
//     auto store = PolicyConfigDouble::Create();
//     PolicyConfigRegistration registration(store.get());
//     ... CoCreateInstance(CLSID_EndpointPolicyConfig, ...) hands out `store` ...
#pragma once

#include <windows.h>
#include <propidl.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "control/policy_config.h"

namespace rynapi::test {

// A value as it travelled, copied out of its PROPVARIANT.
struct PropertyValue {
    VARTYPE vt = VT_EMPTY;
    ULONG cbSize = 0;         // VT_BLOB: blob.cbSize
    bool bNullData = false;   // VT_BLOB: blob.pBlobData was null
    std::vector<BYTE> bytes;  // VT_BLOB: the bytes (cbSize of them unless bNullData)
    ULONG ulVal = 0;          // VT_UI4
    std::wstring text;        // VT_LPWSTR

    static PropertyValue Blob(std::vector<BYTE> bytes);
    // A blob that claims cbSize bytes but carries a null data pointer.
    static PropertyValue BlobWithoutData(ULONG cbSize);
    static PropertyValue OfType(VARTYPE vt);
};

// What a read answers: the result and, whatever the result, the value it fills in.
struct ReadAnswer {
    HRESULT hr = S_OK;
    PropertyValue value;
};

struct PolicyConfigCall {
    enum class Method { Read, Write, Unused };
    Method method = Method::Unused;
    LPCWSTR pszEndpointId = nullptr;         // as received
    std::optional<std::wstring> endpointId;  // its text, when not null
    int nStore = -1;
    std::optional<PROPERTYKEY> key;  // absent for a null key pointer
    PropertyValue value;             // writes: the value handed in
};

class PolicyConfigDouble final : public IEndpointPolicyConfig {
public:
    // A new double with one reference, held by the returned owner.
    static ComPtr<PolicyConfigDouble> Create();

    // Every read answers `answer` (default: S_OK with VT_EMPTY) unless store mode has a
    // value for the endpoint.
    void ScriptRead(ReadAnswer answer);
    // Every write answers `hr` (default S_OK); in store mode a successful write is kept.
    void ScriptWrite(HRESULT hr);
    void SetStoreMode(bool bOn);
    // Whether calls are recorded (default: yes); benchmarks turn it off.
    void SetRecording(bool bOn);

    std::vector<PolicyConfigCall> Calls() const;
    void ClearCalls();
    LONG References() const { return m_refs.load(); }
    // The data block (blob bytes or text) that the last read handed out, or null.
    const void* LastReadData() const { return m_lastReadData.load(); }

    // IUnknown: IUnknown and IEndpointPolicyConfig.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // The slots nothing may call: recorded as Unused, E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE Unused3() override { return RecordUnused(); }
    HRESULT STDMETHODCALLTYPE Unused4() override { return RecordUnused(); }
    HRESULT STDMETHODCALLTYPE Unused5() override { return RecordUnused(); }
    HRESULT STDMETHODCALLTYPE Unused6() override { return RecordUnused(); }
    HRESULT STDMETHODCALLTYPE Unused7() override { return RecordUnused(); }
    HRESULT STDMETHODCALLTYPE Unused8() override { return RecordUnused(); }
    HRESULT STDMETHODCALLTYPE Unused9() override { return RecordUnused(); }

    HRESULT STDMETHODCALLTYPE ReadEndpointProperty(LPCWSTR pszEndpointId, int nStore, const PROPERTYKEY* pKey,
                                                   PROPVARIANT* pValue) override;
    HRESULT STDMETHODCALLTYPE WriteEndpointProperty(LPCWSTR pszEndpointId, int nStore,
                                                    const PROPERTYKEY* pKey,
                                                    const PROPVARIANT* pValue) override;

private:
    PolicyConfigDouble() = default;
    ~PolicyConfigDouble() = default;
    HRESULT RecordUnused();
    void Record(PolicyConfigCall call);

    std::atomic<LONG> m_refs{1};
    std::atomic<bool> m_recording{true};
    std::atomic<const void*> m_lastReadData{nullptr};
    mutable std::mutex m_mutex;
    std::vector<PolicyConfigCall> m_calls;
    ReadAnswer m_readAnswer;
    HRESULT m_writeResult = S_OK;
    bool m_storeMode = false;
    std::map<std::wstring, PropertyValue> m_store;
};

// Copies a PROPVARIANT out (blob bytes, VT_UI4, VT_LPWSTR).
PropertyValue CopyPropertyValue(const PROPVARIANT& value);
// Builds the PROPVARIANT a read hands out; its memory comes from the task allocator.
// E_OUTOFMEMORY when that fails.
HRESULT FillPropVariant(const PropertyValue& value, PROPVARIANT* pValue);

// Puts a class object that hands out `store` in place of CLSID_EndpointPolicyConfig for
// the calling apartment, and takes it away again at the end of the scope.
class PolicyConfigRegistration {
public:
    explicit PolicyConfigRegistration(PolicyConfigDouble* store);
    PolicyConfigRegistration(const PolicyConfigRegistration&) = delete;
    PolicyConfigRegistration& operator=(const PolicyConfigRegistration&) = delete;
    ~PolicyConfigRegistration();

    // CoRegisterClassObject's result.
    HRESULT Result() const { return m_hr; }
    // Makes CreateInstance fail with hr (S_OK: hand out the store again).
    void FailCreation(HRESULT hr);
    // Instances handed out so far.
    LONG Created() const;

private:
    class Factory;
    ComPtr<Factory> m_factory;
    DWORD m_cookie = 0;
    HRESULT m_hr = E_FAIL;
};

}  // namespace rynapi::test
