// PKEY_InboundNR: writing and reading the 8-byte record, and the two message boxes.
#include "control/inbound_nr.h"

#include "common/bounded_copy.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"

namespace rynapi {

namespace {

// Spelt as meant ("BBLOB", "blobl"): users and scripts know the boxes by these texts.
constexpr char kMessageCaption[] = "error";
constexpr char kNotBlobText[] = "NOT BBLOB";
constexpr char kSizeFormat[] = "cbData = %d, blobl.cbSize = %d";

// Whether the calling process's window station has a desktop that someone can see. A
// service's (session 0, such as "Service-0x0-3e7$") and that of a task run whether or not
// its user is signed in have none: a modal box there waits for a press that never comes.
// Where the platform cannot say, the station counts as visible and the box is shown.
bool WindowStationIsVisible() noexcept {
    // The process's own handle, which is not to be closed.
    const HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags = {};
    DWORD cbNeeded = 0;
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &cbNeeded))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Shows one of the two diagnostics and returns once the user has dismissed it; where
// nobody can see a desktop it returns at once without one.
void ShowDiagnostic(const char* pszText) noexcept {
    if (!WindowStationIsVisible()) return;
    MessageBoxA(nullptr, pszText, kMessageCaption, MB_OK);
}

void ShowSizeDiagnostic(ULONG cbStored) noexcept {
    // The longest text, with two 11-character numbers, is well inside this buffer.
    char text[64];
    wsprintfA(text, kSizeFormat, static_cast<int>(sizeof(InboundNRBlob)), static_cast<int>(cbStored));
    ShowDiagnostic(text);
}

}  // namespace

HRESULT WriteInboundNR(IEndpointPolicyConfig* pPolicyConfig, LPCWSTR pszEndpointId,
                       VARIANT_BOOL bEnable) noexcept {
    const PROPERTYKEY key = PKEY_InboundNR;
    const InboundNRBlob record = EncodeInboundNR(bEnable);

    auto bytes = AllocateCoTaskMem<BYTE>(sizeof record);
    if (!bytes) return E_OUTOFMEMORY;
    RETURN_IF_FAILED(checked::CopyBytes(bytes.get(), sizeof record, &record, sizeof record));

    // The value owns the bytes from here on; PropVariantClear frees them after the call.
    UniquePropVariant value;
    PROPVARIANT* pValue = value.get();
    pValue->vt = VT_BLOB;
    pValue->blob.cbSize = sizeof record;
    pValue->blob.pBlobData = bytes.release();

    return pPolicyConfig->WriteEndpointProperty(pszEndpointId, kEffectsPropertyStore, &key, pValue);
}

HRESULT ReadInboundNR(IEndpointPolicyConfig* pPolicyConfig, LPCWSTR pszEndpointId, bool* pbOn) noexcept {
    *pbOn = false;
    const PROPERTYKEY key = PKEY_InboundNR;
    InboundNRBlob record{1u, 0u};

    // Released on every path below, after any message has been dismissed.
    UniquePropVariant value;
    const HRESULT hr =
        pPolicyConfig->ReadEndpointProperty(pszEndpointId, kEffectsPropertyStore, &key, value.get());
    // Any answer but S_OK, S_FALSE included, ends the read.
    if (hr != S_OK) return hr;

    if (value->vt != VT_BLOB) {
        ShowDiagnostic(kNotBlobText);
        return E_FAIL;
    }
    const ULONG cbStored = value->blob.cbSize;
    if (cbStored > sizeof record) {
        ShowSizeDiagnostic(cbStored);
        return E_FAIL;
    }
    // A blob that claims bytes but carries no data is refused before the copy, with the
    // answer a null source gives a bounded copy (E_INVALIDARG). The copy below then
    // cannot fail.
    if (cbStored != 0 && value->blob.pBlobData == nullptr) return E_INVALIDARG;
    // A shorter value overwrites only the start of the preset record.
    RETURN_IF_FAILED(checked::CopyBytes(&record, sizeof record, value->blob.pBlobData, cbStored));
    *pbOn = IsInboundNROn(record);
    return S_OK;
}

}  // namespace rynapi
