// Parameter maps: binding checks the header, the entries and every name; a damaged map must be
// refused with a message. A map that binds is posted through and unbound.
#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_module.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void* alloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void release(void*, void* block) {
    std::free(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The project the seed map names: event GOAL, signals START, ARGS and END.
    static std::vector<uint8_t> project = [] {
        std::vector<uint8_t> p(0x28 + 4 * 12, 0);
        p[0x0A] = 3;
        p[0x0C] = 1;
        const char* names[] = {"START", "ARGS", "END", "GOAL"};
        for (int i = 0; i < 4; ++i) {
            const uint32_t at = 0x28 + 12 * uint32_t(i), name = uint32_t(p.size());
            for (int k = 0; k < 4; ++k)
                p[at + 4 + k] = uint8_t(name >> (8 * k));
            const uint16_t hash = AEMS_hashName(names[i]);
            p[at + 8] = uint8_t(hash);
            p[at + 9] = uint8_t(hash >> 8);
            for (const char* c = names[i]; *c; ++c)
                p.push_back(uint8_t(*c));
            p.push_back(0);
        }
        return p;
    }();
    AEMS_shutdown();
    AEMS_init();
    AemsAllocator a;
    a.alloc = alloc;
    a.free = release;
    AEMS_setAllocator(&a);
    AEMS_registerModule(project.data(), uint32_t(project.size()));
    std::vector<uint8_t> map(data, data + size);
    const char* message = nullptr;
    if (SND_bindParameterMap(map.data(), uint32_t(map.size()), &message) != 0) {
        if (!message) std::abort(); // a refusal always says why
    } else {
        AudioHandle h;
        AemsName goal = AEMS_name("GOAL");
        AEMS_findEvent(&h, &goal);
        int32_t argument = 1;
        AemsEventInstance* instance = nullptr;
        AEMS_postEvent(&h, &argument, &instance);
        if (instance) AEMS_releaseInstance(instance);
        SND_unbindParameterMap();
    }
    AEMS_shutdown();
    return 0;
}
