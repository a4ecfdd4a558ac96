// A registry tree read back as sorted text lines.
#include "support/registry_tree.h"

#include <algorithm>
#include <cstdio>

#include "common/unique_resource.h"

namespace rynapi::test {

namespace {

std::string Quote(const wchar_t* text, size_t cch) { return "\"" + Narrow(std::wstring(text, cch)) + "\""; }

std::string DescribeData(DWORD type, const std::vector<BYTE>& bytes) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(bytes.data());
    const size_t cch = bytes.size() / sizeof(wchar_t);
    char number[32];
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            size_t length = 0;
            while (length < cch && text[length] != L'\0') ++length;
            return std::string(type == REG_SZ ? "sz " : "expand_sz ") + Quote(text, length);
        }
        case REG_MULTI_SZ: {
            std::string out = "multi_sz";
            const char* separator = " ";
            size_t i = 0;
            while (i < cch && text[i] != L'\0') {
                size_t end = i;
                while (end < cch && text[end] != L'\0') ++end;
                out += separator + Quote(text + i, end - i);
                separator = ", ";
                i = end + 1;
            }
            return out;
        }
        case REG_DWORD:
            if (bytes.size() == 4) {
                DWORD value;
                std::copy(bytes.begin(), bytes.end(), reinterpret_cast<BYTE*>(&value));
                std::snprintf(number, sizeof number, "dword 0x%lx", static_cast<unsigned long>(value));
                return number;
            }
            break;
        default:
            break;
    }
    std::string out = type == REG_BINARY ? "binary" : "type" + std::to_string(type);
    for (BYTE b : bytes) {
        std::snprintf(number, sizeof number, " %02x", b);
        out += number;
    }
    return out;
}

// Recursive: the longest value name's buffer is on the heap, so that deep trees fit the
// stack.
void Describe(HKEY key, const std::string& prefix, std::vector<std::string>& lines) {
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index) {
        DWORD cchName = 16384;
        DWORD type = 0;
        DWORD cb = 0;
        if (RegEnumValueW(key, index, name.data(), &cchName, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS)
            break;
        std::vector<BYTE> bytes(cb);
        cchName = 16384;
        if (RegEnumValueW(key, index, name.data(), &cchName, nullptr, &type, bytes.data(), &cb) !=
            ERROR_SUCCESS)
            break;
        bytes.resize(cb);
        const std::string valueName = cchName == 0 ? "@" : Narrow(name.data());
        lines.push_back((prefix.empty() ? "" : prefix + " ") + valueName + " = " + DescribeData(type, bytes));
    }
    for (DWORD index = 0;; ++index) {
        DWORD cchName = 256;
        if (RegEnumKeyExW(key, index, name.data(), &cchName, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::string path = prefix.empty() ? Narrow(name.data()) : prefix + "\\" + Narrow(name.data());
        lines.push_back(path);
        UniqueHkey child;
        if (RegOpenKeyExW(key, name.data(), 0, KEY_READ, child.put()) == ERROR_SUCCESS)
            Describe(child.get(), path, lines);
    }
}

}  // namespace

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int cb = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
    std::string out(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), cb, nullptr,
                        nullptr);
    return out;
}

std::vector<std::string> DescribeTree(HKEY root) {
    std::vector<std::string> lines;
    Describe(root, "", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> DescribeTree(HKEY root, const wchar_t* subkey) {
    UniqueHkey key;
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    return DescribeTree(key.get());
}

bool KeyExists(HKEY root, const wchar_t* subkey) {
    UniqueHkey key;
    return RegOpenKeyExW(root, subkey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

LONG MakeKeyChain(HKEY root, const wchar_t* subkey, const std::wstring& name, int nDepth) {
    UniqueHkey key;
    LONG result = RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    for (int level = 0; result == ERROR_SUCCESS && level < nDepth; ++level) {
        UniqueHkey child;
        result = RegCreateKeyExW(key.get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(),
                                 nullptr);
        if (result != ERROR_SUCCESS) break;
        result = RegSetValueExW(child.get(), L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"deep"),
                                sizeof L"deep");
        key = std::move(child);
    }
    return result;
}

int KeyChainDepth(HKEY root, const wchar_t* subkey, const std::wstring& name) {
    UniqueHkey key;
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return -1;
    int depth = 0;
    for (;;) {
        UniqueHkey child;
        if (RegOpenKeyExW(key.get(), name.c_str(), 0, KEY_READ, child.put()) != ERROR_SUCCESS) return depth;
        ++depth;
        key = std::move(child);
    }
}

RegistryValue ReadValue(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    RegistryValue value;
    UniqueHkey key;
    value.result = RegOpenKeyExW(root, subkey, 0, KEY_READ, key.put());
    if (value.result != ERROR_SUCCESS) return value;
    DWORD cb = 0;
    value.result = RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &cb);
    if (value.result == ERROR_SUCCESS) {
        value.bytes.resize(cb);
        value.result = RegQueryValueExW(key.get(), name, nullptr, &value.type, value.bytes.data(), &cb);
        value.bytes.resize(cb);
    }
    return value;
}

std::wstring ReadString(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    const RegistryValue value = ReadValue(root, subkey, name);
    if (value.result != ERROR_SUCCESS || value.type != REG_SZ) return {};
    std::wstring text(reinterpret_cast<const wchar_t*>(value.bytes.data()),
                      value.bytes.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

}  // namespace rynapi::test
