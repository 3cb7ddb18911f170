// Stream files: any bytes walked chunk by chunk as the stream layer reads them, headers parsed
// and data chunks split into their channels with the channel count of the last header. Every
// offset must stay inside its chunk.
#include "sound/snd/stream_chunks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    int channels = 1;
    for (size_t at = 0; at < file.size();) {
        const uint32_t left = uint32_t(file.size() - at);
        const uint8_t* chunk = file.data() + at;
        const int32_t length = SND_chunkLength(chunk, left);
        if (length < 0) break;
        if (SND_chunkTag(chunk) == SND_CHUNK_HEADER) {
            SndStreamHeader h;
            if (SND_parseStreamHeader(chunk, uint32_t(length), &h) == SND_CHUNK_OK) {
                channels = h.channels;
                for (int c = 0; c < channels; ++c) {
                    if (h.dataOffset[c] >= length) __builtin_trap();
                    if (h.stretchOffset[c] >= 0 &&
                        uint64_t(h.stretchOffset[c]) + h.stretchBytes[c] > uint64_t(length))
                        __builtin_trap();
                }
            }
        } else if (SND_chunkTag(chunk) == SND_CHUNK_DATA) {
            SndStreamData d;
            if (SND_parseStreamData(chunk, uint32_t(length), channels, false, &d) == SND_CHUNK_OK)
                for (int c = 0; c < channels; ++c)
                    if (uint64_t(d.offset[c]) + d.bytes[c] > uint64_t(length)) __builtin_trap();
        }
        at += size_t(length);
    }
    return 0;
}
