// Audio module images: loading checks the header, the tables, every handler entry, template and
// program; a damaged image must be refused with a message. An image that loads is posted to and
// ticked, so that its programs run under the interpreter's bounds.
#include "fuzz/support.h"
#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_module.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void* inPlace(void* image, uint32_t, uint32_t) {
    return image;
}
void* alloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void release(void*, void* block) {
    std::free(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool allocating = false;
    if (!allocating) {
        AEMS_init();
        AemsAllocator a;
        a.alloc = alloc;
        a.free = release;
        AEMS_setAllocator(&a);
        allocating = true;
    }
    if (!fuzz_support::startSound()) return 0;
    std::vector<uint8_t> image(data, data + size);
    const char* message = nullptr;
    const int key =
        SND_loadModule(image.data(), uint32_t(image.size()), nullptr, 0, inPlace, &message);
    if (key == SND_ERR_BAD_HANDLE && !message) std::abort(); // a refusal always says why
    if (key > 0) {
        for (int tick = 0; tick < 8; ++tick)
            SND_runModuleTicks();
        SND_unloadModule(key);
    }
    return 0;
}
