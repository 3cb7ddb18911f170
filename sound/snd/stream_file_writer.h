// Writes stream files as the stream layer reads them (sound/snd/stream_chunks.h): a header chunk
// "SCHl" of tagged items, data chunks "SCDl" with one block of data per channel, and "SCEl".
#pragma once
#include <cstdint>
#include <vector>

namespace SoundWriter {

struct StreamFileHeader {
    int channels = 1;
    int rate = 22050;
    int codec = 10;
    int storeMode = 0;
    uint32_t totalSamples = 0;
    int priority = 0;
    // Per channel stretch data (empty: none).
    std::vector<std::vector<uint8_t>> stretch;
    // The voices' speaker levels: channels x 6 bytes 0..127 (empty: none), and the id of an
    // effect node the program registers (0: none). Both header forms carry them.
    std::vector<uint8_t> speakerLevels;
    int32_t effect = 0;
    // The "GSTR" form: a tagged sample header (channels, rate, sample count, codec), and data
    // chunks whose count and offsets are big-endian. Stretch data has no place in it.
    bool tagged = false;
};

struct StreamDataChunk {
    uint32_t samples = 0;
    std::vector<std::vector<uint8_t>> channels; // one block per channel
};

// One header chunk.
std::vector<uint8_t> streamHeaderChunk(const StreamFileHeader& header);
// One data chunk, its offsets and count little-endian (big-endian for a tagged header's file).
std::vector<uint8_t> streamDataChunk(const StreamDataChunk& data, bool bigEndian = false);
std::vector<uint8_t> streamEndChunk();
// A whole request: header, data chunks, end.
std::vector<uint8_t> writeStreamFile(const StreamFileHeader& header,
                                     const std::vector<StreamDataChunk>& chunks);

// Mono 16-bit samples qvxa coded as the data chunks of a stream stored whole (store mode 0 or 1),
// `blocksPerChunk` blocks to a chunk: each chunk's data begins with the decoder's history at its
// start (h1 then h2, signed 16-bit little-endian), so that a reader may start at any chunk.
std::vector<StreamDataChunk> qvxaStreamChunks(const std::vector<int16_t>& samples,
                                              int blocksPerChunk = 64);

// A mono stream file of 16-bit samples, qvxa coded, in chunks of whole blocks.
std::vector<uint8_t> writeQvxaStreamFile(const std::vector<int16_t>& samples, int rate);

} // namespace SoundWriter
