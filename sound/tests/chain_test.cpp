// Processing chains: node order, the PCM sources and the resampler.
#include "sound/dsp/mixer.h"
#include "sound/dsp/node.h"
#include "sound/dsp/resampler.h"
#include "sound/tests/snd_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

// Builds processing chains by hand and pulls samples through them. The head is the output end with
// the lowest priority, and `upstream` leads towards the source, so pulling the head of a resampled
// chain draws on the source behind it. A source returns 1 while it still has samples and -1 once
// it has ended; a resampler returns the number of samples it gave. Nodes are made while a
// snd_test::Library is alive and freed before it goes.
SndNode* node(uint16_t priority) {
    SndNode* n = SND_allocNode(sizeof(SndNode));
    n->priority = priority;
    return n;
}

TEST(SndChain, NodesAreKeptInPriorityOrder) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    // Between them the three orders insert at the head, at the tail and in the middle.
    const uint16_t orders[][3] = {{240, 160, 40}, {40, 240, 160}, {160, 40, 240}};
    for (const auto& order : orders) {
        SndNode* head = nullptr;
        for (uint16_t p : order)
            SND_insertNode(&head, node(p));
        std::vector<uint16_t> seen;
        for (SndNode* n = head; n; n = n->upstream) {
            // Each node's back link has to agree with the forward link that led to it, or a later
            // removal would relink the wrong node.
            EXPECT_EQ(n->prev ? n->prev->upstream : head, n);
            seen.push_back(n->priority);
        }
        EXPECT_EQ(seen, (std::vector<uint16_t>{40, 160, 240}));
        SndNode* middle = head->upstream;
        // Removal only unlinks the node, so it is freed on its own below and the chain's free
        // covers the other two.
        SND_removeNode(&head, middle);
        EXPECT_EQ(head->upstream->priority, 240);
        EXPECT_EQ(head->upstream->prev, head);
        SND_heapFree(middle);
        SND_freeChain(head);
    }
    // A new node goes before an existing one of the same priority.
    SndNode* head = nullptr;
    SndNode* first = node(160);
    SND_insertNode(&head, first);
    SndNode* second = node(160);
    SND_insertNode(&head, second);
    EXPECT_EQ(head, second);
    SND_freeChain(head);
}

struct Pulled {
    int result;
    std::vector<float> samples;
};

// `count` must not exceed SND_SCRATCH_FLOATS, the size of both buffers. The output is prefilled
// with -99, so a sample the node did not write shows up in the comparisons.
Pulled pull(SndNode* n, int count) {
    std::vector<float> work(SND_SCRATCH_FLOATS), out(SND_SCRATCH_FLOATS, -99.0f);
    const int r = SND_pull(n, count, work.data(), out.data(), n->selector);
    out.resize(size_t(count));
    return {r, out};
}

// Codec 8 reads 16-bit samples and 9 reads 8-bit ones. Loop bounds of 0 and 0 give a one-shot;
// otherwise the end is inclusive and has to lie inside the data.
SndNode* pcm(const void* data, uint32_t count, uint32_t loopStart, uint32_t loopEnd,
             bool is16 = true) {
    SndSourceParams p{};
    p.data = data;
    p.sampleCount = count;
    p.loopStart = loopStart;
    p.loopEnd = loopEnd;
    p.is16bit = is16;
    return SND_createSource(is16 ? 8 : 9, p, nullptr);
}

// Each sample equals its index, so a wrong output value tells which position was read. Beyond
// 32768 samples int16_t would no longer hold the index.
std::vector<int16_t> ramp(size_t n) {
    std::vector<int16_t> v(n);
    std::iota(v.begin(), v.end(), int16_t(0));
    return v;
}

TEST(SndSource, OneShotEndsAfterItsDataPaddedWithSilence) {
    snd_test::Library lib;
    const std::vector<int16_t> data = ramp(300);
    SndNode* s = pcm(data.data(), 300, 0, 0);
    ASSERT_NE(s, nullptr);
    Pulled a = pull(s, 256);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.samples[255], 255.0f);
    // 300 - 256 = 44 samples are left: indexes 0 to 43 hold 256 to 299, the rest is silence, and
    // the result is still 1. Only the pull after that reports the end.
    Pulled b = pull(s, 256);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.samples[43], 299.0f);
    EXPECT_TRUE(
        std::all_of(b.samples.begin() + 44, b.samples.end(), [](float v) { return v == 0; }));
    EXPECT_EQ(pull(s, 256).result, -1);
    SND_freeChain(s);
}

TEST(SndSource, LoopPlaysTheIntroThenTheLoopForever) {
    snd_test::Library lib;
    const std::vector<int16_t> data = ramp(250);
    SndNode* s = pcm(data.data(), 250, 100, 199);
    ASSERT_NE(s, nullptr);
    Pulled a = pull(s, 450);
    EXPECT_EQ(a.result, 1);
    // The loop 100 to 199 is 100 samples long: output 199 is 199, output 200 is 100 again, and
    // output 449 is 100 + 249 % 100 = 149. Samples 200 to 249 are not played.
    for (int i = 0; i < 450; ++i)
        ASSERT_EQ(a.samples[size_t(i)], float(i < 200 ? i : 100 + (i - 200) % 100)) << i;
    SND_freeChain(s);
    // A loop that ends past the data, or starts after its end, makes no source.
    EXPECT_EQ(pcm(data.data(), 250, 100, 250), nullptr);
    EXPECT_EQ(pcm(data.data(), 250, 200, 150), nullptr);
}

TEST(SndSource, EightBitSamplesScaleTo16BitRange) {
    snd_test::Library lib;
    const uint8_t data[4] = {0x80, 0x7F, 0x00, 0xFF};
    SndNode* s = pcm(data, 4, 0, 0, false);
    ASSERT_NE(s, nullptr);
    Pulled a = pull(s, 4);
    // The bytes are signed and scaled by 256: 0x80 is -128 and gives -32768, 0xFF is -1 and gives
    // -256.
    EXPECT_EQ(a.samples, (std::vector<float>{-128 * 256.0f, 127 * 256.0f, 0.0f, -256.0f}));
    SND_freeChain(s);
}

TEST(SndSource, CodecsWithoutADecoderLeaveTheVoiceSilent) {
    snd_test::Library lib({.mainChannels = 1});
    const std::vector<int16_t> data(64, 1000);
    for (int codec : {10, 4, 22, 16, 23}) {
        // Starting such a voice still succeeds; the missing decoder shows only as silence.
        ASSERT_EQ(SND_startMixVoice(0, codec, data.data(), nullptr, 1, 64, 0, 63, nullptr, 0, 0),
                  0);
        ASSERT_EQ(SND_setVoicePitch(0, 0x10000), 0);
        // Full gain and a set pitch, with data of a constant 1000, so neither a muted voice nor
        // quiet data explains the zeros.
        SND_setMixVoiceGain(0, 0, 1.0f);
        SND_runMixVoice(0);
        std::vector<int16_t> out(64);
        SND_mixBlocks(out.data(), 64);
        EXPECT_EQ(out, std::vector<int16_t>(64, 0)) << codec;
        SND_stopMixVoice(0);
    }
    // Codec 8 has a decoder, so the refusal comes from the voice number.
    EXPECT_EQ(SND_startMixVoice(99, 8, data.data(), nullptr, 1, 64, 0, 0, nullptr, 0, 0),
              SND_ERR_BAD_HANDLE);
}

// A source of a ramp behind a resampler.
struct Resampled {
    std::vector<int16_t> data = ramp(4000);
    SndNode* head = nullptr;
    SndResampler* r = nullptr;
    Resampled(int quality, uint32_t step) {
        SndNode* s = pcm(data.data(), uint32_t(data.size()), 0, 0);
        // The priority has to be set before the insert, which places the node by it.
        s->priority = SND_PRIORITY_SOURCE;
        SND_insertNode(&head, s);
        r = SND_createResampler(quality, SND_cpuFlags());
        SND_insertNode(&head, r);
        SND_setResamplerStep(r, step);
    }
    // The destructor's body runs before the members go, so the chain is freed while the samples it
    // reads still exist.
    ~Resampled() { SND_freeChain(head); }
};

TEST(SndResampler, UnityStepPassesSamplesThroughBehindTheLookAhead) {
    snd_test::Library lib;
    for (auto [quality, held] : {std::pair{25, 4}, std::pair{50, 3}}) {
        Resampled rs(quality, 0x10000);
        std::vector<float> all;
        for (int call = 0; call < 3; ++call) {
            Pulled p = pull(rs.head, 100);
            ASSERT_EQ(p.result, 100);
            all.insert(all.end(), p.samples.begin(), p.samples.end());
        }
        // Across calls the samples come in order; the first call ends held samples early.
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(all[i], float(i)) << quality << " " << i;
        // 300 samples were given out, 0 to 299, and the newest one read is `held` further on: 303
        // at quality 25, 302 at quality 50.
        EXPECT_EQ(rs.r->history[3], float(300 + held - 1)) << quality;
    }
}

TEST(SndResampler, HalfStepGivesMidpointsAndSteepStepsAreCapped) {
    snd_test::Library lib;
    Resampled rs(25, 0x8000);
    std::vector<float> all;
    for (int call = 0; call < 3; ++call) {
        Pulled p = pull(rs.head, 64);
        ASSERT_EQ(p.result, 64);
        all.insert(all.end(), p.samples.begin(), p.samples.end());
    }
    // 0x8000 is half of the unity step 0x10000, so every second output falls midway between two
    // ramp samples.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], float(i) * 0.5f) << i;

    Resampled fast(25, 0x90000);
    EXPECT_EQ(fast.r->step, SND_MAX_RESAMPLE_STEP);
    Pulled p = pull(fast.head, 256);
    // The asked step of 9 is capped to 4, so output 10 is sample 10 * 4 = 40.
    EXPECT_EQ(p.samples[10], 40.0f);
    // Pitch 4096 is unity: 8192 / 4096 gives step 2, and so does unity pitch with 44100 over
    // 22050. Pitch times 8 at that rate would be 16 and is capped.
    EXPECT_EQ(SND_pitchToStep(8192, 22050, 22050), 0x20000u);
    EXPECT_EQ(SND_pitchToStep(4096, 44100, 22050), 0x20000u);
    EXPECT_EQ(SND_pitchToStep(4096 * 8, 44100, 22050), SND_MAX_RESAMPLE_STEP);
}

TEST(SndResampler, AnEndedSourceEmptiesTheHistory) {
    snd_test::Library lib;
    Resampled rs(50, 0x18000);
    pull(rs.head, 256);
    // At step 1.5 a pull of 256 uses about 384 of the 4000 samples, so the end comes after some 11
    // pulls; the limit of 20 keeps a source that does not end from hanging the test.
    for (int i = 0; i < 20 && pull(rs.head, 256).result > 0; ++i) {
    }
    EXPECT_EQ(pull(rs.head, 256).result, -1);
    EXPECT_EQ(rs.r->history[0], 0.0f);
    EXPECT_EQ(rs.r->history[3], 0.0f);
}

} // namespace
