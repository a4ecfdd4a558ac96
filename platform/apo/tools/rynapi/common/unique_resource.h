// One move-only owner for every kind of platform resource, with one set of verbs:
//   get()      the held value (for a value held in place, such as a PROPVARIANT, its address)
//   reset()    release the held value, or release it and take a new one
//   release()  give the held value up to the caller without releasing it
//   put()      release the held value, then return its address for an out-parameter
// Copying is deleted; moving hands the value over. Each kind of resource is a one-line
// alias below: UniqueAny names the handle type and its release function, and
// UniqueResource takes a traits class where the value is not a plain handle.
#pragma once

#include <type_traits>
#include <utility>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>

namespace rynapi {

// Traits: Empty() is the value that owns nothing; Close(value) releases an owned one.
template <class T, class Traits>
class UniqueResource {
public:
    UniqueResource() noexcept : m_value(Traits::Empty()) {}
    explicit UniqueResource(T value) noexcept : m_value(value) {}  // takes the value over
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueResource() { reset(); }

    // A handle is handed out by value, a value held in place by its address.
    decltype(auto) get() const noexcept {
        if constexpr (std::is_scalar_v<T>) {
            return m_value;
        } else {
            return &m_value;
        }
    }
    decltype(auto) get() noexcept {
        if constexpr (std::is_scalar_v<T>) {
            return m_value;
        } else {
            return &m_value;
        }
    }
    decltype(auto) operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return m_value != Traits::Empty(); }

    void reset(T value = Traits::Empty()) noexcept {
        T old = std::exchange(m_value, value);
        Traits::Close(old);
    }
    [[nodiscard]] T release() noexcept { return std::exchange(m_value, Traits::Empty()); }
    T* put() noexcept {
        reset();
        return &m_value;
    }

private:
    T m_value;
};

// Traits of a handle whose empty value is null (or 0) and whose release function takes it.
template <class T, auto CloseFunction>
struct NullClosedBy {
    static constexpr T Empty() noexcept { return T{}; }
    static void Close(T value) noexcept {
        if (value != T{}) (void)CloseFunction(value);
    }
};

template <class T, auto CloseFunction>
using UniqueAny = UniqueResource<T, NullClosedBy<T, CloseFunction>>;

// Traits of a kernel handle from the functions that answer INVALID_HANDLE_VALUE, not null,
// for failure (CreateFileW, CreateToolhelp32Snapshot): that value owns nothing, and is
// never handed to CloseHandle. (Null is never such a function's answer.)
struct InvalidValueClosedByCloseHandle {
    static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE value) noexcept {
        if (value != INVALID_HANDLE_VALUE) (void)CloseHandle(value);
    }
};

// A PROPVARIANT: empty (VT_EMPTY, all zero) until it holds something; PropVariantClear
// frees what it points to.
struct PropVariantTraits {
    static PROPVARIANT Empty() noexcept {
        PROPVARIANT value;
        PropVariantInit(&value);
        return value;
    }
    static void Close(PROPVARIANT& value) noexcept { (void)PropVariantClear(&value); }
};

// A VARIANT: VT_EMPTY until it holds something; VariantClear frees what it points to.
struct VariantTraits {
    static VARIANT Empty() noexcept {
        VARIANT value;
        VariantInit(&value);
        return value;
    }
    static void Close(VARIANT& value) noexcept { (void)VariantClear(&value); }
};

using UniqueHkey = UniqueAny<HKEY, &::RegCloseKey>;
using UniqueBstr = UniqueAny<BSTR, &::SysFreeString>;
// A handle whose empty value is null: what CreateEventW, CreateMutexExW, OpenProcess...
// answer for failure.
using UniqueHandle = UniqueAny<HANDLE, &::CloseHandle>;
// A handle whose empty value is INVALID_HANDLE_VALUE (InvalidValueClosedByCloseHandle).
using UniqueFileHandle = UniqueResource<HANDLE, InvalidValueClosedByCloseHandle>;
using UniqueModule = UniqueAny<HMODULE, &::FreeLibrary>;
using UniqueLocalMemory = UniqueAny<HLOCAL, &::LocalFree>;
template <class T>
using UniqueCoTaskMem = UniqueAny<T*, &::CoTaskMemFree>;
using UniquePropVariant = UniqueResource<PROPVARIANT, PropVariantTraits>;
using UniqueVariant = UniqueResource<VARIANT, VariantTraits>;

// `count` elements of the task allocator, uninitialised; empty when the allocation fails.
template <class T>
UniqueCoTaskMem<T> AllocateCoTaskMem(size_t count) noexcept {
    return UniqueCoTaskMem<T>(static_cast<T*>(CoTaskMemAlloc(count * sizeof(T))));
}

// Moves block to task-allocator storage of count elements, its contents kept; on failure
// block is as it was. A block not yet there is allocated rather than reallocated from
// null: Wine's allocator miscounts a spied CoTaskMemRealloc(nullptr, ...) and then
// refuses to revoke the spy.
template <class T>
bool ResizeCoTaskMem(UniqueCoTaskMem<T>& block, size_t count) noexcept {
    void* moved =
        block ? CoTaskMemRealloc(block.get(), count * sizeof(T)) : CoTaskMemAlloc(count * sizeof(T));
    if (moved == nullptr) return false;
    (void)block.release();  // the platform has moved or kept it; moved is the block now
    block.reset(static_cast<T*>(moved));
    return true;
}

}  // namespace rynapi
