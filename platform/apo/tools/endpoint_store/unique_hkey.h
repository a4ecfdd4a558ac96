// Owns an open registry key, closed with RegCloseKey.
#pragma once

#include <utility>

#include <windows.h>

namespace rynapi::store {

class UniqueHkey {
public:
    UniqueHkey() noexcept = default;
    explicit UniqueHkey(HKEY key) noexcept : m_key(key) {}
    UniqueHkey(const UniqueHkey&) = delete;
    UniqueHkey& operator=(const UniqueHkey&) = delete;
    UniqueHkey(UniqueHkey&& other) noexcept : m_key(other.release()) {}
    UniqueHkey& operator=(UniqueHkey&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHkey() { reset(); }

    HKEY get() const noexcept { return m_key; }
    explicit operator bool() const noexcept { return m_key != nullptr; }
    void reset(HKEY key = nullptr) noexcept {
        HKEY old = std::exchange(m_key, key);
        if (old) RegCloseKey(old);
    }
    [[nodiscard]] HKEY release() noexcept { return std::exchange(m_key, nullptr); }
    HKEY* put() noexcept {
        reset();
        return &m_key;
    }

private:
    HKEY m_key = nullptr;
};

}  // namespace rynapi::store
