/*
 * Compresses samples in blocks of 28 by exhaustive search. encodeQvxa runs tryBlock for each pair
 * of 4 predictors and 13 shifts from the same history, keeps the trial of least squared error and
 * writes either its codes or the raw samples. The history left by the chosen form feeds the next
 * block, so blocks must be coded in order.
 */
#include "sound/dsp/qvxa_encoder.h"

#include "sound/dsp/block_decoder.h"

#include <algorithm>
#include <cmath>

namespace SoundWriter {

namespace qvxa_encoder_detail {

struct Trial {
    double error = 0.0;
    uint8_t codes[SND_QVXA_BLOCK_SAMPLES] = {};
    float h1 = 0.0f, h2 = 0.0f;
};

// Codes one block with predictor p and shift s from history h1, h2, exactly as the decoder
// rebuilds it, choosing each code for the least error.
Trial tryBlock(const int16_t* x, int p, int s, float h1, float h2) {
    Trial t;
    const float k1 = SND_qvxaK1[p], k2 = SND_qvxaK2[p];
    // The guess takes one code step as 2^(12 - s): 4096 at shift 0, 1 at shift 12.
    const double unit = std::ldexp(1.0, 12 - s);
    for (int i = 0; i < SND_QVXA_BLOCK_SAMPLES; ++i) {
        const float predicted = k1 * h1 + k2 * h2;
        const int guess = int(std::lround((double(x[i]) - double(predicted)) / unit));
        int best = 0;
        double bestErr = 1e300;
        float bestValue = 0.0f;
        // The neighbours of the rounded guess are tried too, within the signed 4-bit range. A
        // guess of 100 clamps to 7 at both ends, so at least one code is tried.
        for (int c = std::clamp(guess - 1, -8, 7); c <= std::clamp(guess + 1, -8, 7); ++c) {
            const float value = predicted + SND_qvxaStep(s, c & 15);
            const double err = double(value) - double(x[i]);
            if (err * err < bestErr) bestErr = err * err, best = c, bestValue = value;
        }
        t.codes[i] = uint8_t(best & 15);
        t.error += bestErr;
        // The history takes the rebuilt value, not the input, so each prediction already includes
        // the coding error so far.
        h2 = h1;
        h1 = bestValue;
    }
    t.h1 = h1, t.h2 = h2;
    return t;
}

void putBE16(std::vector<uint8_t>& out, int16_t v) {
    out.push_back(uint8_t(uint16_t(v) >> 8));
    out.push_back(uint8_t(v));
}

} // namespace qvxa_encoder_detail

using namespace qvxa_encoder_detail;

std::vector<uint8_t> encodeQvxa(const int16_t* samples, size_t count, const QvxaOptions& options,
                                QvxaStats* stats, QvxaHistory* history) {
    std::vector<uint8_t> out;
    float h1 = history ? history->h1 : 0.0f, h2 = history ? history->h2 : 0.0f;
    for (size_t at = 0; at < count; at += SND_QVXA_BLOCK_SAMPLES) {
        int16_t x[SND_QVXA_BLOCK_SAMPLES] = {};
        std::copy(samples + at, samples + std::min(count, at + SND_QVXA_BLOCK_SAMPLES), x);
        Trial best;
        best.error = 1e300;
        int bestP = 0, bestS = 0;
        for (int p = 0; p < 4; ++p)
            for (int s = 0; s <= 12; ++s) {
                const Trial t = tryBlock(x, p, s, h1, h2);
                if (t.error < best.error) best = t, bestP = p, bestS = s;
            }
        double energy = 0.0;
        for (int16_t v : x)
            energy += double(v) * double(v);
        // At 20 dB the error may reach 1/100 of the energy. The floor of 112, a squared error of 4
        // per sample, keeps near-silent blocks from going raw over tiny errors.
        const double allowed = std::max(energy * std::pow(10.0, -options.rawBelowSnrDb / 10.0),
                                        4.0 * SND_QVXA_BLOCK_SAMPLES);
        if (options.allowRaw && best.error > allowed) {
            // A raw block takes 61 bytes (marker, two history samples newest first, 28 samples)
            // against 15 for a coded one.
            out.push_back(SND_QVXA_RAW_MARKER);
            putBE16(out, x[27]);
            putBE16(out, x[26]);
            for (int16_t v : x)
                putBE16(out, v);
            h1 = float(x[27]), h2 = float(x[26]);
            if (stats) ++stats->rawBlocks;
            continue;
        }
        out.push_back(uint8_t(bestP << 4 | bestS));
        for (int i = 0; i < SND_QVXA_BLOCK_SAMPLES; i += 2)
            out.push_back(uint8_t(best.codes[i] << 4 | best.codes[i + 1]));
        h1 = best.h1, h2 = best.h2;
        if (stats) ++stats->codedBlocks;
    }
    if (history) *history = {h1, h2};
    return out;
}

} // namespace SoundWriter
