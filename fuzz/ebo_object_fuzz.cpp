// .ebo objects: the bytes copied into a cage block and registered (checked whole, then linked),
// their exports searched, and the object unregistered (unlinked) again.
#include "fuzz/ebo_types.h"
#include "gfx/core/cage.h"
#include "gfx/core/core_result.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (QvglCore::Init() != QvglCore::kOk) std::abort();
    QvglCore::QvglTypeRegistry* types = QvglCore::GetTypeRegistry();
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    if (types->ParseTypesText(fuzz_ebo::kTypes) != QvglCore::kOk) std::abort();
    void* object = QvglEbo::LoadObject(data, size);
    if (object && registry->RegisterObject(object) == QvglCore::kOk) {
        for (void* found = QvglEbo::FindFirstExport(object, "Head"); found;
             found = QvglEbo::FindNextExport(object)) {
        }
        registry->Unregister(object, nullptr, nullptr);
    }
    QvglEbo::FreeObject(object);
    QvglCore::Shutdown();
    return 0;
}
