// The time-stretch node over a counting source: which periods it repeats or drops, the
// cross-fades, and the length ratio it keeps.
#include "sound/dsp/mixer.h"
#include "sound/dsp/stretch.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_voice.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/sound_bank_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Emits 0, 1, 2, ... up to its length, then ends.
struct Counter : SndNode {
    int next;
    int length;
};

int count(SndNode* node, int n, float*, float* out, int) {
    Counter* c = static_cast<Counter*>(node);
    if (c->next >= c->length) return -1;
    for (int i = 0; i < n; ++i)
        out[i] = c->next + i < c->length ? float(c->next + i) : 0.0f;
    c->next += n;
    return n;
}

std::vector<uint8_t> stretchData(int h, uint32_t n, uint8_t q, int segments) {
    std::vector<uint8_t> d = {
        0, uint8_t(h), uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    d.insert(d.end(), size_t(segments), q);
    return d;
}

struct Rig {
    snd_test::Library lib;
    SndStretchNode* node = nullptr;
    Counter* source = nullptr;
    std::vector<uint8_t> data;

    Rig(std::vector<uint8_t> stretch, int length, int ratio) : data(std::move(stretch)) {
        EXPECT_EQ(lib.result(), 0);
        node = SND_createStretch(data.data(), uint32_t(data.size()));
        source = static_cast<Counter*>(SND_allocNode(sizeof(Counter)));
        source->process = &count;
        source->length = length;
        node->upstream = source;
        SND_stretchSetRatio(node, ratio);
    }
    ~Rig() { SND_freeChain(node); }
    std::vector<float> pull(int n, int* result = nullptr) {
        std::vector<float> work(SND_SCRATCH_FLOATS), out(size_t(n), -99.0f);
        const int r = SND_pull(node, n, work.data(), out.data(), 0);
        if (result) *result = r;
        return out;
    }
};

TEST(SndStretch, RatioOnePlaysTheInputUnchanged) {
    Rig rig(stretchData(50, 1000, 30, 10), 1000, 4096);
    std::vector<float> got;
    for (int n : {37, 256, 100, 256, 351}) {
        const std::vector<float> part = rig.pull(n);
        got.insert(got.end(), part.begin(), part.end());
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(got[size_t(i)], float(i)) << i;
}

TEST(SndStretch, RatioTwoRepeatsAPeriodOfEverySegment) {
    // d = 100, P = 30 + 50 = 80: every segment gives 180 samples.
    Rig rig(stretchData(50, 1000, 30, 10), 1000, 8192);
    const std::vector<float> out = rig.pull(360);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(out[size_t(i)], float(i));
    for (int j = 0; j < 100; ++j) {
        // Cross-fade from X[j + 80] to X[j].
        const float w = 1.0f - float(j) / 100.0f;
        ASSERT_FLOAT_EQ(out[size_t(80 + j)], (1 - w) * float(j) + w * float(j + 80)) << j;
    }
    EXPECT_EQ(out[180], 100.0f);      // the second segment starts where the first ended
    EXPECT_EQ(rig.source->next, 300); // two segments and the one after them
    EXPECT_EQ(rig.node->inputRemaining, 800u);
}

TEST(SndStretch, RatioHalfDropsAPeriodOfEveryPairOfSegments) {
    Rig rig(stretchData(50, 1000, 30, 10), 1000, 2048);
    const std::vector<float> out = rig.pull(240);
    for (int j = 0; j < 100; ++j) {
        const float w = float(j) / 100.0f;
        ASSERT_FLOAT_EQ(out[size_t(j)], (1 - w) * float(j) + w * float(j + 80)) << j;
    }
    for (int j = 0; j < 20; ++j)
        ASSERT_EQ(out[size_t(100 + j)], float(180 + j));
    EXPECT_EQ(out[120], 200.0f); // 200 input gave 120 output
    EXPECT_EQ(rig.node->inputRemaining, 600u);
}

TEST(SndStretch, RatioIsHeldBetweenHalfAndTwo) {
    const std::pair<int, float> cases[] = {{1000, 0.5f}, {2048, 0.5f}, {6144, 1.5f}, {40000, 2.0f}};
    snd_test::Library lib;
    const std::vector<uint8_t> data = stretchData(50, 100, 0, 1);
    SndStretchNode* node = SND_createStretch(data.data(), uint32_t(data.size()));
    for (auto [value, ratio] : cases) {
        SND_stretchSetRatio(node, value);
        EXPECT_EQ(node->ratio, ratio) << value;
    }
    SND_freeChain(node);
}

TEST(SndStretch, OutputFollowsTheRatioOnAverage) {
    // Periods of 45..79 (about 62 on average) with d = 80 reach ratios from about 0.61 to 1.77.
    std::vector<uint8_t> data = stretchData(40, 8000, 0, 0);
    for (int s = 0; s < 100; ++s)
        data.push_back(uint8_t(5 + s * 7 % 35));
    for (int ratio : {3072, 3500, 5000, 6000, 7000}) {
        Rig rig(data, 8000, ratio);
        int produced = 0;
        // Stop well before the end, where segments are taken unchanged.
        while (rig.node->inputRemaining >= 400) {
            rig.pull(16);
            produced += 16;
        }
        const double consumed = 8000.0 - rig.node->inputRemaining;
        const double out = produced + (rig.node->outFilled - rig.node->outRead);
        EXPECT_LT(std::abs(rig.node->error), 80.0f) << ratio;
        EXPECT_NEAR(out / consumed, ratio / 4096.0, 0.01) << ratio;
    }
}

TEST(SndStretch, PeriodsLongerThanASegmentAreTakenUnchanged) {
    // d = 100 and q = 255: P = 305 would read far past the two segments held.
    Rig rig(stretchData(50, 1000, 255, 10), 1000, 8192);
    const std::vector<float> out = rig.pull(300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(out[size_t(i)], float(i)) << i;
}

TEST(SndStretch, EndsAndEdgesOfTheData) {
    {
        // The tail shorter than a segment plays straight; past the covered samples the upstream
        // plays on and its end comes through.
        Rig rig(stretchData(50, 250, 30, 2), 260, 8192);
        int r = 0;
        // One repeated segment (180), then one unchanged as less than two remain (100).
        std::vector<float> out = rig.pull(280 + 50 + 10);
        EXPECT_EQ(out[279], 199.0f);
        EXPECT_EQ(out[280], 200.0f);
        EXPECT_EQ(out[329], 249.0f);
        EXPECT_EQ(out[330], 250.0f);
        EXPECT_EQ(out[339], 259.0f);
        rig.pull(10, &r);
        EXPECT_EQ(r, -1);
    }
    {
        // Nothing covered: the upstream passes through.
        Rig rig(stretchData(50, 0, 30, 2), 100, 8192);
        const std::vector<float> out = rig.pull(100);
        EXPECT_EQ(out[99], 99.0f);
    }
    {
        // A table shorter than the covered length: segments past it are taken unchanged.
        Rig rig(stretchData(50, 1000, 30, 1), 1000, 8192);
        const std::vector<float> out = rig.pull(400);
        EXPECT_EQ(out[180], 100.0f);
        EXPECT_EQ(out[280], 200.0f);
    }
    snd_test::Library lib;
    const uint8_t shortData[5] = {0, 50, 0, 0, 1};
    EXPECT_EQ(SND_createStretch(shortData, 5), nullptr);
}

// A bank sound with stretch data plays through the node: at a stretch factor of 2 a tone lasts
// twice as long at its own pitch, and without stretch data the factor changes nothing.
TEST(SndStretch, ABankSoundWithStretchDataKeepsItsPitchAndDoublesItsLength) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 1});
    ASSERT_EQ(lib.result(), 0);
    // 441 Hz: a period of 50 samples. Segments of 100 samples whose repeat unit is two periods
    // (q 50: P = 50 + 100 / 2), so each segment can be doubled.
    const std::vector<int16_t> tone = snd_test::sine(441, 22050, 8000, 4400);
    struct Case {
        bool withData;
        double lengthRatio;
    } cases[] = {{true, 1.8}, {false, 1.0}};
    for (const Case& c : cases) {
        Tools::SoundBankWriter w;
        const int data = w.addSamples(tone);
        auto& z = w.addZone(0);
        z.value(160, 8).value(132, 22050).value(133, int32_t(tone.size())).offset(136, data);
        if (c.withData) z.raw(152, stretchData(50, uint32_t(tone.size()), 50, 44));
        const std::vector<uint8_t> image = w.image();
        int id = -1;
        ASSERT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), 8);
        SndPlayParams p;
        SND_initPlayParams(&p);
        p.stretchFactor = 8192;
        lib.device().keepFrames(22050);
        ASSERT_GE(SND_playBankSound(id, 0, &p), 0);
        lib.play(22050 / 2);
        const std::vector<float> x = snd_test::channel(lib.device().kept(), 1, 0);
        size_t first = 0, last = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > 200.0f) {
                if (first == 0) first = i;
                last = i;
            }
        const double length = double(last - first) / double(tone.size());
        if (c.withData) {
            EXPECT_GT(length, c.lengthRatio) << length;
        } else {
            EXPECT_NEAR(length, 1.0, 0.05);
        }
        const std::vector<float> middle(x.begin() + std::ptrdiff_t(first + 200),
                                        x.begin() + std::ptrdiff_t(first + 4200));
        EXPECT_NEAR(snd_test::strongestFrequency(middle, 22050, 100, 3000), 441.0, 3.0);
        SND_releaseBank(id);
    }
}

} // namespace
