// Owns a block of the task allocator (CoTaskMemAlloc), freed with CoTaskMemFree.
#pragma once

#include <utility>

#include <objbase.h>

namespace rynapi {

template <class T>
class UniqueCoTaskMem {
public:
    UniqueCoTaskMem() noexcept = default;
    explicit UniqueCoTaskMem(T* p) noexcept : m_p(p) {}
    UniqueCoTaskMem(const UniqueCoTaskMem&) = delete;
    UniqueCoTaskMem& operator=(const UniqueCoTaskMem&) = delete;
    UniqueCoTaskMem(UniqueCoTaskMem&& other) noexcept : m_p(other.release()) {}
    UniqueCoTaskMem& operator=(UniqueCoTaskMem&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueCoTaskMem() { reset(); }

    // Allocates `count` elements; null on failure.
    static UniqueCoTaskMem Allocate(size_t count) noexcept {
        return UniqueCoTaskMem(static_cast<T*>(CoTaskMemAlloc(count * sizeof(T))));
    }

    T* get() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void reset(T* p = nullptr) noexcept {
        T* old = std::exchange(m_p, p);
        if (old) CoTaskMemFree(old);
    }
    [[nodiscard]] T* release() noexcept { return std::exchange(m_p, nullptr); }
    T** put() noexcept {
        reset();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

}  // namespace rynapi
