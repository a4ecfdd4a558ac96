// Move-only owners of platform resources, all with the same verbs:
//   get()     the held value
//   reset()   release the held value (or take a new one)
//   release() give the held value up to the caller without releasing it
//   put()     release the held value, then return its address for an out-parameter
// Interface queries take the identifier from the target's type: p.QueryTo(&q), and
// IID_PPV_ARGS(q.put()) for a function that takes an identifier and an address.
#pragma once

#include <utility>

#include <unknwn.h>

namespace rynapi {

// Owns one reference to a COM interface.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    explicit ComPtr(T* p) noexcept : m_p(p) {}  // takes over a reference, adds none
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(other.release()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    void reset(T* p = nullptr) noexcept {
        T* old = std::exchange(m_p, p);
        if (old) old->Release();
    }
    [[nodiscard]] T* release() noexcept { return std::exchange(m_p, nullptr); }
    T** put() noexcept {
        reset();
        return &m_p;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // QueryInterface of the held object for U, the identifier being __uuidof(U);
    // *pTarget is null on failure.
    template <class U>
    HRESULT QueryTo(ComPtr<U>* pTarget) const noexcept {
        return m_p->QueryInterface(__uuidof(U), pTarget->put_void());
    }

private:
    T* m_p = nullptr;
};

}  // namespace rynapi
