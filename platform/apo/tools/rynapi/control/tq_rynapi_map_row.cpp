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
// adds its own virtual-table pointer and count in front of such a contained part. The
// count takes a pointer's room, padding included: 24 and 40 bytes on x64, 12 and 20 on x86.
constexpr bool kPointers64 = sizeof(void*) == 8;
static_assert(sizeof(CStandaloneObject<CTqRynAPI>) == (kPointers64 ? 24 : 12),
              "a plain instance is 24 bytes (x64) or 12 (x86)");
static_assert(sizeof(CAggregatedObject<CTqRynAPI>) == (kPointers64 ? 40 : 20),
              "an aggregated instance is 40 bytes (x64) or 20 (x86)");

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
