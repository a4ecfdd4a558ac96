// rynstore.exe: manages the endpoint store from the command line, through the same code
// as rynstore.dll. Exit codes: 0 success, 1 failure (the HRESULT in hex and the
// platform's text on the error stream), 2 usage error.
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "class_registration.h"
#include "endpoint_registry.h"
#include "platform_endpoints.h"
#include "value_codec.h"

#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "console/console_output.h"
#include "console/error_text.h"
#include "control/policy_config.h"

namespace {

using rynapi::store::ByteBuffer;
using rynapi::store::PlatformEndpoint;
using rynapi::store::ValueForm;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr wchar_t kUsage[] =
    L"usage: rynstore <command> [arguments]\n"
    L"\n"
    L"  add <id>                       add an endpoint, both of its stores empty\n"
    L"  remove <id>                    remove an endpoint and all of its properties\n"
    L"  list                           list the endpoints\n"
    L"  show <id> [<key>] [--device]   show the properties of the endpoint's effects store\n"
    L"                                 (with --device, of its device store), or one of them\n"
    L"  set <id> <key> <type> <value> [--device]\n"
    L"                                 store a property; <type> is one of\n"
    L"                                   empty             (no value needed)\n"
    L"                                   blob <hex>        bytes as hex digits, - for none\n"
    L"                                   ui4 <number>      decimal, or hex after 0x\n"
    L"                                   bool <b>          true, false, -1 or 0\n"
    L"                                   lpwstr <text>\n"
    L"                                   raw <hex>         the serialized bytes themselves,\n"
    L"                                                     whether they decode or not\n"
    L"  fail <id> read|write <hresult>|none\n"
    L"                                 make every read (or write) of the endpoint answer\n"
    L"                                 <hresult> (hex, e.g. 80004005 or 0x1) instead of\n"
    L"                                 working; none makes it work again\n"
    L"  register                       register rynstore.dll beside this program for the\n"
    L"                                 policy-configuration class, unless another module is\n"
    L"                                 registered for it\n"
    L"  unregister                     remove that registration when it names rynstore.dll\n"
    L"  --help                         show this text\n"
    L"\n"
    L"<key> is a property key, {fmtid},pid; PKEY_InboundNR is\n"
    L"{62ED63E1-4BA0-45BA-B9C5-07A20F57F1DD},2531946496.\n"
    L"\n"
    L"The platform's own endpoints (rynctl list shows them) are endpoints of the store\n"
    L"without being added: show and set reach their effects store, kept under the\n"
    L"platform's key of the endpoint; add refuses them, and list shows only the endpoints\n"
    L"added by hand.\n";

void Out(const std::wstring& text) { rynapi::console::WriteOut(text); }
void Err(const std::wstring& text) { rynapi::console::WriteErr(text); }

// "0x80070490 Element not found." with the platform's text, when it has one.
std::wstring HrText(HRESULT hr) {
    const std::wstring message = rynapi::console::SystemMessage(hr);
    return rynapi::console::HResultHex(hr) + (message.empty() ? L"" : L" " + message);
}

// Where a command's failed HRESULT ends: converted to exit code 1, with its text.
int Fail(const std::wstring& what, HRESULT hr) {
    Err(L"rynstore: " + what + L": " + HrText(hr) + L"\n");
    return kExitFailed;
}

int Usage(const std::wstring& problem) {
    Err(L"rynstore: " + problem + L"\n" +
        L"usage: rynstore add|remove|list|show|set|fail|register|unregister ...; "
        L"rynstore --help for more\n");
    return kExitUsage;
}

std::wstring Hex(const BYTE* pData, size_t cbData) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    for (size_t i = 0; i < cbData; ++i) {
        text += kDigits[pData[i] >> 4];
        text += kDigits[pData[i] & 0xF];
    }
    return text;
}

// Hex digits (either case), an even number of them; "-" or nothing for no bytes.
bool ParseHexBytes(const std::wstring& text, std::vector<BYTE>* pBytes) {
    pBytes->clear();
    if (text == L"-") return true;
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const wchar_t ch = text[j];
            int digit = -1;
            if (ch >= L'0' && ch <= L'9') digit = ch - L'0';
            if (ch >= L'a' && ch <= L'f') digit = ch - L'a' + 10;
            if (ch >= L'A' && ch <= L'F') digit = ch - L'A' + 10;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        pBytes->push_back(static_cast<BYTE>(value));
    }
    return true;
}

// An HRESULT as up to 8 hex digits, with or without "0x".
bool ParseHresult(std::wstring text, HRESULT* phr) {
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) text.erase(0, 2);
    DWORD value = 0;
    if (!rynapi::store::ParseUnsigned32((L"0x" + text).c_str(), &value)) return false;
    *phr = static_cast<HRESULT>(value);
    return true;
}

// "<type> <value>" of a stored value as set takes it back, or "undecodable <hex>".
std::wstring DescribeStored(ValueForm form, DWORD type, const BYTE* pData, size_t cbData) {
    rynapi::UniquePropVariant value;
    if (type != REG_BINARY || FAILED(rynapi::store::DecodeValue(pData, cbData, value.put(), form)))
        return L"undecodable " + (cbData ? Hex(pData, cbData) : std::wstring(L"-"));
    const PROPVARIANT& v = *value.get();
    switch (v.vt) {
        case VT_EMPTY:
            return L"empty";
        case VT_BLOB:
            return L"blob " + (v.blob.cbSize ? Hex(v.blob.pBlobData, v.blob.cbSize) : std::wstring(L"-"));
        case VT_UI4:
            return L"ui4 " + std::to_wstring(v.ulVal);
        case VT_BOOL:
            if (v.boolVal == VARIANT_TRUE) return L"bool true";
            if (v.boolVal == VARIANT_FALSE) return L"bool false";
            return L"bool " + std::to_wstring(v.boolVal);
        case VT_LPWSTR:
            return std::wstring(L"lpwstr ") + v.pwszVal;
        default:
            return L"undecodable " + Hex(pData, cbData);
    }
}

// S_OK when the identifier names one of the platform's endpoints, which *pEndpoint then
// holds; S_FALSE when the store's own layout serves it (an endpoint added by hand, or
// none, which the store's functions then report); the platform's failure otherwise.
// Endpoints added by hand come first, as the store object looks for them.
HRESULT FindPlatformOnly(const std::wstring& id, PlatformEndpoint* pEndpoint) {
    if (rynapi::store::FindAddedEndpoint(id.c_str()) != rynapi::store::kEndpointNotFound) return S_FALSE;
    const HRESULT hr = rynapi::store::FindPlatformEndpoint(id.c_str(), pEndpoint);
    return hr == rynapi::store::kEndpointNotFound ? S_FALSE : hr;
}

struct Arguments {
    std::vector<std::wstring> words;  // the command and its operands
    bool device = false;
};

int Add(const std::wstring& id) {
    HRESULT hr = rynapi::store::ValidateEndpointId(id.c_str());
    if (SUCCEEDED(hr)) {
        // Added by hand, a platform endpoint would hide its properties beside the
        // platform's own key.
        PlatformEndpoint platform;
        hr = rynapi::store::FindPlatformEndpoint(id.c_str(), &platform);
        if (hr == S_OK) {
            return Fail(L"endpoint " + id + L" is the platform's; its properties are kept without adding it",
                        HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
        }
        if (hr == rynapi::store::kEndpointNotFound) hr = rynapi::store::AddEndpoint(id.c_str());
    }
    if (FAILED(hr)) return Fail(L"cannot add endpoint " + id, hr);
    Out(hr == S_FALSE ? L"endpoint " + id + L" was there already; its properties are kept\n"
                      : L"added endpoint " + id + L"\n");
    return kExitOk;
}

int Remove(const std::wstring& id) {
    const HRESULT hr = rynapi::store::RemoveEndpoint(id.c_str());
    if (FAILED(hr)) return Fail(L"cannot remove endpoint " + id, hr);
    Out(L"removed endpoint " + id + L"\n");
    return kExitOk;
}

int List() {
    const HRESULT hr = rynapi::store::ForEachEndpoint(
        [](void*, LPCWSTR pszEndpointId) -> HRESULT {
            Out(std::wstring(pszEndpointId) + L"\n");
            return S_OK;
        },
        nullptr);
    if (FAILED(hr)) return Fail(L"cannot list the endpoints", hr);
    return kExitOk;
}

int ShowOne(const std::wstring& id, int nStore, const PROPERTYKEY& key) {
    DWORD type = REG_NONE;
    ByteBuffer bytes;
    PlatformEndpoint platform;
    HRESULT hr = FindPlatformOnly(id, &platform);
    const ValueForm form = hr == S_OK ? ValueForm::kPlatform : ValueForm::kStore;
    if (hr == S_OK) {
        hr = rynapi::store::ReadPlatformStoredValue(platform, nStore, key, &type, &bytes);
    } else if (hr == S_FALSE) {
        hr = rynapi::store::ReadStoredValue(id.c_str(), nStore, key, &type, &bytes);
    }
    if (FAILED(hr)) return Fail(L"cannot read the property of endpoint " + id, hr);
    Out(hr == S_FALSE ? std::wstring(L"empty (never written)\n")
                      : DescribeStored(form, type, bytes.data(), bytes.size()) + L"\n");
    return kExitOk;
}

int ShowAll(const std::wstring& id, int nStore) {
    const auto print = [](void* pForm, LPCWSTR pszName, DWORD type, const BYTE* pData,
                          size_t cbData) -> HRESULT {
        const ValueForm form = *static_cast<const ValueForm*>(pForm);
        Out(std::wstring(pszName) + L" " + DescribeStored(form, type, pData, cbData) + L"\n");
        return S_OK;
    };
    PlatformEndpoint platform;
    HRESULT hr = FindPlatformOnly(id, &platform);
    ValueForm form = hr == S_OK ? ValueForm::kPlatform : ValueForm::kStore;
    if (hr == S_OK) {
        hr = rynapi::store::ForEachPlatformStoredValue(platform, nStore, print, &form);
        if (FAILED(hr)) return Fail(L"cannot read the properties of endpoint " + id, hr);
        return kExitOk;  // the platform's endpoints have no forced answers
    }
    if (hr == S_FALSE) hr = rynapi::store::ForEachStoredValue(id.c_str(), nStore, print, &form);
    if (FAILED(hr)) return Fail(L"cannot read the properties of endpoint " + id, hr);
    using rynapi::store::StoreOperation;
    for (StoreOperation operation : {StoreOperation::Read, StoreOperation::Write}) {
        HRESULT hrAnswer = S_OK;
        const HRESULT hrForced = rynapi::store::GetForcedAnswer(id.c_str(), operation, &hrAnswer);
        if (FAILED(hrForced)) return Fail(L"cannot read the forced answers of endpoint " + id, hrForced);
        if (hrForced == S_OK) {
            Out(std::wstring(L"(every ") + (operation == StoreOperation::Read ? L"read" : L"write") +
                L" answers " + rynapi::console::HResultHex(hrAnswer) + L")\n");
        }
    }
    return kExitOk;
}

int Set(const std::wstring& id, int nStore, const PROPERTYKEY& key, const std::wstring& type,
        const std::wstring* pValue) {
    std::vector<BYTE> raw;
    std::vector<BYTE> blob;
    // Points into this program's own buffers and the argument; it owns nothing to clear.
    PROPVARIANT borrowed;
    PropVariantInit(&borrowed);
    PROPVARIANT* pv = &borrowed;
    if (type == L"empty") {
        if (pValue && !pValue->empty()) return Usage(L"an empty value takes no operand");
    } else if (pValue == nullptr) {
        return Usage(L"set " + type + L" needs a value");
    } else if (type == L"blob") {
        if (!ParseHexBytes(*pValue, &blob)) return Usage(L"not hex bytes: " + *pValue);
        pv->vt = VT_BLOB;
        pv->blob.cbSize = static_cast<ULONG>(blob.size());
        pv->blob.pBlobData = blob.empty() ? nullptr : blob.data();
    } else if (type == L"ui4") {
        DWORD number = 0;
        if (!rynapi::store::ParseUnsigned32(pValue->c_str(), &number))
            return Usage(L"not a 32-bit unsigned number: " + *pValue);
        pv->vt = VT_UI4;
        pv->ulVal = number;
    } else if (type == L"bool") {
        pv->vt = VT_BOOL;
        if (*pValue == L"true" || *pValue == L"-1") {
            pv->boolVal = VARIANT_TRUE;
        } else if (*pValue == L"false" || *pValue == L"0") {
            pv->boolVal = VARIANT_FALSE;
        } else {
            return Usage(L"not true, false, -1 or 0: " + *pValue);
        }
    } else if (type == L"lpwstr") {
        pv->vt = VT_LPWSTR;
        pv->pwszVal = const_cast<LPWSTR>(pValue->c_str());
    } else if (type == L"raw") {
        if (!ParseHexBytes(*pValue, &raw)) return Usage(L"not hex bytes: " + *pValue);
    } else {
        return Usage(L"unknown type " + type + L" (empty, blob, ui4, bool, lpwstr or raw)");
    }

    PlatformEndpoint platform;
    HRESULT hr = FindPlatformOnly(id, &platform);
    const bool isRaw = type == L"raw";
    if (hr == S_OK) {
        hr = isRaw ? rynapi::store::WritePlatformStoredValue(platform, nStore, key, raw.data(), raw.size())
                   : rynapi::store::WritePlatformProperty(platform, nStore, key, pv);
    } else if (hr == S_FALSE) {
        hr = isRaw ? rynapi::store::WriteStoredValue(id.c_str(), nStore, key, raw.data(), raw.size())
                   : rynapi::store::WriteProperty(id.c_str(), nStore, key, pv);
    }
    if (FAILED(hr)) return Fail(L"cannot store the property of endpoint " + id, hr);
    return kExitOk;
}

int ForceAnswer(const std::wstring& id, const std::wstring& operationName, const std::wstring& answer) {
    using rynapi::store::StoreOperation;
    StoreOperation operation;
    if (operationName == L"read") {
        operation = StoreOperation::Read;
    } else if (operationName == L"write") {
        operation = StoreOperation::Write;
    } else {
        return Usage(L"fail takes read or write, not " + operationName);
    }
    if (answer == L"none") {
        const HRESULT hr = rynapi::store::ClearForcedAnswer(id.c_str(), operation);
        if (FAILED(hr)) return Fail(L"cannot clear the forced answer of endpoint " + id, hr);
        return kExitOk;
    }
    HRESULT hrAnswer = S_OK;
    if (!ParseHresult(answer, &hrAnswer)) return Usage(L"not an HRESULT in hex: " + answer);
    const HRESULT hr = rynapi::store::SetForcedAnswer(id.c_str(), operation, hrAnswer);
    if (FAILED(hr)) return Fail(L"cannot force the answer of endpoint " + id, hr);
    return kExitOk;
}

// rynstore.dll in this program's own folder.
HRESULT StoreModulePath(std::wstring* pPath) {
    ByteBuffer buffer;
    RETURN_IF_FAILED(rynapi::store::GetModulePath(nullptr, &buffer));
    std::wstring path(reinterpret_cast<LPCWSTR>(buffer.data()));
    const size_t slash = path.find_last_of(L"\\/");
    path.erase(slash == std::wstring::npos ? 0 : slash + 1);
    path += L"rynstore.dll";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return rynapi::HResultFromLastError();
    *pPath = path;
    return S_OK;
}

int Register() {
    std::wstring path;
    HRESULT hr = StoreModulePath(&path);
    if (FAILED(hr)) return Fail(L"cannot find rynstore.dll beside rynstore.exe", hr);
    hr = rynapi::store::RegisterStoreClass(path.c_str());
    if (hr == rynapi::store::kClassTakenByAnother) {
        ByteBuffer server;
        std::wstring other = L"another module";
        if (rynapi::store::GetRegisteredServer(&server) == S_OK)
            other = reinterpret_cast<LPCWSTR>(server.data());
        return Fail(other + L" is registered for the policy-configuration class; nothing changed", hr);
    }
    if (FAILED(hr)) return Fail(L"cannot register " + path, hr);
    Out(L"registered " + path + L"\n");
    return kExitOk;
}

int Unregister() {
    std::wstring path;
    HRESULT hr = StoreModulePath(&path);
    if (FAILED(hr)) return Fail(L"cannot find rynstore.dll beside rynstore.exe", hr);
    hr = rynapi::store::UnregisterStoreClass(path.c_str());
    if (FAILED(hr)) return Fail(L"cannot unregister " + path, hr);
    Out(hr == S_FALSE ? L"the class is not registered for " + path + L"; nothing changed\n"
                      : L"unregistered " + path + L"\n");
    return kExitOk;
}

int Run(const Arguments& args) {
    const std::vector<std::wstring>& w = args.words;
    if (w.empty()) return Usage(L"no command");
    const std::wstring& command = w[0];
    const size_t operands = w.size() - 1;
    auto takes = [&](size_t min, size_t max) { return operands >= min && operands <= max; };
    if (args.device && command != L"show" && command != L"set")
        return Usage(L"--device goes with show and set only");

    const int nStore = args.device ? rynapi::kDevicePropertyStore : rynapi::kEffectsPropertyStore;
    PROPERTYKEY key = {};
    if ((command == L"show" && operands == 2) || (command == L"set" && operands >= 2)) {
        if (!rynapi::store::ParsePropertyName(w[2].c_str(), &key))
            return Usage(L"not a property key {fmtid},pid: " + w[2]);
    }

    if (command == L"add" && takes(1, 1)) return Add(w[1]);
    if (command == L"remove" && takes(1, 1)) return Remove(w[1]);
    if (command == L"list" && takes(0, 0)) return List();
    if (command == L"show" && takes(1, 2))
        return operands == 2 ? ShowOne(w[1], nStore, key) : ShowAll(w[1], nStore);
    if (command == L"set" && takes(3, 4))
        return Set(w[1], nStore, key, w[3], operands == 4 ? &w[4] : nullptr);
    if (command == L"fail" && takes(3, 3)) return ForceAnswer(w[1], w[2], w[3]);
    if (command == L"register" && takes(0, 0)) return Register();
    if (command == L"unregister" && takes(0, 0)) return Unregister();
    for (const wchar_t* known :
         {L"add", L"remove", L"list", L"show", L"set", L"fail", L"register", L"unregister"}) {
        if (command == known) return Usage(L"wrong number of operands for " + command);
    }
    return Usage(L"unknown command " + command);
}

}  // namespace

// COM for the platform's endpoint enumerator, for the life of the program.
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

int wmain(int argc, wchar_t** argv) {
    const ComScope com;
    try {
        Arguments args;
        for (int i = 1; i < argc; ++i) {
            const std::wstring word = argv[i];
            if (word == L"--help" || word == L"-h" || word == L"/?") {
                Out(kUsage);
                return kExitOk;
            }
            if (word == L"--device") {
                args.device = true;
            } else if (word.size() > 2 && word.compare(0, 2, L"--") == 0) {
                return Usage(L"unknown option " + word);
            } else {
                args.words.push_back(word);
            }
        }
        return Run(args);
    } catch (const std::bad_alloc&) {
        return Fail(L"out of memory", E_OUTOFMEMORY);
    }
}
