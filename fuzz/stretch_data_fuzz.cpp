// Time-stretch data: the bytes as a bank sound's stretch item (the first byte picks the stretch
// factor), the bank written to disk, read and registered as the game registers its banks, and the
// sound played stretched through the mixer on an output drained by hand.
#include "fuzz/support.h"
#include "port/sound/output_device.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_output.h"
#include "sound/snd/snd_voice.h"
#include "system/data_paths.h"
#include "tools/lib/sound_bank_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

uint32_t gStretchFuzzNow = 0;
uint32_t stretchFuzzClock() {
    return gStretchFuzzNow;
}

// The library on a null output with no mixer thread, once per process.
port::sound::NullOutput* stretchFuzzOutput() {
    static port::sound::NullOutput* device = []() -> port::sound::NullOutput* {
        static std::vector<uint8_t> heap(0x40000);
        SND_reset();
        auto owned = std::make_unique<port::sound::NullOutput>();
        port::sound::NullOutput* made = owned.get();
        SND_setOutputDevice(std::move(owned));
        SND_setMixerThreadEnabled(false);
        SND_setOutputClock(&stretchFuzzClock);
        SndConfig c;
        SND_getConfig(&c);
        c.settings.outputRate = 22050;
        c.settings.mainOutputChannels = 1;
        SND_setConfig(&c);
        if (SND_init(heap.data(), uint32_t(heap.size()), 0x80501) != 0) return nullptr;
        std::atexit([] { SND_shutdown(); });
        return made;
    }();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_support::startData();
    port::sound::NullOutput* device = stretchFuzzOutput();
    if (!device) return 0;
    std::vector<int16_t> tone(2205);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000.0 * std::sin(double(i) * 0.1257));
    Tools::SoundBankWriter writer;
    const int samples = writer.addSamples(tone);
    writer.addZone(0)
        .value(160, 8)
        .value(132, 22050)
        .value(133, int32_t(tone.size()))
        .offset(136, samples)
        .raw(152, std::vector<uint8_t>(data + 1, data + size));
    const std::vector<uint8_t> image = writer.image();
    fuzz_support::writeScratch("data/audio/stretch.bnk", image.data(), image.size());
    size_t bytes = 0;
    void* bank = DATAFILE_loadWithSize("fuzz", "data/audio/stretch.bnk", 0, &bytes, false);
    if (!bank) return 0;
    int id = -1;
    if (SND_registerBank(&id, bank, uint32_t(bytes)) >= 0 && id >= 0) {
        SndPlayParams p;
        SND_initPlayParams(&p);
        p.stretchFactor = 1024 + 64 * data[0];
        if (SND_playBankSound(id, 0, &p) >= 0) {
            for (int cycle = 0; cycle < 12; ++cycle) {
                SND_serviceOutput();
                device->advance(441);
                gStretchFuzzNow += 10;
            }
        }
        SND_releaseBank(id);
    }
    DATAFILE_free(bank);
    return 0;
}
