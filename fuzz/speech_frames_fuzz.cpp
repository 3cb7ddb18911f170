// Speech frame data: any bytes decoded, marked or not, with or without a header, for a sample
// count and in request sizes taken from the input. Frames and patches cut by the end of the data
// must play as silence without a read past it.
#include "sound/dsp/speech_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t flags = data[0];
    const uint32_t samples = uint32_t(data[1] | data[2] << 8) % 8000;
    const int request = 1 + data[3] * 2;
    const std::vector<uint8_t> frames(data + 4, data + size);
    if (frames.empty()) return 0;
    SndSpeechDecoder d;
    SND_speechDecoderInit(&d);
    SND_speechDecoderSetMarked(&d, flags & 1);
    d.readHeader = (flags & 2) != 0;
    if (SND_speechDecoderSetData(&d, frames.data(), uint32_t(frames.size()), samples) != 0)
        return 0;
    std::vector<float> out(static_cast<size_t>(request));
    uint32_t total = 0;
    while (int got = SND_speechDecoderDecode(&d, out.data(), request)) {
        if (got < 0 || got > request) __builtin_trap();
        total += uint32_t(got);
    }
    if (total != samples) __builtin_trap();
    return 0;
}
