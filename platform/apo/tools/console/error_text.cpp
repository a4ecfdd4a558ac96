#include "console/error_text.h"

#include "common/unique_resource.h"

namespace rynapi::console {
namespace {

struct KnownCode {
    HRESULT hr;
    const wchar_t* name;
};

constexpr KnownCode kKnownCodes[] = {
    {E_NOTIMPL, L"E_NOTIMPL"},
    {E_NOINTERFACE, L"E_NOINTERFACE"},
    {E_POINTER, L"E_POINTER"},
    {E_FAIL, L"E_FAIL"},
    {E_UNEXPECTED, L"E_UNEXPECTED"},
    {E_INVALIDARG, L"E_INVALIDARG"},
    {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
    {REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG"},
    {CLASS_E_NOAGGREGATION, L"CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, L"CLASS_E_CLASSNOTAVAILABLE"},
    {CO_E_NOTINITIALIZED, L"CO_E_NOTINITIALIZED"},
    {TYPE_E_LIBNOTREGISTERED, L"TYPE_E_LIBNOTREGISTERED"},
    {DISP_E_UNKNOWNNAME, L"DISP_E_UNKNOWNNAME"},
    {DISP_E_MEMBERNOTFOUND, L"DISP_E_MEMBERNOTFOUND"},
    {DISP_E_TYPEMISMATCH, L"DISP_E_TYPEMISMATCH"},
    {DISP_E_BADVARTYPE, L"DISP_E_BADVARTYPE"},
    {DISP_E_BADPARAMCOUNT, L"DISP_E_BADPARAMCOUNT"},
    {DISP_E_EXCEPTION, L"DISP_E_EXCEPTION"},
    {DISP_E_BADINDEX, L"DISP_E_BADINDEX"},
};

}  // namespace

std::wstring SystemMessage(HRESULT hr) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER hands out LocalAlloc memory.
    UniqueLocalMemory buffer;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(buffer.put()), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer) text.assign(static_cast<const wchar_t*>(buffer.get()), length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return text;
}

std::wstring HResultText(HRESULT hr) {
    std::wstring text = SystemMessage(hr);
    if (!text.empty()) return text;
    for (const KnownCode& known : kKnownCodes) {
        if (known.hr == hr) return known.name;
    }
    return L"unknown error";
}

}  // namespace rynapi::console
