// Registering and removing a module's type library, machine-wide or per user.
#include "registration/type_library_registration.h"

#include <cwchar>

#include <oleauto.h>

#include "common/bounded_copy.h"
#include "common/com_ptr.h"
#include "common/error_macros.h"
#include "common/unique_resource.h"
#include "registration/per_user_registration.h"

namespace rynapi {

namespace {

constexpr HRESULT kFileNameTooLong = static_cast<HRESULT>(0x8007007A);  // ERROR_INSUFFICIENT_BUFFER
constexpr wchar_t kTlbExtension[] = L".tlb";

// The per-user entry point of the already loaded OLEAUT32 (it is never loaded here), or
// null for the machine-wide scope or where the platform lacks it.
FARPROC PerUserEntryPoint(RegistrationScope scope, const char* pszName) noexcept {
    if (scope != RegistrationScope::kUser) return nullptr;
    HMODULE oleaut = GetModuleHandleW(L"OLEAUT32.DLL");
    if (oleaut == nullptr) return nullptr;
    return GetProcAddress(oleaut, pszName);
}

// A library's attribute block, which goes back to the library that handed it out.
struct LibAttributeBlock {
    ITypeLib* typeLib;
    TLIBATTR* attributes;
    bool operator!=(const LibAttributeBlock& other) const noexcept { return attributes != other.attributes; }
};

struct LibAttributeTraits {
    static constexpr LibAttributeBlock Empty() noexcept { return {nullptr, nullptr}; }
    static void Close(const LibAttributeBlock& block) noexcept {
        if (block.attributes != nullptr) block.typeLib->ReleaseTLibAttr(block.attributes);
    }
};

using UniqueLibAttributes = UniqueResource<LibAttributeBlock, LibAttributeTraits>;

// Reads a library's attribute block into its owner, which hands it back however the
// caller ends.
HRESULT ReadLibAttributes(ITypeLib* pTypeLib, UniqueLibAttributes* pHeld) noexcept {
    pHeld->reset(LibAttributeBlock{pTypeLib, nullptr});
    return pTypeLib->GetLibAttr(&pHeld->get()->attributes);
}

// Loads the module's type library and reads its attribute block.
HRESULT LoadModuleLibAttributes(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex, ComPtr<ITypeLib>* pTypeLib,
                                UniqueLibAttributes* pAttributes) noexcept {
    UniqueBstr path;
    RETURN_IF_FAILED(LoadModuleTypeLibrary(hInstTypeLib, pszIndex, path.put(), pTypeLib->put()));
    return ReadLibAttributes(pTypeLib->get(), pAttributes);
}

// Registers a loaded library from pszPath with its help directory through the entry
// point in force.
HRESULT RegisterLoadedTypeLibrary(ITypeLib* pTypeLib, OLECHAR* pszPath, RegistrationScope scope) noexcept {
    // A library without a help file registers no help directory; a failure to ask is no
    // failure of the registration.
    UniqueBstr helpFile;
    wchar_t helpDirectory[kHelpDirectoryChars];
    wchar_t* pszHelpDirectory = nullptr;
    if (SUCCEEDED(pTypeLib->GetDocumentation(-1, nullptr, nullptr, nullptr, helpFile.put())) && helpFile) {
        HelpDirectoryOf(helpFile.get(), SysStringLen(helpFile.get()), helpDirectory);
        pszHelpDirectory = helpDirectory;
    }
    return ChooseRegisterTypeLib(scope)(pTypeLib, pszPath, pszHelpDirectory);
}

}  // namespace

size_t FindExtensionPosition(LPCWSTR pszPath) noexcept {
    LPCWSTR extension = nullptr;
    LPCWSTR p = pszPath;
    while (*p != L'\0') {
        if (*p == L'.') extension = p;
        else if (*p == L'\\') extension = nullptr;
        p = CharNextW(p);
    }
    return static_cast<size_t>((extension != nullptr ? extension : p) - pszPath);
}

void HelpDirectoryOf(LPCWSTR pszHelpFile, size_t cchHelpFile,
                     wchar_t (&szHelpDirectory)[kHelpDirectoryChars]) noexcept {
    // A path too long for the buffer is cut rather than copied past its end.
    CopyStringN(szHelpDirectory, kHelpDirectoryChars, pszHelpFile,
                cchHelpFile < kHelpDirectoryChars ? cchHelpFile : kTruncate);
    szHelpDirectory[kHelpDirectoryChars - 1] = L'\0';
    wchar_t* cut = szHelpDirectory;
    for (wchar_t* p = szHelpDirectory; *p != L'\0'; p = CharNextW(p)) {
        if (*p == L'\\' || *p == L'/' || *p == L':') cut = CharNextW(p);
    }
    *cut = L'\0';
}

RegisterTypeLibFunction ChooseRegisterTypeLib(RegistrationScope scope) noexcept {
    if (FARPROC entry = PerUserEntryPoint(scope, "RegisterTypeLibForUser")) {
        return reinterpret_cast<RegisterTypeLibFunction>(reinterpret_cast<void*>(entry));
    }
    return &RegisterTypeLib;
}

UnregisterTypeLibFunction ChooseUnregisterTypeLib(RegistrationScope scope) noexcept {
    if (FARPROC entry = PerUserEntryPoint(scope, "UnRegisterTypeLibForUser")) {
        return reinterpret_cast<UnregisterTypeLibFunction>(reinterpret_cast<void*>(entry));
    }
    return &UnRegisterTypeLib;
}

HRESULT LoadModuleTypeLibrary(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex, BSTR* pbstrPath,
                              ITypeLib** ppTypeLib) noexcept {
    if (pbstrPath != nullptr) *pbstrPath = nullptr;
    if (ppTypeLib != nullptr) *ppTypeLib = nullptr;
    if (pbstrPath == nullptr || ppTypeLib == nullptr) return E_POINTER;

    wchar_t path[kTypeLibPathChars];
    const DWORD cchName = GetModuleFileNameW(hInstTypeLib, path, static_cast<DWORD>(kModulePathChars));
    if (cchName == 0) return HResultFromLastFailure();  // 0 on failure, the last error its code
    if (cchName == kModulePathChars) return kFileNameTooLong;
    path[cchName] = L'\0';

    const size_t extension = FindExtensionPosition(path);
    if (pszIndex != nullptr) {
        const size_t cchIndex = std::wcslen(pszIndex);
        const size_t cchTotal = cchName + cchIndex;
        if (cchTotal < cchIndex || cchTotal >= kTypeLibPathChars) return E_FAIL;
        CopyString(path + cchName, kTypeLibPathChars - cchName, pszIndex);
    }

    HRESULT hr = LoadTypeLib(path, ppTypeLib);
    if (FAILED(hr)) {
        // The module holds no type library: try the ".tlb" file beside it. When that
        // fails too, the module's own failure is the answer unless it was only that the
        // file holds no library (TYPE_E_CANTLOADLIBRARY), which the second call's says
        // of the ".tlb" file as well.
        const HRESULT hrModule = hr;
        if (extension + 5 > kModulePathChars) return E_FAIL;
        CopyString(path + extension, kTypeLibPathChars - extension, kTlbExtension);
        hr = LoadTypeLib(path, ppTypeLib);
        if (FAILED(hr)) return hrModule == TYPE_E_CANTLOADLIBRARY ? hr : hrModule;
    }

    *pbstrPath = SysAllocString(path);
    if (*pbstrPath == nullptr) return E_OUTOFMEMORY;
    return hr;
}

HRESULT RegisterModuleTypeLibrary(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex,
                                  RegistrationScope scope) noexcept {
    UniqueBstr path;
    ComPtr<ITypeLib> typeLib;
    RETURN_IF_FAILED(LoadModuleTypeLibrary(hInstTypeLib, pszIndex, path.put(), typeLib.put()));
    return RegisterLoadedTypeLibrary(typeLib.get(), path.get(), scope);
}

HRESULT UnregisterModuleTypeLibrary(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex,
                                    RegistrationScope scope) noexcept {
    ComPtr<ITypeLib> typeLib;
    UniqueLibAttributes held;  // handed back before the library goes
    RETURN_IF_FAILED(LoadModuleLibAttributes(hInstTypeLib, pszIndex, &typeLib, &held));
    const TLIBATTR& attributes = *held.get()->attributes;
    return ChooseUnregisterTypeLib(scope)(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum,
                                          attributes.lcid, attributes.syskind);
}

HRESULT IsModuleTypeLibraryRegistered(HINSTANCE hInstTypeLib, LPCOLESTR pszIndex,
                                      bool* pbRegistered) noexcept {
    *pbRegistered = false;
    ComPtr<ITypeLib> typeLib;
    UniqueLibAttributes held;
    RETURN_IF_FAILED(LoadModuleLibAttributes(hInstTypeLib, pszIndex, &typeLib, &held));
    const TLIBATTR& attributes = *held.get()->attributes;
    UniqueBstr registeredPath;
    *pbRegistered =
        SUCCEEDED(QueryPathOfRegTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum,
                                        attributes.lcid, registeredPath.put()));
    return S_OK;
}

HRESULT HandTypeLibraryOver(HINSTANCE hInstTypeLib, LPCWSTR pszFile, RegistrationScope scope) noexcept {
    ComPtr<ITypeLib> own;
    UniqueLibAttributes ownAttributes;
    RETURN_IF_FAILED(LoadModuleLibAttributes(hInstTypeLib, nullptr, &own, &ownAttributes));

    // The platform's registration takes a writable path.
    UniqueBstr path(SysAllocString(pszFile));
    if (!path) return E_OUTOFMEMORY;
    ComPtr<ITypeLib> other;
    RETURN_IF_FAILED(LoadTypeLib(path.get(), other.put()));
    UniqueLibAttributes otherAttributes;
    RETURN_IF_FAILED(ReadLibAttributes(other.get(), &otherAttributes));

    const TLIBATTR& a = *ownAttributes.get()->attributes;
    const TLIBATTR& b = *otherAttributes.get()->attributes;
    if (!IsEqualGUID(a.guid, b.guid) || a.wMajorVerNum != b.wMajorVerNum ||
        a.wMinorVerNum != b.wMinorVerNum || a.lcid != b.lcid || a.syskind != b.syskind)
        return TYPE_E_LIBNOTREGISTERED;
    return RegisterLoadedTypeLibrary(other.get(), path.get(), scope);
}

}  // namespace rynapi
