// A module loaded with LoadLibrary and reached through its exports alone.
#include "support/loaded_server.h"

#include "rynapi.h"

namespace rynapi::test {

namespace {
using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
}  // namespace

LoadedServer::LoadedServer(const std::wstring& path) : m_module(LoadLibraryW(path.c_str())) {
    if (!m_module) m_loadError = GetLastError();
}

FARPROC LoadedServer::Export(const char* pszName) const {
    return m_module ? GetProcAddress(m_module.get(), pszName) : nullptr;
}

HRESULT LoadedServer::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
    auto function = ExportAs<GetClassObjectFunction>("DllGetClassObject");
    return function == nullptr ? E_NOTIMPL : function(rclsid, riid, ppv);
}

HRESULT LoadedServer::CanUnloadNow() const {
    auto function = ExportAs<CanUnloadNowFunction>("DllCanUnloadNow");
    return function == nullptr ? E_NOTIMPL : function();
}

ComPtr<IClassFactory> LoadedServer::ClassFactory() const {
    ComPtr<IClassFactory> factory;
    GetClassObject(CLSID_RynAPI, IID_PPV_ARGS(factory.put()));
    return factory;
}

}  // namespace rynapi::test
