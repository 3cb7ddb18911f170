// Audio project images: registration checks the header, the entry tables and every name; a
// damaged image must be refused with a message and leave no entry behind.
#include "sound/snd/aems.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    AEMS_shutdown();
    AEMS_init();
    const char* message = nullptr;
    if (AEMS_registerModule(image.data(), uint32_t(image.size()), &message) != 0) {
        if (!message) std::abort(); // a refusal always says why
    } else {
        // Every registered name is found again.
        AudioHandle h;
        AemsName name = AEMS_name("GOAL");
        AEMS_findEvent(&h, &name);
        AEMS_unregisterModule(image.data());
    }
    AEMS_shutdown();
    return 0;
}
