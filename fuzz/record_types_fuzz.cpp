// Record-type text: the descriptions parsed into the type registry, and every type the text
// registered walked over a block of zeros and of bytes taken from the text.
#include "gfx/core/core_result.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
class Measure : public QvglCore::TypeWalker {
  public:
    using TypeWalker::TypeWalker;

  protected:
    void Values(const QvglCore::QvglType*, char*, uint32_t) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (QvglCore::Init() != QvglCore::kOk) std::abort();
    QvglCore::QvglTypeRegistry* types = QvglCore::GetTypeRegistry();
    const std::string text(reinterpret_cast<const char*>(data), size);
    types->ParseTypesText(text.c_str());
    char block[512];
    for (int fill = 0; fill < 2; ++fill) {
        std::memset(block, 0, sizeof block);
        if (fill && size) std::memcpy(block, data, size < sizeof block ? size : sizeof block);
        for (const QvglCore::QvglType* t = types->types; t; t = t->next) {
            Measure walker(block, block + sizeof block);
            uint64_t extent = 0;
            walker.Walk(t, block, 3, &extent);
        }
    }
    QvglCore::Shutdown();
    return 0;
}
