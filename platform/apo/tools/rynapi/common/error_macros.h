// Early returns for failures, kept small and few.
#pragma once

#include "common/hresult.h"

// Returns the HRESULT of `expr` from the enclosing function when it is a failure.
#define RETURN_IF_FAILED(expr)                     \
    do {                                           \
        const HRESULT rynapi_hr_ = (expr);         \
        if (FAILED(rynapi_hr_)) return rynapi_hr_; \
    } while (0)

// Returns HRESULT_FROM_WIN32 of the Win32 code of `expr` when it is not ERROR_SUCCESS.
#define RETURN_IF_WIN32_ERROR(expr)                                                         \
    do {                                                                                    \
        const LONG rynapi_code_ = static_cast<LONG>(expr);                                  \
        if (rynapi_code_ != ERROR_SUCCESS) return ::rynapi::HResultFromWin32(rynapi_code_); \
    } while (0)
