// The root of every object of the library: its reference count (or, for the contained part
// of an aggregate, the outer object), the threading model that counts it, and the steps a
// class may supply for its final construction and final release.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "server/critical_section.h"
#include "server/interface_table.h"

namespace rynapi {

// Written into an object's count first thing in its destruction, so that a Release made
// while it is torn down can never bring the count to 0 and start a second destruction.
inline constexpr LONG DestroyingCount = static_cast<LONG>(0xC0000001u);

// Objects called only on their apartment's thread: plain increments and decrements.
struct CComSingleThreadModel {
    static LONG Increment(LONG* p) noexcept { return ++*p; }
    static LONG Decrement(LONG* p) noexcept { return --*p; }
};

// Objects that any thread may use: atomic read-modify-write.
struct CComMultiThreadModel {
    static LONG Increment(LONG* p) noexcept { return InterlockedIncrement(p); }
    static LONG Decrement(LONG* p) noexcept { return InterlockedDecrement(p); }
};

class CComObjectRootBase {
public:
    CComObjectRootBase() noexcept : m_dwRef(0) {}

    // A class's own construction and release steps; the defaults do nothing.
    HRESULT FinalConstruct() noexcept { return S_OK; }
    void FinalRelease() noexcept {}
    // Whether a plain creator holds one reference around FinalConstruct.
    static constexpr bool kProtectFinalConstruct = false;

    // The contained part of an aggregate hands its IUnknown calls to the outer object.
    ULONG OuterAddRef() noexcept { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() noexcept { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID riid, void** ppv) noexcept {
        return m_pOuterUnknown->QueryInterface(riid, ppv);
    }

    union {
        LONG m_dwRef;               // own count of a plain object
        IUnknown* m_pOuterUnknown;  // contained part: the outer object, not AddRef'd
    };
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    ULONG InternalAddRef() noexcept { return static_cast<ULONG>(ThreadModel::Increment(&m_dwRef)); }
    ULONG InternalRelease() noexcept { return static_cast<ULONG>(ThreadModel::Decrement(&m_dwRef)); }
};

// Objects of the multi-thread model also own a lock of their own, made with the object
// and deleted with it.
template <>
class CComObjectRootEx<CComMultiThreadModel> : public CComObjectRootBase {
public:
    CComObjectRootEx() noexcept : m_critsec{}, m_bLockInitialized(false) {}
    CComObjectRootEx(const CComObjectRootEx&) = delete;
    CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;
    ~CComObjectRootEx() { DeleteObjectLock(); }

    ULONG InternalAddRef() noexcept { return static_cast<ULONG>(CComMultiThreadModel::Increment(&m_dwRef)); }
    ULONG InternalRelease() noexcept { return static_cast<ULONG>(CComMultiThreadModel::Decrement(&m_dwRef)); }

    // S_OK, or the failure of InitializeRecordLock (the lock then stays uninitialised).
    HRESULT InitializeObjectLock() noexcept {
        const HRESULT hr = InitializeRecordLock(&m_critsec);
        if (SUCCEEDED(hr)) m_bLockInitialized = true;
        return hr;
    }
    void DeleteObjectLock() noexcept {
        if (m_bLockInitialized) {
            m_bLockInitialized = false;
            DeleteCriticalSection(&m_critsec);
        }
    }

private:
    CRITICAL_SECTION m_critsec;
    bool m_bLockInitialized;
};

}  // namespace rynapi
