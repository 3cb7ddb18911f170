// Sample bank images: the whole-image check, then every zone read again as play requests read
// them. A damaged image must be refused with a message, never read out of bounds.
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_control.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    const uint32_t bytes = uint32_t(image.size());
    const char* message = nullptr;
    if (SND_checkBank(image.data(), bytes, &message) != 0) {
        if (!message) std::abort(); // a refusal always says why
    } else {
        const uint32_t sounds = uint32_t(image[6]) | uint32_t(image[7]) << 8;
        for (uint32_t s = 0; s < sounds; ++s) {
            const uint32_t at = 0x14 + 4 * s;
            const uint32_t offset = uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 |
                                    uint32_t(image[at + 2]) << 16 | uint32_t(image[at + 3]) << 24;
            if (offset == 0) continue;
            uint32_t zone = at + offset + 4;
            for (bool more = true; more;) {
                SndZone z;
                if (SND_readZone(image.data(), bytes, zone, &z, &zone, &more, nullptr) != 0)
                    std::abort(); // the check passed it: every zone reads
                if (z.volumeCurve) (void)z.volumeCurve[127];
                if (z.envelope) (void)z.envelope[8 * z.envelopePoints - 1];
            }
        }
    }
    // The same bytes as a tagged sample header.
    SndSampleFormat format;
    SndSampleInfo info;
    uint32_t count = 0;
    SND_readTaggedHeader(image.data(), bytes, &format, &info, &count);
    return 0;
}
