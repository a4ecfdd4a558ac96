// A heap buffer of bytes that never throws: allocation failure is reported, not raised.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include <windows.h>

namespace rynapi::store {

class ByteBuffer {
public:
    ByteBuffer() noexcept = default;

    // Replaces the contents with cb uninitialised bytes; false (and empty) when out of memory.
    [[nodiscard]] bool Allocate(size_t cb) noexcept {
        m_data.reset(new (std::nothrow) BYTE[cb == 0 ? 1 : cb]);
        m_size = m_data ? cb : 0;
        return m_data != nullptr;
    }
    // Shortens the contents to cb bytes (cb no larger than the size).
    void Shrink(size_t cb) noexcept {
        if (cb < m_size) m_size = cb;
    }

    BYTE* data() noexcept { return m_data.get(); }
    const BYTE* data() const noexcept { return m_data.get(); }
    size_t size() const noexcept { return m_size; }

private:
    std::unique_ptr<BYTE[]> m_data;
    size_t m_size = 0;
};

}  // namespace rynapi::store
