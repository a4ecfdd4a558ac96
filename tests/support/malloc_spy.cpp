// The task-allocator spy: the process's allocations and frees, counted while registered.
#include "support/malloc_spy.h"

#include <limits>

namespace rynapi::test {

namespace {
// A size no heap can serve: a reallocation asked to fail is made to fail by the heap
// itself. (An allocation is failed by answering 0 from PreAlloc: the platform passes any
// other answer of PreAlloc over and allocates the size asked for.)
constexpr SIZE_T kImpossibleSize = std::numeric_limits<SIZE_T>::max() / 2;
}  // namespace

MallocSpy::~MallocSpy() {
    if (m_registered) Revoke();
}

HRESULT MallocSpy::Register() {
    const HRESULT hr = CoRegisterMallocSpy(this);
    if (SUCCEEDED(hr)) m_registered = true;
    return hr;
}

HRESULT MallocSpy::Revoke() {
    m_registered = false;
    return CoRevokeMallocSpy();
}

size_t MallocSpy::Outstanding() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live.size();
}

bool MallocSpy::IsLive(const void* p) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live.count(p) != 0;
}

bool MallocSpy::TakeFailure() {
    size_t left = m_failuresLeft.load();
    while (left != 0) {
        if (m_failuresLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

HRESULT MallocSpy::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
        *ppv = static_cast<IMallocSpy*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

SIZE_T MallocSpy::PreAlloc(SIZE_T cbRequest) { return TakeFailure() ? 0 : cbRequest; }

void* MallocSpy::PostAlloc(void* pActual) {
    if (pActual != nullptr) {
        ++m_allocations;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.insert(pActual);
    }
    return pActual;
}

void* MallocSpy::PreFree(void* pRequest, BOOL fSpyed) {
    if (pRequest != nullptr && fSpyed) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_live.erase(pRequest) != 0) ++m_frees;
    }
    return pRequest;
}

void MallocSpy::PostFree(BOOL) {}

SIZE_T MallocSpy::PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL fSpyed) {
    *ppNewRequest = pRequest;
    m_reallocFrom = fSpyed ? pRequest : nullptr;
    m_reallocFails = cbRequest != 0 && TakeFailure();
    return m_reallocFails ? kImpossibleSize : cbRequest;
}

void* MallocSpy::PostRealloc(void* pActual, BOOL) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pActual != nullptr) {
        // The old block is gone (moved or grown in place); the new one is live.
        if (m_reallocFrom != nullptr) m_live.erase(m_reallocFrom);
        else ++m_allocations;
        m_live.insert(pActual);
    } else if (!m_reallocFails && m_reallocFrom != nullptr) {
        // A reallocation to size 0 frees the block.
        if (m_live.erase(m_reallocFrom) != 0) ++m_frees;
    }
    m_reallocFrom = nullptr;
    m_reallocFails = false;
    return pActual;
}

void* MallocSpy::PreGetSize(void* pRequest, BOOL) { return pRequest; }
SIZE_T MallocSpy::PostGetSize(SIZE_T cbActual, BOOL) { return cbActual; }
void* MallocSpy::PreDidAlloc(void* pRequest, BOOL) { return pRequest; }
int MallocSpy::PostDidAlloc(void*, BOOL, int fActual) { return fActual; }

}  // namespace rynapi::test
