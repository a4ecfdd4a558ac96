// The serialized forms of a stored PROPVARIANT: writing and reading them.
#include "value_codec.h"

#include <cstring>

#include <objbase.h>

namespace rynapi::store {
namespace {

constexpr size_t kTypeBytes = 2;
// The platform's header: the type, two bytes it leaves unexplained, and the DWORD 1.
constexpr size_t kPlatformHeaderBytes = 8;
constexpr ULONG kPlatformHeaderMark = 1;

size_t HeaderBytes(ValueForm form) noexcept {
    return form == ValueForm::kPlatform ? kPlatformHeaderBytes : kTypeBytes;
}

void PutWord(BYTE* p, USHORT value) noexcept {
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
}

void PutDword(BYTE* p, ULONG value) noexcept {
    PutWord(p, static_cast<USHORT>(value));
    PutWord(p + 2, static_cast<USHORT>(value >> 16));
}

USHORT GetWord(const BYTE* p) noexcept { return static_cast<USHORT>(p[0] | (p[1] << 8)); }

ULONG GetDword(const BYTE* p) noexcept {
    return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
           (static_cast<ULONG>(p[3]) << 24);
}

HRESULT Serialize(ValueForm form, VARTYPE vt, const void* pPayload, size_t cbPayload,
                  ByteBuffer* pOut) noexcept {
    const size_t cbHeader = HeaderBytes(form);
    if (!pOut->Allocate(cbHeader + cbPayload)) return E_OUTOFMEMORY;
    PutWord(pOut->data(), vt);
    if (form == ValueForm::kPlatform) {
        PutWord(pOut->data() + 2, 0);
        PutDword(pOut->data() + 4, kPlatformHeaderMark);
    }
    if (cbPayload != 0) std::memcpy(pOut->data() + cbHeader, pPayload, cbPayload);
    return S_OK;
}

}  // namespace

HRESULT EncodeValue(const PROPVARIANT* pValue, ByteBuffer* pOut, ValueForm form) noexcept {
    if (pOut == nullptr) return E_POINTER;
    *pOut = ByteBuffer();
    if (pValue == nullptr) return E_POINTER;

    switch (pValue->vt) {
        case VT_EMPTY:
            return Serialize(form, VT_EMPTY, nullptr, 0, pOut);
        case VT_BOOL: {
            BYTE payload[2];
            PutWord(payload, static_cast<USHORT>(pValue->boolVal));
            return Serialize(form, VT_BOOL, payload, sizeof payload, pOut);
        }
        case VT_UI4: {
            BYTE payload[4];
            PutDword(payload, pValue->ulVal);
            return Serialize(form, VT_UI4, payload, sizeof payload, pOut);
        }
        case VT_LPWSTR: {
            if (pValue->pwszVal == nullptr) return E_INVALIDARG;
            // The registry keeps a value's size in 32 bits; so does the count here.
            const size_t cch = wcslen(pValue->pwszVal) + 1;
            if (cch > (MAXDWORD - HeaderBytes(form)) / sizeof(WCHAR)) return E_INVALIDARG;
            // wchar_t is UTF-16LE on every Windows target, so the units copy as they are.
            return Serialize(form, VT_LPWSTR, pValue->pwszVal, cch * sizeof(WCHAR), pOut);
        }
        case VT_BLOB: {
            const ULONG cb = pValue->blob.cbSize;
            if (cb != 0 && pValue->blob.pBlobData == nullptr) return E_INVALIDARG;
            if (cb > MAXDWORD - HeaderBytes(form)) return E_INVALIDARG;
            return Serialize(form, VT_BLOB, pValue->blob.pBlobData, cb, pOut);
        }
        default:
            return DISP_E_BADVARTYPE;
    }
}

HRESULT DecodeValue(const BYTE* pData, size_t cbData, PROPVARIANT* pValue, ValueForm form) noexcept {
    if (pValue == nullptr) return E_POINTER;
    PropVariantInit(pValue);
    if (pData == nullptr && cbData != 0) return E_POINTER;
    const size_t cbHeader = HeaderBytes(form);
    if (cbData < cbHeader) return kUndecodableValue;
    // Bytes 2-3 of the platform's header are not looked at: their meaning is unknown.
    if (form == ValueForm::kPlatform && GetDword(pData + 4) != kPlatformHeaderMark) return kUndecodableValue;

    const VARTYPE vt = GetWord(pData);
    const BYTE* pPayload = pData + cbHeader;
    const size_t cbPayload = cbData - cbHeader;

    switch (vt) {
        case VT_EMPTY:
            return cbPayload == 0 ? S_OK : kUndecodableValue;
        case VT_BOOL:
            if (cbPayload != 2) return kUndecodableValue;
            pValue->boolVal = static_cast<VARIANT_BOOL>(GetWord(pPayload));
            pValue->vt = VT_BOOL;
            return S_OK;
        case VT_UI4:
            if (cbPayload != 4) return kUndecodableValue;
            pValue->ulVal = GetDword(pPayload);
            pValue->vt = VT_UI4;
            return S_OK;
        case VT_LPWSTR: {
            // Whole UTF-16 units, ending in the only NUL.
            if (cbPayload < sizeof(WCHAR) || cbPayload % sizeof(WCHAR) != 0) return kUndecodableValue;
            const size_t cch = cbPayload / sizeof(WCHAR);
            for (size_t i = 0; i < cch; ++i) {
                const bool isNul = GetWord(pPayload + i * sizeof(WCHAR)) == 0;
                if (isNul != (i == cch - 1)) return kUndecodableValue;
            }
            auto* pszValue = static_cast<LPWSTR>(CoTaskMemAlloc(cbPayload));
            if (pszValue == nullptr) return E_OUTOFMEMORY;
            std::memcpy(pszValue, pPayload, cbPayload);
            pValue->pwszVal = pszValue;
            pValue->vt = VT_LPWSTR;
            return S_OK;
        }
        case VT_BLOB: {
            if (cbPayload > MAXDWORD) return kUndecodableValue;
            BYTE* pBytes = nullptr;
            if (cbPayload != 0) {
                pBytes = static_cast<BYTE*>(CoTaskMemAlloc(cbPayload));
                if (pBytes == nullptr) return E_OUTOFMEMORY;
                std::memcpy(pBytes, pPayload, cbPayload);
            }
            pValue->blob.cbSize = static_cast<ULONG>(cbPayload);
            pValue->blob.pBlobData = pBytes;
            pValue->vt = VT_BLOB;
            return S_OK;
        }
        default:
            return kUndecodableValue;
    }
}

HRESULT DecodeStoredValue(HRESULT hrRead, DWORD type, const ByteBuffer& bytes, PROPVARIANT* pValue,
                          ValueForm form) noexcept {
    if (pValue == nullptr) return E_POINTER;
    PropVariantInit(pValue);
    if (FAILED(hrRead)) return hrRead;
    if (hrRead == S_FALSE) return S_OK;
    if (type != REG_BINARY) return kUndecodableValue;
    return DecodeValue(bytes.data(), bytes.size(), pValue, form);
}

}  // namespace rynapi::store
