// Owns an automation string, freed with SysFreeString.
#pragma once

#include <utility>

#include <oleauto.h>

namespace rynapi {

class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(BSTR value) noexcept : m_value(value) {}
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    UniqueBstr(UniqueBstr&& other) noexcept : m_value(other.release()) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueBstr() { reset(); }

    BSTR get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != nullptr; }
    void reset(BSTR value = nullptr) noexcept {
        BSTR old = std::exchange(m_value, value);
        if (old) SysFreeString(old);
    }
    [[nodiscard]] BSTR release() noexcept { return std::exchange(m_value, nullptr); }
    BSTR* put() noexcept {
        reset();
        return &m_value;
    }

private:
    BSTR m_value = nullptr;
};

}  // namespace rynapi
