// Encodes 16-bit mono samples as a qvxa block stream (sound/dsp/block_decoder.h): for each block
// of 28 the predictor and shift of least squared error, tracking the decoder's own history, and
// the raw 16-bit form where the best coded block stays too far from the signal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SoundWriter {

struct QvxaOptions {
    // A block whose coded signal-to-error ratio falls below this is written raw.
    double rawBelowSnrDb = 20.0;
    bool allowRaw = true;
};

struct QvxaStats {
    int codedBlocks = 0;
    int rawBlocks = 0;
};

// The decoder's history (h1 the most recent sample, h2 the one before).
struct QvxaHistory {
    float h1 = 0.0f, h2 = 0.0f;
};

// The last block is padded with zeros to 28 samples. With a history given, the coding starts
// from it (else from silence) and it is left as the decoder will have it after the last block.
std::vector<uint8_t> encodeQvxa(const int16_t* samples, size_t count,
                                const QvxaOptions& options = {}, QvxaStats* stats = nullptr,
                                QvxaHistory* history = nullptr);

} // namespace SoundWriter
