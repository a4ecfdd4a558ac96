// Registration sequences of the module object.
//
// NOT BUILT YET: these bodies only let the library link until the registration
// subsystem provides them; nothing exports them.
#include "server/module.h"

namespace rynapi {

HRESULT CrynapiModule::AddCommonRegistryReplacements(IRegistrarBase* /*pRegistrar*/) noexcept {
    return E_NOTIMPL;
}

HRESULT CrynapiModule::ApplyRegistration(bool /*bRegisterTypeLibrary*/) noexcept { return E_NOTIMPL; }

HRESULT CrynapiModule::RemoveRegistration(bool /*bUnregisterTypeLibrary*/) noexcept { return E_NOTIMPL; }

HRESULT CrynapiModule::RunModuleScript(UINT /*nResourceId*/, bool /*bRegister*/,
                                       const ReplacementEntry* /*pReplacements*/) noexcept {
    return E_NOTIMPL;
}

}  // namespace rynapi
