// Environment images: a damaged image (counts past its end, unknown node types) is refused whole
// with a message; edges naming nodes outside the graph are ignored. An image that loads runs a
// few blocks of send through its network and is unloaded.
#include "fuzz/support.h"
#include "sound/dsp/environment.h"
#include "sound/dsp/mixer.h"
#include "sound/snd/snd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_support::startSound()) return 0;
    const std::vector<uint8_t> image(data, data + size);
    if (SND_loadEnvironment(22050, image.data(), image.size()) != 0) return 0;
    std::vector<float> send(SND_MIX_BLOCK), planeData(size_t(SND_MAX_PLANES) * SND_MIX_BLOCK);
    float* planes[SND_MAX_PLANES];
    for (int p = 0; p < SND_MAX_PLANES; ++p)
        planes[p] = planeData.data() + p * SND_MIX_BLOCK;
    // The mixer thread runs the same network under the library's lock: so does this run.
    SND_lock();
    for (int block = 0; block < 4; ++block) {
        for (size_t i = 0; i < send.size(); ++i)
            send[i] = float(int(i % 7) - 3);
        SND_mixSendIdle() = 0;
        SND_runEnvironment(SND_MIX_BLOCK, send.data(), planes);
    }
    SND_unlock();
    SND_unloadEnvironment();
    return 0;
}
