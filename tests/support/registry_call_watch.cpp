// Stand-ins for a module's registry imports that count, fail and check its calls.
#include "support/registry_call_watch.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>

#include "support/import_slot.h"

namespace rynapi::test {

namespace {

using Function = RegistryCallWatch::Function;

// The platform's own functions, found by name (never through an import table that a
// watch may have changed).
struct PlatformFunctions {
    decltype(&RegOpenKeyExW) openKey = nullptr;
    decltype(&RegCreateKeyExW) createKey = nullptr;
    decltype(&RegCloseKey) closeKey = nullptr;
    decltype(&RegDeleteKeyW) deleteKey = nullptr;
    decltype(&RegDeleteKeyExW) deleteKeyEx = nullptr;
    decltype(&RegEnumKeyExW) enumKey = nullptr;
    decltype(&RegQueryInfoKeyW) queryInfoKey = nullptr;
    decltype(&RegSetValueExW) setValue = nullptr;
    decltype(&RegDeleteValueW) deleteValue = nullptr;
    decltype(&RegQueryValueExW) queryValue = nullptr;
    decltype(&RegEnumValueW) enumValue = nullptr;
    decltype(&RegGetValueW) getValue = nullptr;
};

struct WatchState {
    std::recursive_mutex mutex;
    PlatformFunctions platform;
    bool armed = false;
    bool oneFunction = false;
    Function counted = Function::OpenKey;
    size_t calls = 0;
    size_t failing = 0;
    LONG code = ERROR_SUCCESS;
    bool failed = false;
    std::vector<std::wstring> allowed;
    std::map<HKEY, std::wstring> paths;
    std::vector<std::wstring> violations;
    std::function<void()> hook;
};

WatchState g_state;

template <class F>
F Find(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Runs the hook, outside the lock: it may block.
void RunHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
        hook = g_state.hook;
    }
    if (hook) hook();
}

// Runs the hook, counts a call and answers whether it is the one to fail (and with which
// code).
bool TakeFailure(Function function, LONG* pCode) {
    RunHook();
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    if (!g_state.armed) return false;
    if (g_state.oneFunction ? function != g_state.counted : function == Function::CloseKey) return false;
    ++g_state.calls;
    if (g_state.calls != g_state.failing) return false;
    g_state.failed = true;
    *pCode = g_state.code;
    return true;
}

std::wstring PathOf(HKEY key) {
    static const struct {
        HKEY key;
        const wchar_t* name;
    } predefined[] = {
        {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, L"HKEY_USERS"},
        {HKEY_PERFORMANCE_DATA, L"HKEY_PERFORMANCE_DATA"},
        {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"},
        {HKEY_DYN_DATA, L"HKEY_DYN_DATA"},
    };
    for (const auto& root : predefined)
        if (root.key == key) return root.name;
    auto found = g_state.paths.find(key);
    if (found != g_state.paths.end()) return found->second;
    wchar_t unknown[32];
    std::swprintf(unknown, 32, L"?%p", static_cast<void*>(key));
    return unknown;
}

std::wstring Below(HKEY key, LPCWSTR name) {
    std::wstring path = PathOf(key);
    if (name != nullptr && *name != L'\0') path += L"\\" + std::wstring(name);
    return path;
}

// Whether path is root or lies below it (registry names match without regard to case).
bool IsAtOrBelow(const std::wstring& path, const std::wstring& root) {
    if (path.size() < root.size() || _wcsnicmp(path.c_str(), root.c_str(), root.size()) != 0) return false;
    return path.size() == root.size() || path[root.size()] == L'\\';
}

// A change to the key at path: the key itself made or (bDeletion) removed, or (bValue) its
// value pszValue.
void CheckChange(const wchar_t* function, const std::wstring& path, LPCWSTR pszValue = nullptr,
                 bool bValue = false, bool bDeletion = false) {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    if (!g_state.armed || g_state.allowed.empty()) return;
    // A predefined key itself is never removed, whatever the roots allowed.
    const bool predefined = path.find(L'\\') == std::wstring::npos;
    for (const std::wstring& root : g_state.allowed) {
        if (predefined && bDeletion) break;
        if (IsAtOrBelow(path, root)) return;
        if (!bValue && IsAtOrBelow(root, path)) return;  // a key on the way to an allowed one
    }
    std::wstring line = std::wstring(function) + L" " + path;
    if (bValue) line += std::wstring(L" ") + (pszValue != nullptr && *pszValue != L'\0' ? pszValue : L"@");
    g_state.violations.push_back(line);
}

void NoteHandle(LONG result, HKEY parent, LPCWSTR name, const HKEY* phkResult) {
    if (result != ERROR_SUCCESS || phkResult == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    g_state.paths[*phkResult] = Below(parent, name);
}

LONG WINAPI OpenKeyStandIn(HKEY key, LPCWSTR name, DWORD options, REGSAM sam, PHKEY result) {
    LONG code;
    if (TakeFailure(Function::OpenKey, &code)) return code;
    const LONG r = g_state.platform.openKey(key, name, options, sam, result);
    NoteHandle(r, key, name, result);
    return r;
}

LONG WINAPI CreateKeyStandIn(HKEY key, LPCWSTR name, DWORD reserved, LPWSTR className, DWORD options,
                             REGSAM sam, const SECURITY_ATTRIBUTES* security, PHKEY result,
                             LPDWORD disposition) {
    LONG code;
    if (TakeFailure(Function::CreateKey, &code)) return code;
    CheckChange(L"RegCreateKeyExW", Below(key, name));
    const LONG r =
        g_state.platform.createKey(key, name, reserved, className, options, sam,
                                   const_cast<SECURITY_ATTRIBUTES*>(security), result, disposition);
    NoteHandle(r, key, name, result);
    return r;
}

LONG WINAPI CloseKeyStandIn(HKEY key) {
    LONG code;
    const bool fail = TakeFailure(Function::CloseKey, &code);
    const LONG r = g_state.platform.closeKey(key);
    {
        std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
        g_state.paths.erase(key);
    }
    return fail ? code : r;
}

LONG WINAPI DeleteKeyStandIn(HKEY key, LPCWSTR name) {
    LONG code;
    if (TakeFailure(Function::DeleteKey, &code)) return code;
    CheckChange(L"RegDeleteKeyW", Below(key, name), nullptr, false, true);
    return g_state.platform.deleteKey(key, name);
}

LONG WINAPI DeleteKeyExStandIn(HKEY key, LPCWSTR name, REGSAM sam, DWORD reserved) {
    LONG code;
    if (TakeFailure(Function::DeleteKeyEx, &code)) return code;
    CheckChange(L"RegDeleteKeyExW", Below(key, name), nullptr, false, true);
    return g_state.platform.deleteKeyEx(key, name, sam, reserved);
}

LONG WINAPI EnumKeyStandIn(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved,
                           LPWSTR className, LPDWORD cchClass, PFILETIME lastWrite) {
    LONG code;
    if (TakeFailure(Function::EnumKey, &code)) return code;
    return g_state.platform.enumKey(key, index, name, cchName, reserved, className, cchClass, lastWrite);
}

LONG WINAPI QueryInfoKeyStandIn(HKEY key, LPWSTR className, LPDWORD cchClass, LPDWORD reserved,
                                LPDWORD subkeys, LPDWORD maxSubkey, LPDWORD maxClass, LPDWORD values,
                                LPDWORD maxValueName, LPDWORD maxValue, LPDWORD security,
                                PFILETIME lastWrite) {
    LONG code;
    if (TakeFailure(Function::QueryInfoKey, &code)) return code;
    return g_state.platform.queryInfoKey(key, className, cchClass, reserved, subkeys, maxSubkey, maxClass,
                                         values, maxValueName, maxValue, security, lastWrite);
}

LONG WINAPI SetValueStandIn(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cb) {
    LONG code;
    if (TakeFailure(Function::SetValue, &code)) return code;
    CheckChange(L"RegSetValueExW", PathOf(key), name, true);
    return g_state.platform.setValue(key, name, reserved, type, data, cb);
}

LONG WINAPI DeleteValueStandIn(HKEY key, LPCWSTR name) {
    LONG code;
    if (TakeFailure(Function::DeleteValue, &code)) return code;
    CheckChange(L"RegDeleteValueW", PathOf(key), name, true);
    return g_state.platform.deleteValue(key, name);
}

LONG WINAPI QueryValueStandIn(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                              LPDWORD cb) {
    LONG code;
    if (TakeFailure(Function::QueryValue, &code)) return code;
    return g_state.platform.queryValue(key, name, reserved, type, data, cb);
}

LONG WINAPI EnumValueStandIn(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved,
                             LPDWORD type, LPBYTE data, LPDWORD cb) {
    LONG code;
    if (TakeFailure(Function::EnumValue, &code)) return code;
    return g_state.platform.enumValue(key, index, name, cchName, reserved, type, data, cb);
}

LONG WINAPI GetValueStandIn(HKEY key, LPCWSTR subkey, LPCWSTR name, DWORD flags, LPDWORD type, PVOID data,
                            LPDWORD cb) {
    LONG code;
    if (TakeFailure(Function::GetValue, &code)) return code;
    return g_state.platform.getValue(key, subkey, name, flags, type, data, cb);
}

// The stand-in for each import, by the name it is imported under.
struct StandIn {
    const char* dll;
    const char* name;
    void* function;
};

const StandIn kStandIns[] = {
    {"advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(&OpenKeyStandIn)},
    {"advapi32.dll", "RegCreateKeyExW", reinterpret_cast<void*>(&CreateKeyStandIn)},
    {"advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(&CloseKeyStandIn)},
    {"advapi32.dll", "RegDeleteKeyW", reinterpret_cast<void*>(&DeleteKeyStandIn)},
    {"advapi32.dll", "RegDeleteKeyExW", reinterpret_cast<void*>(&DeleteKeyExStandIn)},
    {"advapi32.dll", "RegEnumKeyExW", reinterpret_cast<void*>(&EnumKeyStandIn)},
    {"advapi32.dll", "RegQueryInfoKeyW", reinterpret_cast<void*>(&QueryInfoKeyStandIn)},
    {"advapi32.dll", "RegSetValueExW", reinterpret_cast<void*>(&SetValueStandIn)},
    {"advapi32.dll", "RegDeleteValueW", reinterpret_cast<void*>(&DeleteValueStandIn)},
    {"advapi32.dll", "RegQueryValueExW", reinterpret_cast<void*>(&QueryValueStandIn)},
    {"advapi32.dll", "RegEnumValueW", reinterpret_cast<void*>(&EnumValueStandIn)},
    {"advapi32.dll", "RegGetValueW", reinterpret_cast<void*>(&GetValueStandIn)},
};

void FindPlatformFunctions() {
    if (g_state.platform.openKey != nullptr) return;
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    PlatformFunctions& p = g_state.platform;
    p.openKey = Find<decltype(p.openKey)>(advapi, "RegOpenKeyExW");
    p.createKey = Find<decltype(p.createKey)>(advapi, "RegCreateKeyExW");
    p.closeKey = Find<decltype(p.closeKey)>(advapi, "RegCloseKey");
    p.deleteKey = Find<decltype(p.deleteKey)>(advapi, "RegDeleteKeyW");
    p.deleteKeyEx = Find<decltype(p.deleteKeyEx)>(advapi, "RegDeleteKeyExW");
    p.enumKey = Find<decltype(p.enumKey)>(advapi, "RegEnumKeyExW");
    p.queryInfoKey = Find<decltype(p.queryInfoKey)>(advapi, "RegQueryInfoKeyW");
    p.setValue = Find<decltype(p.setValue)>(advapi, "RegSetValueExW");
    p.deleteValue = Find<decltype(p.deleteValue)>(advapi, "RegDeleteValueW");
    p.queryValue = Find<decltype(p.queryValue)>(advapi, "RegQueryValueExW");
    p.enumValue = Find<decltype(p.enumValue)>(advapi, "RegEnumValueW");
    p.getValue = Find<decltype(p.getValue)>(advapi, "RegGetValueW");
}

}  // namespace

RegistryCallWatch::RegistryCallWatch(HMODULE hModule) {
    FindPlatformFunctions();
    for (const StandIn& standIn : kStandIns) {
        void** slot = FindImportSlot(hModule, standIn.dll, standIn.name);
        if (slot == nullptr) continue;
        void* original = ReplaceImportSlot(slot, standIn.function);
        if (original == nullptr) return;
        m_patches.push_back({slot, original});
    }
    m_installed = !m_patches.empty();
}

RegistryCallWatch::~RegistryCallWatch() {
    Disarm();
    OnEachCall(nullptr);
    for (const Patch& patch : m_patches) ReplaceImportSlot(patch.slot, patch.original);
}

void RegistryCallWatch::Arm(size_t nFailing, LONG code) {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    g_state.armed = true;
    g_state.oneFunction = false;
    g_state.calls = 0;
    g_state.failing = nFailing;
    g_state.code = code;
    g_state.failed = false;
    g_state.violations.clear();
}

void RegistryCallWatch::ArmCallOf(Function function, size_t nFailing, LONG code) {
    Arm(nFailing, code);
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    g_state.oneFunction = true;
    g_state.counted = function;
}

void RegistryCallWatch::OnEachCall(std::function<void()> hook) {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    g_state.hook = std::move(hook);
}

void RegistryCallWatch::Disarm() {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    g_state.armed = false;
}

size_t RegistryCallWatch::Calls() const {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    return g_state.calls;
}

bool RegistryCallWatch::Failed() const {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    return g_state.failed;
}

void RegistryCallWatch::AllowChangesBelow(std::vector<std::wstring> roots) {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    g_state.allowed = std::move(roots);
}

std::vector<std::wstring> RegistryCallWatch::Violations() const {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    return g_state.violations;
}

}  // namespace rynapi::test
