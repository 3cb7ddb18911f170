/*
 * Packs speech frame fields into a bit stream, least significant bit first. writeSpeech drives a
 * BitWriter through an optional header and then the frames, with four subframes to a frame. The
 * first reflection code of a frame decides whether its excitation goes through putVariable or
 * putThreeLevel. Marked data also has byte-aligned markers and patches between the frames, while
 * unmarked frames follow one another without alignment.
 */
#include "tools/lib/speech_writer.h"

#include <cstdlib>

namespace Tools {

void BitWriter::put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
        // A new byte is opened when a bit needs it, so used_ starting at 8 makes the first put
        // create the first byte.
        if (used_ == 8) bytes_.push_back(0), used_ = 0;
        bytes_.back() |= uint8_t(((value >> i) & 1) << used_);
        ++used_;
    }
}

void BitWriter::putCode(const char* bits) {
    for (; *bits; ++bits)
        put(*bits == '1', 1);
}

// Declares the last byte full, leaving its remaining bits 0. Nothing is appended here, so a
// repeated call or one on an empty writer has no effect.
void BitWriter::alignToByte() {
    used_ = 8;
}

namespace {

bool fits(int v, int bits) {
    return v >= 0 && v < (1 << bits);
}

void ones(BitWriter& w, int n) {
    for (int i = 0; i < n; ++i)
        w.put(1, 1);
}

// The variable-length code of n values (contexts restart at 0).
void putVariable(BitWriter& w, const std::vector<int>& v, int n) {
    // The context is 1 after a value of magnitude 2 or more and 0 otherwise. It selects between
    // two prefix sets, so it must be updated exactly as below for the codes to stay decodable.
    int context = 0;
    for (int m = 0; m < n;) {
        const int x = m < int(v.size()) ? v[m] : 0;
        if (x == 0) {
            int run = 0;
            // The 6-bit field holds run - 7, hence runs of 7 to 70; shorter ones are coded zero by
            // zero. An empty list at n = 108 becomes a run of 70 (field 63) and one of 38 (field
            // 31).
            while (m + run < n && (m + run >= int(v.size()) || v[m + run] == 0) && run < 70)
                ++run;
            if (run >= 7) {
                ones(w, context == 0 ? 8 : 7);
                w.put(uint32_t(run - 7), 6);
                context = 0;
                m += run;
                continue;
            }
            w.putCode("00");
            context = 0;
        } else if (std::abs(x) == 1) {
            w.putCode(context == 0 ? (x < 0 ? "01" : "10") : (x < 0 ? "010" : "011"));
            context = 0;
        } else if (std::abs(x) <= 6) {
            // The number of leading ones separates the cases: in context 0, 2 to 6 for these
            // magnitudes, 7 for larger ones and 8 for a zero run. A value of 4 is coded 1111, 0,
            // then 1 for its sign.
            ones(w, context == 0 ? 2 : 1);
            ones(w, std::abs(x) - 2);
            w.put(0, 1);
            w.put(x > 0, 1);
            context = 1;
        } else {
            ones(w, context == 0 ? 7 : 6);
            w.put(0, 1);
            ones(w, std::abs(x) - 7);
            w.put(0, 1);
            w.put(x > 0, 1);
            context = 1;
        }
        ++m;
    }
}

bool putThreeLevel(BitWriter& w, const std::vector<int>& v, int n) {
    for (int m = 0; m < n; ++m) {
        const int x = m < int(v.size()) ? v[m] : 0;
        if (x == 0)
            w.putCode("0");
        else if (x == -2)
            w.putCode("10");
        else if (x == 2)
            w.putCode("11");
        else
            return false;
    }
    return true;
}

} // namespace

std::vector<uint8_t> writeSpeech(const SpeechHeader& h, const std::vector<SpeechFrame>& frames,
                                 const SpeechWriteOptions& options, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::vector<uint8_t>();
    };
    BitWriter w;
    // Announces whether the given frame has a patch. The index one past the last frame gives 0x00,
    // so marked data ends with a closing marker.
    auto marker = [&](size_t frame) {
        w.alignToByte();
        const bool patch = frame < frames.size() && !frames[frame].patch.empty();
        w.put(patch ? 0xEE : 0x00, 8);
    };
    if (options.marked) marker(0);
    if (options.header) {
        if (!fits(h.halfRate, 1) || !fits(h.c, 4) || !fits(h.b, 4) || !fits(h.s, 6))
            return fail("header field out of range");
        w.put(uint32_t(h.halfRate), 1);
        w.put(uint32_t(h.c), 4);
        w.put(uint32_t(h.b), 4);
        w.put(uint32_t(h.s), 6);
    }
    // h.c and h.halfRate steer the coding even when the header itself is not written.
    const int threshold = 32 - h.c;
    const int n = h.halfRate ? 54 : 108;
    for (size_t f = 0; f < frames.size(); ++f) {
        const SpeechFrame& fr = frames[f];
        for (int i = 0; i < 12; ++i) {
            if (!fits(fr.k[i], i < 4 ? 6 : 5)) return fail("reflection code out of range");
            w.put(uint32_t(fr.k[i]), i < 4 ? 6 : 5);
        }
        // With c = 0 the threshold is 32: a first code of 31 selects the variable-length code, 32
        // the three-level one.
        const bool variable = fr.k[0] < threshold;
        for (const SpeechSubframe& s : fr.sub) {
            if (!fits(s.lag, 8) || !fits(s.pitchGain, 4) || !fits(s.gain, 6) || !fits(s.phase, 1) ||
                !fits(s.noFill, 1) || int(s.values.size()) > n)
                return fail("subframe field out of range");
            w.put(uint32_t(s.lag), 8);
            w.put(uint32_t(s.pitchGain), 4);
            w.put(uint32_t(s.gain), 6);
            if (h.halfRate) {
                w.put(uint32_t(s.phase), 1);
                w.put(uint32_t(s.noFill), 1);
            }
            if (variable)
                putVariable(w, s.values, n);
            else if (!putThreeLevel(w, s.values, n))
                return fail("three-level frame with a value other than -2, 0 or 2");
        }
        if (!options.marked) continue;
        w.alignToByte();
        // Patch start, length and samples are high byte first, unlike the bit fields: a start of
        // 300 is written 01 2C.
        if (!fr.patch.empty()) {
            w.put(uint32_t(fr.patchStart) >> 8 & 0xFF, 8), w.put(uint32_t(fr.patchStart) & 0xFF, 8);
            w.put(uint32_t(fr.patch.size()) >> 8 & 0xFF, 8),
                w.put(uint32_t(fr.patch.size()) & 0xFF, 8);
            for (int16_t v : fr.patch)
                w.put(uint16_t(v) >> 8, 8), w.put(uint16_t(v) & 0xFF, 8);
        }
        marker(f + 1);
    }
    // bytes() returns a reference, so without the move the whole buffer would be copied.
    return std::move(w.bytes());
}

} // namespace Tools
