// The probes: where the platform departs from its documented contract, asked of it.
#include "support/platform_probes.h"

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <thread>

#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "support/child_process.h"
#include "support/module_path.h"
#include "support/registry_tree.h"

namespace rynapi::test {
namespace {

// {6B0E5C1A-7D2F-4E83-9A41-C3D5E7F90B12}, version 1.0: the probes' own library.
const GUID kProbeLibId = {0x6B0E5C1A, 0x7D2F, 0x4E83, {0x9A, 0x41, 0xC3, 0xD5, 0xE7, 0xF9, 0x0B, 0x12}};
constexpr wchar_t kProbeLibKey[] = L"TypeLib\\{6B0E5C1A-7D2F-4E83-9A41-C3D5E7F90B12}";

// {6B0E5C1B-7D2F-4E83-9A41-C3D5E7F90B12}: the dual interface of the probes' library, when
// it has one: IProbe : IDispatch { HRESULT Take([in] <type> value); }.
const IID kProbeInterfaceId = {0x6B0E5C1B, 0x7D2F, 0x4E83, {0x9A, 0x41, 0xC3, 0xD5, 0xE7, 0xF9, 0x0B, 0x12}};

// Adds IProbe, whose one method takes a parameter of type vt, to the library being written.
HRESULT AddProbeInterface(ICreateTypeLib2* writer, VARTYPE vt) {
    ComPtr<ITypeLib> stdole;
    const GUID stdoleId = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    RETURN_IF_FAILED(LoadRegTypeLib(stdoleId, 2, 0, 0, stdole.put()));
    ComPtr<ITypeInfo> dispatch;
    RETURN_IF_FAILED(stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatch.put()));
    ComPtr<ICreateTypeInfo> info;
    RETURN_IF_FAILED(writer->CreateTypeInfo(const_cast<LPOLESTR>(L"IProbe"), TKIND_INTERFACE, info.put()));
    RETURN_IF_FAILED(info->SetGuid(kProbeInterfaceId));
    RETURN_IF_FAILED(info->SetTypeFlags(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
    HREFTYPE base = 0;
    RETURN_IF_FAILED(info->AddRefTypeInfo(dispatch.get(), &base));
    RETURN_IF_FAILED(info->AddImplType(0, base));
    ELEMDESC parameter{};
    parameter.tdesc.vt = vt;
    parameter.paramdesc.wParamFlags = PARAMFLAG_FIN;
    FUNCDESC function{};
    function.memid = 1;
    function.funckind = FUNC_PUREVIRTUAL;
    function.invkind = INVOKE_FUNC;
    function.callconv = CC_STDCALL;
    function.cParams = 1;
    function.lprgelemdescParam = &parameter;
    function.elemdescFunc.tdesc.vt = VT_HRESULT;
    RETURN_IF_FAILED(info->AddFuncDesc(0, &function));
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Take"), const_cast<LPOLESTR>(L"value")};
    RETURN_IF_FAILED(info->SetFuncAndParamNames(0, names, 2));
    return info->LayOut();
}

// A type library written to the temporary folder and loaded from there, empty or with
// IProbe; the file goes with the object.
class ScratchTypeLibrary {
public:
    explicit ScratchTypeLibrary(VARTYPE interfaceParameter = VT_EMPTY) {
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        m_path = std::wstring(folder) + L"rynapi-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tlb";
        ComPtr<ICreateTypeLib2> writer;
        if (FAILED(CreateTypeLib2(SYS_WIN32, m_path.c_str(), writer.put()))) return;
        if (FAILED(writer->SetGuid(kProbeLibId)) || FAILED(writer->SetVersion(1, 0)) ||
            FAILED(writer->SetLcid(0)) || FAILED(writer->SetName(const_cast<LPOLESTR>(L"rynapiProbe"))))
            return;
        if (interfaceParameter != VT_EMPTY && FAILED(AddProbeInterface(writer.get(), interfaceParameter)))
            return;
        if (FAILED(writer->SaveAllChanges())) return;
        writer.reset();
        LoadTypeLibEx(m_path.c_str(), REGKIND_NONE, m_library.put());
    }
    ScratchTypeLibrary(const ScratchTypeLibrary&) = delete;
    ScratchTypeLibrary& operator=(const ScratchTypeLibrary&) = delete;
    ~ScratchTypeLibrary() {
        m_library.reset();
        DeleteFileW(m_path.c_str());
    }

    ITypeLib* get() const { return m_library.get(); }
    // The path as the registration functions take it: a writable string.
    LPOLESTR path() { return &m_path[0]; }

private:
    std::wstring m_path;
    ComPtr<ITypeLib> m_library;
};

std::wstring Key(const wchar_t* prefix, const wchar_t* suffix = L"") {
    return std::wstring(prefix) + kProbeLibKey + suffix;
}

using RegisterFunction = HRESULT(STDAPICALLTYPE*)(ITypeLib*, LPOLESTR, LPOLESTR);
using UnregisterFunction = HRESULT(STDAPICALLTYPE*)(REFGUID, WORD, WORD, LCID, SYSKIND);

template <class F>
F OleAutomationExport(const char* pszName) {
    const HMODULE module = GetModuleHandleW(L"OLEAUT32.DLL");
    // Through void (*)(), the one function type every other converts to without a warning.
    return module ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, pszName)))
                  : nullptr;
}

bool ProbePerUserRegistration() {
    const auto registerForUser = OleAutomationExport<RegisterFunction>("RegisterTypeLibForUser");
    const auto unregisterForUser = OleAutomationExport<UnregisterFunction>("UnRegisterTypeLibForUser");
    if (!registerForUser || !unregisterForUser) return false;
    ScratchTypeLibrary library;
    if (!library.get() || FAILED(registerForUser(library.get(), library.path(), nullptr))) return false;
    const bool machineWide = KeyExists(HKEY_LOCAL_MACHINE, Key(L"Software\\Classes\\").c_str()) &&
                             !KeyExists(HKEY_CURRENT_USER, Key(L"Software\\Classes\\").c_str());
    unregisterForUser(kProbeLibId, 1, 0, 0, SYS_WIN32);
    return machineWide;
}

bool ProbeUnaskedHelpDirectory() {
    ScratchTypeLibrary library;
    if (!library.get() || FAILED(RegisterTypeLib(library.get(), library.path(), nullptr))) return false;
    const bool recorded =
        !ReadString(HKEY_CLASSES_ROOT, Key(L"", L"\\1.0\\HELPDIR").c_str(), nullptr).empty();
    UnRegisterTypeLib(kProbeLibId, 1, 0, 0, SYS_WIN32);
    return recorded;
}

// IProbe as its type library declares it: a dual interface with one method after
// IDispatch's.
struct IProbe : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Take(LPWSTR) = 0;
};

// An object of IProbe that does nothing: enough to be marshaled.
class ProbeObject final : public IProbe {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
            !IsEqualIID(riid, kProbeInterfaceId))
            return E_NOINTERFACE;
        *ppv = static_cast<IProbe*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Take(LPWSTR) override { return S_OK; }
};

// Whether the platform's marshaling of a dual interface through its type library refuses
// one whose method takes an LPWSTR, on a thread of its own apartment.
bool ProbeTextParameterMarshaling() {
    bool refused = false;
    std::thread([&refused] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
        {
            ScratchTypeLibrary library(VT_LPWSTR);
            if (library.get() && SUCCEEDED(RegisterTypeLib(library.get(), library.path(), nullptr))) {
                ProbeObject object;
                IStream* stream = nullptr;
                refused = FAILED(CoMarshalInterThreadInterfaceInStream(kProbeInterfaceId, &object, &stream));
                if (stream != nullptr) {
                    CoReleaseMarshalData(stream);
                    stream->Release();
                }
                UnRegisterTypeLib(kProbeLibId, 1, 0, 0, SYS_WIN32);
            }
        }
        CoUninitialize();
    }).join();
    return refused;
}

// The long-name probe's child is the program itself, started with this variable set. A
// process that dies of the overrun may still report exit code 0 under Wine, so the child
// says on its standard output that the loader answered.
constexpr wchar_t kLongNameProbeVariable[] = L"RYNAPI_PROBE_LONG_TYPE_LIBRARY_NAME";
constexpr char kLoaderAnswered[] = "the loader answered";

std::wstring OwnFileName() {
    wchar_t name[MAX_PATH] = {};
    return std::wstring(name, GetModuleFileNameW(nullptr, name, MAX_PATH));
}

// In the child, before main: asks the loader for the program's own name followed by
// digits, 269 characters in all, as the longest index LoadModuleTypeLibrary hands on does,
// reports the answer and ends the process.
const bool kInLongNameProbeChild = [] {
    if (GetEnvironmentVariableW(kLongNameProbeVariable, nullptr, 0) == 0) return false;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::wstring name = OwnFileName();
    name.resize(269, L'1');
    {
        ComPtr<ITypeLib> library;
        LoadTypeLib(name.c_str(), library.put());
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kLoaderAnswered, sizeof kLoaderAnswered - 1, &written,
              nullptr);
    ExitProcess(0);
}();

bool ProbeLongTypeLibraryName() {
    SetEnvironmentVariableW(kLongNameProbeVariable, L"1");
    const ChildResult child = RunChild(QuoteArgument(OwnFileName()));
    SetEnvironmentVariableW(kLongNameProbeVariable, nullptr);
    return child.out.find(kLoaderAnswered) == std::string::npos;
}

bool ProbeVtableSize() {
    if (sizeof(void*) == 4) return false;
    // {6B0E5C1D-7D2F-4E83-9A41-C3D5E7F90B12}: IVtableProbe of probe_library.idl, eight slots.
    const IID probeId = {0x6B0E5C1D, 0x7D2F, 0x4E83, {0x9A, 0x41, 0xC3, 0xD5, 0xE7, 0xF9, 0x0B, 0x12}};
    ComPtr<ITypeLib> library;
    ComPtr<ITypeInfo> dispatch;
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> vtableHalf;
    if (FAILED(LoadTypeLibEx(WindowsPath(RYNAPI_PROBE_TYPE_LIBRARY).c_str(), REGKIND_NONE, library.put())) ||
        FAILED(library->GetTypeInfoOfGuid(probeId, dispatch.put())) ||
        FAILED(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) ||
        FAILED(dispatch->GetRefTypeInfo(ref, vtableHalf.put())))
        return false;
    TYPEATTR* attr = nullptr;
    if (FAILED(vtableHalf->GetTypeAttr(&attr))) return false;
    const bool fourByteSlots = attr->cbSizeVft == 8 * 4;
    vtableHalf->ReleaseTypeAttr(attr);
    return fourByteSlots;
}

bool ProbeUserClassesView() {
    // {6B0E5C1A-7D2F-4E83-9A41-C3D5E7F90B13}: the probe's own class, never registered.
    constexpr wchar_t kProbeClassKey[] = L"Software\\Classes\\CLSID\\{6B0E5C1A-7D2F-4E83-9A41-C3D5E7F90B13}";
    constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    {
        UniqueHkey created;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kProbeClassKey, 0, nullptr, 0, KEY_READ, nullptr,
                            created.put(), nullptr) != ERROR_SUCCESS)
            return false;
    }
    UniqueHkey other;
    const bool oneView = RegOpenKeyExW(HKEY_CURRENT_USER, kProbeClassKey, 0, KEY_READ | kOtherView,
                                       other.put()) == ERROR_SUCCESS;
    other.reset();
    RegDeleteKeyW(HKEY_CURRENT_USER, kProbeClassKey);
    return oneView;
}

}  // namespace

bool DualInterfacesWithTextParametersCannotBeMarshaled() {
    static const bool answer = ProbeTextParameterMarshaling();
    return answer;
}

bool PerUserTypeLibrariesLandMachineWide() {
    static const bool answer = ProbePerUserRegistration();
    return answer;
}

bool UnaskedHelpDirectoryIsRecorded() {
    static const bool answer = ProbeUnaskedHelpDirectory();
    return answer;
}

bool LongTypeLibraryNamesEndTheProcess() {
    static const bool answer = ProbeLongTypeLibraryName();
    return answer;
}

bool VtableSizeCountedInFourByteSlots() {
    static const bool answer = ProbeVtableSize();
    return answer;
}

bool UserClassesHaveOneView() {
    static const bool answer = ProbeUserClassesView();
    return answer;
}

}  // namespace rynapi::test
