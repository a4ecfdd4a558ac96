// The library's one exception type. It is raised only by a failed bounded copy
// (bounded_copy.h) and is always caught inside the library: no exception crosses an
// export or a virtual-table method.
#pragma once

#include <windows.h>

namespace rynapi {

class CBoundedCopyError {
public:
    explicit CBoundedCopyError(HRESULT hr) noexcept : m_hr(hr) {}
    HRESULT Error() const noexcept { return m_hr; }
    operator HRESULT() const noexcept { return m_hr; }

private:
    HRESULT m_hr;
};

[[noreturn]] void ThrowBoundedCopyError(HRESULT hr);

}  // namespace rynapi
