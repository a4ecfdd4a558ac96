// A task-allocator spy (CoRegisterMallocSpy): counts the allocations and frees of the
// whole process while it is registered, knows which blocks it saw allocated are still
// live, and can make allocations fail on request.
//
// The platform's spy sees every task-allocator call, those that PropVariantClear and
// SysFreeString make included, so a test proves that nothing is left behind with
//     MallocSpy spy; ASSERT_HR(S_OK, spy.Register());
//     ... the code under test ...
//     EXPECT_EQ(0u, spy.Outstanding());
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>

namespace rynapi::test {

class MallocSpy final : public IMallocSpy {
public:
    MallocSpy() = default;
    MallocSpy(const MallocSpy&) = delete;
    MallocSpy& operator=(const MallocSpy&) = delete;
    // Revokes the spy if it is still registered.
    ~MallocSpy();

    // Registers the spy for the process; CO_E_OBJISREG when another spy is registered.
    HRESULT Register();
    // Revokes it. The platform defers the revocation while blocks allocated under the
    // spy are still live (E_ACCESSDENIED).
    HRESULT Revoke();

    // Successful allocations (reallocations of a null block included) since Register.
    size_t Allocations() const { return m_allocations.load(); }
    // Frees of blocks that the spy saw allocated.
    size_t Frees() const { return m_frees.load(); }
    // Blocks allocated under the spy and not yet freed.
    size_t Outstanding() const;
    // Whether `p` is a live block allocated under the spy.
    bool IsLive(const void* p) const;
    // Makes the next `count` allocations fail (return null).
    void FailNextAllocations(size_t count) { m_failuresLeft.store(count); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IMallocSpy
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override;
    void* STDMETHODCALLTYPE PostAlloc(void* pActual) override;
    void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL fSpyed) override;
    void STDMETHODCALLTYPE PostFree(BOOL fSpyed) override;
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest,
                                        BOOL fSpyed) override;
    void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL fSpyed) override;
    void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL fSpyed) override;
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL fSpyed) override;
    void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL fSpyed) override;
    int STDMETHODCALLTYPE PostDidAlloc(void* pRequest, BOOL fSpyed, int fActual) override;
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    bool TakeFailure();

    std::atomic<size_t> m_allocations{0};
    std::atomic<size_t> m_frees{0};
    std::atomic<size_t> m_failuresLeft{0};
    bool m_registered = false;
    mutable std::mutex m_mutex;
    std::set<const void*> m_live;
    // The block being reallocated, between PreRealloc and PostRealloc (one thread at a
    // time: the platform holds its allocator lock around the pair).
    void* m_reallocFrom = nullptr;
    bool m_reallocFails = false;
};

}  // namespace rynapi::test
