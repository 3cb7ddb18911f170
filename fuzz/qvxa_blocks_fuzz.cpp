// qvxa block streams: any bytes decoded for a sample count and in request sizes taken from the
// input. Blocks cut by the end of the data or naming a predictor that does not exist must play as
// silence without a read past the data.
#include "sound/dsp/block_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t samples = uint32_t(data[0] | data[1] << 8) * 4u;
    const int request = 1 + data[2];
    const std::vector<uint8_t> blocks(data + 3, data + size);
    SndBlockDecoder d;
    SND_blockDecoderInit(&d);
    if (SND_blockDecoderSetData(&d, blocks.empty() ? data : blocks.data(), uint32_t(blocks.size()),
                                samples) != 0)
        return 0;
    std::vector<float> out(static_cast<size_t>(request));
    uint32_t total = 0;
    while (int got = SND_blockDecoderDecode(&d, out.data(), request)) {
        if (got < 0 || got > request) __builtin_trap();
        total += uint32_t(got);
    }
    if (total != samples) __builtin_trap();
    return 0;
}
