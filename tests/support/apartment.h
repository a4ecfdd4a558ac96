// Enters a COM apartment for the calling thread for the scope's lifetime.
#pragma once

#include <objbase.h>

namespace rynapi::test {

class ApartmentScope {
public:
    explicit ApartmentScope(DWORD dwModel = COINIT_APARTMENTTHREADED) noexcept
        : m_hr(CoInitializeEx(nullptr, dwModel)) {}
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;
    ~ApartmentScope() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }

    // CoInitializeEx's result (S_OK, or S_FALSE when the thread already was in one).
    HRESULT Result() const noexcept { return m_hr; }

private:
    HRESULT m_hr;
};

}  // namespace rynapi::test
