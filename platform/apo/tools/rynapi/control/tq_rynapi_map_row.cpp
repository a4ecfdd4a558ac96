// The object map of the library: its one row, for CTqRynAPI, and the bounds of the entry
// array that the object-map record walks.
#include <iterator>

#include "control/tq_rynapi.h"
#include "server/class_factory.h"
#include "server/module.h"
#include "server/object_map.h"

namespace rynapi {

namespace {

// An instance is its virtual-table pointer, its count and m_pPolicyConfig; an aggregate
// adds its own virtual-table pointer and count in front of such a contained part.
static_assert(sizeof(CStandaloneObject<CTqRynAPI>) == 24, "a plain instance is 24 bytes");
static_assert(sizeof(CAggregatedObject<CTqRynAPI>) == 40, "an aggregated instance is 40 bytes");

// The class's registration script, "REGISTRY" resource of the library file.
constexpr UINT kClassScriptId = 106;

HRESULT UpdateRynAPIRegistration(bool bRegister) noexcept {
    return CurrentModule->RunModuleScript(kClassScriptId, bRegister, nullptr);
}

const ClassCategoryEntry* NoClassCategories() noexcept { return nullptr; }

void NoClassMain(bool /*bStarting*/) noexcept {}

// Constant-initialised, so that it is complete before any record is constructed.
ObjectMapEntry RynAPIEntry = {
    &CLSID_RynAPI, &UpdateRynAPIRegistration, &CreateClassFactory, &CTqRynAPI::CreateObjectOrAgg,
    {nullptr},     &NoClassCategories,        &NoClassMain,
};

ObjectMapEntry* ObjectMapEntries[] = {&RynAPIEntry};

}  // namespace

ObjectMapEntry** ObjectMapEntriesBegin() noexcept { return std::begin(ObjectMapEntries); }
ObjectMapEntry** ObjectMapEntriesEnd() noexcept { return std::end(ObjectMapEntries); }

}  // namespace rynapi
