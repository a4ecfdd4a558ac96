// Owns a PROPVARIANT: initialised empty (all zero, VT_EMPTY) on construction and
// released with PropVariantClear on destruction, which also frees what it points to.
#pragma once

#include <utility>

#include <propidl.h>

namespace rynapi {

class UniquePropVariant {
public:
    UniquePropVariant() noexcept { PropVariantInit(&m_value); }
    UniquePropVariant(const UniquePropVariant&) = delete;
    UniquePropVariant& operator=(const UniquePropVariant&) = delete;
    ~UniquePropVariant() { reset(); }

    PROPVARIANT* get() noexcept { return &m_value; }
    const PROPVARIANT* get() const noexcept { return &m_value; }
    const PROPVARIANT* operator->() const noexcept { return &m_value; }

    // PropVariantClear of the held value; it is empty afterwards.
    void reset() noexcept { PropVariantClear(&m_value); }
    // Hands the value over to the caller, who must clear it; this owner is empty afterwards.
    [[nodiscard]] PROPVARIANT release() noexcept {
        PROPVARIANT value = m_value;
        PropVariantInit(&m_value);
        return value;
    }
    // Clears the held value and returns its address for an out-parameter.
    PROPVARIANT* put() noexcept {
        reset();
        return &m_value;
    }

private:
    PROPVARIANT m_value;
};

}  // namespace rynapi
