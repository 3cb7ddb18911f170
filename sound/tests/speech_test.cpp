// The speech frame decoder: header, excitation codes, pitch prediction, synthesis, marked frames
// with patches, and damaged data; frames are made with the speech writer.
#include "sound/dsp/mixer.h"
#include "sound/dsp/speech_decoder.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/speech_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Tools::SpeechFrame;

struct Decoded {
    std::vector<float> samples;
    bool damaged;
};

Decoded decode(const Bytes& data, uint32_t samples, bool marked = true, bool header = true) {
    SndSpeechDecoder d;
    SND_speechDecoderInit(&d);
    SND_speechDecoderSetMarked(&d, marked);
    d.readHeader = header;
    // An exact-size heap copy, so the address sanitizer sees any read past the data.
    std::vector<uint8_t>* copy = new std::vector<uint8_t>(data);
    copy->shrink_to_fit();
    std::vector<float> out(samples, -99.0f);
    EXPECT_EQ(SND_speechDecoderSetData(&d, copy->data(), uint32_t(copy->size()), samples), 0);
    EXPECT_EQ(SND_speechDecoderDecode(&d, out.data(), int(samples)), int(samples));
    delete copy;
    return {out, d.damaged != 0};
}

Bytes write(const std::vector<SpeechFrame>& frames, Tools::SpeechHeader h = {},
            Tools::SpeechWriteOptions o = {}) {
    std::string error;
    Bytes b = Tools::writeSpeech(h, frames, o, &error);
    EXPECT_FALSE(b.empty()) << error;
    return b;
}

// A frame with k = 0 (the synthesis passes its input through) and excitation only in subframe 0.
// Reflection codes 0 and 32 both give k = 0; code 0 is below every threshold (the variable-length
// code), code 32 is not below the threshold 32 of an all-zero header (the three-level code).
SpeechFrame impulses(std::vector<int> values, int k1code = 0) {
    SpeechFrame f;
    f.k[0] = k1code;
    f.sub[0].values = std::move(values);
    return f;
}

TEST(SpeechDecoder, AnAllZeroHeaderGivesTheBaseGainTable) {
    SndSpeechDecoder d;
    SND_speechDecoderInit(&d);
    d.readHeader = 1;
    const Bytes data = write({}, {}, {.header = true, .marked = false});
    ASSERT_EQ(SND_speechDecoderSetData(&d, data.data(), uint32_t(data.size()), 1), 0);
    EXPECT_EQ(d.threshold, 32);
    EXPECT_EQ(d.gain[0], 8.0f);
    EXPECT_FLOAT_EQ(d.gain[1], 8.32f);
    EXPECT_EQ(d.halfRate, 0);
}

TEST(SpeechDecoder, ASilentFrameGivesZeros) {
    const Decoded out = decode(write({SpeechFrame{}, SpeechFrame{}}), 864);
    EXPECT_FALSE(out.damaged);
    for (float v : out.samples)
        ASSERT_EQ(v, 0.0f);
}

TEST(SpeechDecoder, VariableLengthCodesByHand) {
    // Header 0,0,0 (t = 32, G[0] = 8); one frame whose first code 0 (< t) picks the variable code.
    Tools::BitWriter w;
    w.put(0, 8); // marker
    w.put(0, 15);
    w.put(0, 6); // k1 code 0: R[0] = 0
    for (int i = 1; i < 4; ++i)
        w.put(32, 6);
    for (int i = 4; i < 12; ++i)
        w.put(16, 5);
    for (int j = 0; j < 4; ++j) {
        w.put(0, 8), w.put(0, 4), w.put(0, 6);
        if (j == 0) {
            w.putCode("10");   // +1, context 0
            w.putCode("1101"); // +2, context 1 next
            w.putCode("1100"); // -3 in context 1
            w.putCode("00");   // 0
            w.putCode("11111110"
                      "11"
                      "0"
                      "1"); // large: +(7 + 2)
            w.putCode("1111111"
                      "111111"); // zero run of 70 in context 1
            w.putCode("11111111"
                      "111111"); // 70 more, cut to the 33 left
        } else {
            for (int r = 0; r < 2; ++r)
                w.putCode("11111111"
                          "111111");
        }
    }
    w.alignToByte();
    w.put(0, 8);
    const Decoded out = decode(w.bytes(), 432);
    EXPECT_FALSE(out.damaged);
    const std::vector<float> head(out.samples.begin(), out.samples.begin() + 6);
    EXPECT_EQ(head, (std::vector<float>{8, 16, -24, 0, 72, 0}));
    for (size_t i = 5; i < 432; ++i)
        ASSERT_EQ(out.samples[i], 0.0f) << i;
}

TEST(SpeechDecoder, WriterAndDecoderAgreeOnBothCodes) {
    std::vector<int> variable(108, 0), threeLevel(108, 0);
    for (int i = 0; i < 108; i += 3) {
        variable[size_t(i)] = (i % 17) - 8;
        threeLevel[size_t(i)] = i % 2 ? 2 : -2;
    }
    for (auto [values, k1] : {std::pair{variable, 0}, std::pair{threeLevel, 32}}) {
        const Decoded out = decode(write({impulses(values, k1)}), 108);
        for (size_t i = 0; i < 108; ++i)
            ASSERT_EQ(out.samples[i], 8.0f * float(values[i])) << "k1 " << k1 << " sample " << i;
    }
    // The three-level code has no odd values: the writer refuses them.
    std::string error;
    EXPECT_TRUE(Tools::writeSpeech({}, {impulses({1}, 32)}, {}, &error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(SpeechDecoder, HalfRateFillsOrLeavesTheOtherPositions) {
    Tools::SpeechHeader h;
    h.halfRate = 1;
    for (int noFill : {0, 1}) {
        SpeechFrame f = impulses({});
        f.sub[0].phase = 0;
        f.sub[0].noFill = noFill;
        f.sub[0].values.assign(54, 0);
        f.sub[0].values[5] = 10; // position 10
        const Decoded out = decode(write({f}, h), 108);
        const float g = noFill ? 8.0f : 4.0f;
        EXPECT_FLOAT_EQ(out.samples[10], g * 10) << noFill;
        const float fill[] = {0.59738594f, -0.11459156f, 0.01803268f};
        for (int n = 0; n < 3; ++n) {
            const float want = noFill ? 0.0f : g * 10 * fill[n];
            EXPECT_FLOAT_EQ(out.samples[size_t(11 + 2 * n)], want) << noFill;
            EXPECT_FLOAT_EQ(out.samples[size_t(9 - 2 * n)], want) << noFill;
        }
        EXPECT_EQ(out.samples[17], 0.0f);
    }
}

TEST(SpeechDecoder, PitchPredictionRepeatsThePastAndLongLagsReadSilence) {
    // Subframe 1 copies subframe 0 at lag 0 (108 back) with pitch gain 15/15.
    SpeechFrame f = impulses({0, 0, 0, 5});
    f.sub[1].pitchGain = 15;
    const Decoded a = decode(write({f}), 432);
    EXPECT_FLOAT_EQ(a.samples[3], 40.0f);
    EXPECT_NEAR(a.samples[108 + 3], 40.0f * 15 * 0.06666667f, 1e-4);
    // Lag 255 in subframe 0 reaches 39 samples before the history: they count as silence.
    SpeechFrame g = impulses({0, 0, 0, 5});
    g.sub[0].lag = 255;
    g.sub[0].pitchGain = 15;
    const Decoded b = decode(write({g}), 432);
    EXPECT_FALSE(b.damaged);
    EXPECT_FLOAT_EQ(b.samples[3], 40.0f);
    EXPECT_EQ(b.samples[0], 0.0f);
}

TEST(SpeechDecoder, SynthesisRunsTheAllPoleFilterOfTheReflections) {
    // Two frames with the same codes: the second has its coefficients settled. k1 = R[20],
    // k2 = R[40]; the step-up gives a1 = k1 + k2 k1, a2 = k2.
    SpeechFrame f;
    f.k[0] = 20, f.k[1] = 40;
    SpeechFrame g = f;
    g.sub[0].values = {1};
    const Decoded out = decode(write({f, g}), 864);
    const float k1 = SND_speechReflection[20], k2 = SND_speechReflection[40];
    const double a1 = k1 + k2 * k1, a2 = k2;
    double y1 = 0, y2 = 0;
    for (int n = 0; n < 40; ++n) {
        const double y = (n == 0 ? 8.0 : 0.0) - a1 * y1 - a2 * y2;
        ASSERT_NEAR(out.samples[size_t(432 + n)], y, 1e-3) << n;
        y2 = y1, y1 = y;
    }
    EXPECT_NEAR(k1, -0.619048f, 1e-6);
    EXPECT_NEAR(k2, 0.412698f, 1e-6); // the table is antisymmetric about 32
}

TEST(SpeechDecoder, PatchesReplaceSamplesOfTheirFrame) {
    SpeechFrame f0 = impulses({1});
    SpeechFrame f1 = impulses({0, 2});
    f1.patchStart = 10;
    f1.patch = {1000, -1000};
    SpeechFrame f2 = impulses({0, 0, 3});
    const Bytes data = write({f0, f1, f2});
    const Decoded out = decode(data, 3 * 432);
    EXPECT_FALSE(out.damaged);
    EXPECT_EQ(out.samples[0], 8.0f);
    EXPECT_EQ(out.samples[432 + 1], 16.0f);
    EXPECT_EQ(out.samples[432 + 10], 1000.0f);
    EXPECT_EQ(out.samples[432 + 11], -1000.0f);
    EXPECT_EQ(out.samples[432 + 12], 0.0f);
    EXPECT_EQ(out.samples[864 + 2], 24.0f); // the marker after the patch is found
    EXPECT_EQ(out.samples[10], 0.0f);

    // A patch running past its frame is cut there; one running past the data is refused.
    SpeechFrame late = impulses({1});
    late.patchStart = 430;
    late.patch = {7, 8, 9, 10};
    EXPECT_EQ(decode(write({late, f2}), 864).samples[431], 8.0f);
    Bytes cut = write({f0, f1});
    cut.resize(cut.size() - 4);
    EXPECT_TRUE(decode(cut, 864).damaged);
}

TEST(SpeechDecoder, UnmarkedFramesRunOn) {
    const Bytes data =
        write({impulses({1}), impulses({0, 2})}, {}, {.header = true, .marked = false});
    const Decoded out = decode(data, 864, false);
    EXPECT_EQ(out.samples[0], 8.0f);
    EXPECT_EQ(out.samples[433], 16.0f);
}

TEST(SpeechDecoder, DataCutShortPlaysAsSilence) {
    std::vector<SpeechFrame> frames(3, impulses({3, -2, 0, 0, 5}));
    const Bytes whole = write(frames);
    for (size_t keep :
         {size_t(1), size_t(3), whole.size() / 3, whole.size() / 2, whole.size() - 3}) {
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
        const Decoded out = decode(cut, 3 * 432);
        EXPECT_TRUE(out.damaged) << keep;
        EXPECT_EQ(out.samples.back(), 0.0f) << keep;
    }
    EXPECT_FALSE(decode(whole, 3 * 432).damaged);
}

// ---- sources ---------------------------------------------------------------------------------

using snd_test::pullAll;

TEST(SpeechSource, OneShotPlaysItsFramesThenEnds) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const Bytes data = write({impulses({1}), impulses({0, 2})});
    SndSourceParams p{};
    p.data = data.data();
    p.dataBytes = uint32_t(data.size());
    p.sampleCount = 500; // less than the two frames hold
    p.storeMode = 2;     // a header and marked frames
    SndPositionGetter position = nullptr;
    SndNode* s = SND_createSource(22, p, &position);
    ASSERT_NE(s, nullptr);
    int r = 0;
    std::vector<float> out = pullAll(s, 434, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(out[0], 8.0f);
    EXPECT_EQ(out[433], 16.0f);
    out = pullAll(s, 100, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(out[65], 0.0f); // past the 500 samples: silence
    EXPECT_EQ(position(s), 500u);
    pullAll(s, 10, &r);
    EXPECT_EQ(r, -1);
    SND_freeChain(s);
}

TEST(SpeechSource, LoopRestartsWithItsOwnHeader) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const Bytes intro = write({impulses({1})});
    const Bytes loop = write({impulses({0, 0, 2})}, {.halfRate = 0, .c = 0, .b = 1, .s = 0});
    SndSourceParams p{};
    p.data = intro.data();
    p.dataBytes = uint32_t(intro.size());
    p.loopData = loop.data();
    p.loopDataBytes = uint32_t(loop.size());
    p.sampleCount = 432 + 432;
    p.loopStart = 432;
    p.loopEnd = 432 + 431;
    SndNode* s = SND_createSource(4, p, nullptr);
    ASSERT_NE(s, nullptr);
    const std::vector<float> out = pullAll(s, 432 * 3);
    EXPECT_EQ(out[0], 8.0f);
    EXPECT_EQ(out[432 + 2], 32.0f); // the loop's header: G[0] = 16
    EXPECT_EQ(out[864 + 2], 32.0f);
    EXPECT_EQ(out[864 + 1], 0.0f);
    SND_freeChain(s);
}

} // namespace
