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
struct CSingleThreadPolicy {
    static LONG Increment(LONG* p) noexcept { return ++*p; }
    static LONG Decrement(LONG* p) noexcept { return --*p; }
};

// Objects that any thread may use: atomic read-modify-write.
struct CMultiThreadPolicy {
    static LONG Increment(LONG* p) noexcept { return InterlockedIncrement(p); }
    static LONG Decrement(LONG* p) noexcept { return InterlockedDecrement(p); }
};

class CObjectRootBase {
public:
    CObjectRootBase() noexcept : m_cRef(0) {}

    // A class's own construction and release steps; the defaults do nothing.
    HRESULT FinalConstruction() noexcept { return S_OK; }
    void FinalReleaseStep() noexcept {}
    // Whether a plain creator holds one reference around FinalConstruction.
    static constexpr bool kProtectFinalConstruction = false;

    // The contained part of an aggregate hands its IUnknown calls to the outer object.
    ULONG ForwardAddRef() noexcept { return m_pOuter->AddRef(); }
    ULONG ForwardRelease() noexcept { return m_pOuter->Release(); }
    HRESULT ForwardQueryInterface(REFIID riid, void** ppv) noexcept {
        return m_pOuter->QueryInterface(riid, ppv);
    }

    union {
        LONG m_cRef;         // own count of a plain object
        IUnknown* m_pOuter;  // contained part: the outer object, not AddRef'd
    };
};

template <class ThreadModel>
class CObjectRootT : public CObjectRootBase {
public:
    ULONG IncrementRef() noexcept { return static_cast<ULONG>(ThreadModel::Increment(&m_cRef)); }
    ULONG DecrementRef() noexcept { return static_cast<ULONG>(ThreadModel::Decrement(&m_cRef)); }
};

// Objects of the multi-thread model also own a lock of their own, made with the object
// and deleted with it.
template <>
class CObjectRootT<CMultiThreadPolicy> : public CObjectRootBase {
public:
    CObjectRootT() noexcept : m_lock{}, m_bLockInitialized(false) {}
    CObjectRootT(const CObjectRootT&) = delete;
    CObjectRootT& operator=(const CObjectRootT&) = delete;
    ~CObjectRootT() { DeleteObjectLock(); }

    ULONG IncrementRef() noexcept { return static_cast<ULONG>(CMultiThreadPolicy::Increment(&m_cRef)); }
    ULONG DecrementRef() noexcept { return static_cast<ULONG>(CMultiThreadPolicy::Decrement(&m_cRef)); }

    // S_OK, or the failure of InitializeRecordLock (the lock then stays uninitialised).
    HRESULT InitializeObjectLock() noexcept {
        const HRESULT hr = InitializeRecordLock(&m_lock);
        if (SUCCEEDED(hr)) m_bLockInitialized = true;
        return hr;
    }
    void DeleteObjectLock() noexcept {
        if (m_bLockInitialized) {
            m_bLockInitialized = false;
            DeleteCriticalSection(&m_lock);
        }
    }

private:
    CRITICAL_SECTION m_lock;
    bool m_bLockInitialized;
};

}  // namespace rynapi
