// Filter and effect nodes: designs checked on simple signals, responses measured on white noise.
#include "sound/dsp/filters.h"
#include "sound/dsp/mixer.h"
#include "sound/tests/snd_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Runs a signal through a node with no upstream, in blocks of 256.
std::vector<float> run(SndNode* node, const std::vector<float>& in) {
    std::vector<float> out(in.size()), work(SND_SCRATCH_FLOATS), block(SND_SCRATCH_FLOATS);
    for (size_t at = 0; at < in.size(); at += 256) {
        const int n = int(std::min<size_t>(256, in.size() - at));
        std::copy(in.begin() + long(at), in.begin() + long(at) + n, block.begin());
        EXPECT_EQ(SND_pull(node, n, work.data(), block.data(), 0), n);
        std::copy(block.begin(), block.begin() + n, out.begin() + long(at));
    }
    return out;
}

std::vector<float> noise(size_t count) {
    std::vector<float> x(count);
    uint32_t state = 12345;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = float(int32_t(state >> 8) - 0x800000) / 256.0f;
    }
    return x;
}

// |H(f)| as the ratio of output to input power around one frequency of a long noise run: summed
// over 17 whole bins of the run, where the noise's other frequencies do not leak in.
double response(const std::vector<float>& in, const std::vector<float>& out, double f,
                double rate) {
    const double bin = rate / double(in.size());
    double powerIn = 0, powerOut = 0;
    for (int k = -8; k <= 8; ++k) {
        const double at = (std::round(f / bin) + k) * bin;
        powerIn += snd_test::goertzel(in, at, rate);
        powerOut += snd_test::goertzel(out, at, rate);
    }
    return std::sqrt(powerOut / powerIn);
}

// Where the response passes through the level, by bisection (falling for a low-pass, rising for
// a high-pass), to 10 Hz.
double crossing(const std::vector<float>& in, const std::vector<float>& out, double rate,
                double level, bool rising) {
    double lo = 100, hi = rate / 2 - 100;
    while (hi - lo > 10) {
        const double mid = (lo + hi) / 2;
        const bool above = response(in, out, mid, rate) > level;
        (above != rising ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

TEST(SndFilter, NineTapDesignsHaveUnityGainWhereTheyPass) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    std::vector<float> constant(64, 1000.0f), alternating(64);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 ? -1000.0f : 1000.0f;

    SndFir* low = SND_createFir();
    SND_firSet(low, SND_FIR_LOWPASS, 0.0f, 0.3f);
    const std::vector<float> lowOut = run(low, constant);
    EXPECT_LT(lowOut[3], 999.0f); // the linear-phase delay of four samples...
    for (size_t i = 8; i < lowOut.size(); ++i)
        EXPECT_NEAR(lowOut[i], 1000.0f, 0.05f) << i; // ...then the constant at gain 1

    SndFir* high = SND_createFir();
    SND_firSet(high, SND_FIR_HIGHPASS, 0.3f, 0.0f);
    const std::vector<float> highOut = run(high, alternating);
    for (size_t i = 8; i < highOut.size(); ++i)
        EXPECT_NEAR(highOut[i], alternating[i - 4], 0.05f) << i;
    // The inverted windowed low-pass leaves a little of a constant.
    EXPECT_LT(std::fabs(run(high, constant).back()), 100.0f);

    // A high-pass asked for 20000 Hz at 44100 Hz is designed at the limit of 0.8.
    SND_firSet(high, SND_FIR_HIGHPASS, SND_firFraction(20000, 44100), 0.0f);
    EXPECT_FLOAT_EQ(high->lower, 0.8f);
    // A narrow band-pass is normalised by its gain at 0 Hz: its band comes out louder than unity.
    SndFir* band = SND_createFir();
    SND_firSet(band, SND_FIR_BANDPASS, 0.4f, 0.5f);
    EXPECT_NEAR(band->h0 + 2 * (band->h1 + band->h2 + band->h3 + band->h4), 1.0f, 1e-5f);
    const double w = std::numbers::pi * 0.45;
    const double centre = band->h0 + 2 * (band->h1 * std::cos(w) + band->h2 * std::cos(2 * w) +
                                          band->h3 * std::cos(3 * w) + band->h4 * std::cos(4 * w));
    EXPECT_GT(std::fabs(centre), 1.5);
    SND_freeChain(low);
    SND_freeChain(high);
    SND_freeChain(band);
}

TEST(SndFilter, ResponsesOnWhiteNoiseCutWhereTheyWereSet) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const double rate = 44100;
    const std::vector<float> in = noise(1 << 14);
    struct Case {
        const char* name;
        int type;
        double hz;
        double tolerance; // Hz
    };
    // A nine-tap design is gentle: where it is sharp enough to resolve the cut-off, its
    // half-amplitude point lies near the cut-off asked for; at every cut-off the measured response
    // follows the design's taps.
    const Case cases[] = {{"low 4000", SND_FIR_LOWPASS, 4000, -1},
                          {"low 8000", SND_FIR_LOWPASS, 8000, 400},
                          {"low 11025", SND_FIR_LOWPASS, 11025, 400},
                          {"high 6000", SND_FIR_HIGHPASS, 6000, 400},
                          {"high 10000", SND_FIR_HIGHPASS, 10000, 400}};
    for (const Case& k : cases) {
        SndFir* f = SND_createFir();
        const float fraction = SND_firFraction(uint32_t(k.hz), uint32_t(rate));
        SND_firSet(f, k.type, fraction, fraction);
        const std::vector<float> out = run(f, in);
        const bool high = k.type == SND_FIR_HIGHPASS;
        if (k.tolerance > 0) {
            EXPECT_NEAR(crossing(in, out, rate, 0.5, high), k.hz, k.tolerance) << k.name;
        }
        for (double hz : {300.0, 3000.0, 7000.0, 12000.0, 18000.0}) {
            const double w = 2 * std::numbers::pi * hz / rate;
            const double design =
                std::fabs(f->h0 + 2 * (f->h1 * std::cos(w) + f->h2 * std::cos(2 * w) +
                                       f->h3 * std::cos(3 * w) + f->h4 * std::cos(4 * w)));
            EXPECT_NEAR(response(in, out, hz, rate), design, 0.03) << k.name << " at " << hz;
        }
        // Well inside the pass band the noise passes at about unity.
        EXPECT_NEAR(response(in, out, high ? 20000 : 300, rate), 1.0, 0.1) << k.name;
        SND_freeChain(f);
    }
    // The one-pole as voices set it (cut-off against the output rate): its half-power point is
    // where its coefficient puts it.
    for (double hz : {500.0, 2000.0, 6000.0}) {
        SndOnePole* p = SND_createOnePole();
        SND_onePoleSet(p, uint32_t(std::lrint(2 * hz / rate * rate)) * 128, uint32_t(rate) * 256,
                       256);
        const double b = p->b;
        const double w = std::acos(1.0 - b * b / (2.0 * (1.0 - b)));
        const double expected = w * rate / (2 * std::numbers::pi);
        const std::vector<float> out = run(p, in);
        EXPECT_NEAR(crossing(in, out, rate, std::sqrt(0.5), false), expected, expected * 0.05 + 50)
            << hz;
        const double w50 = 2 * std::numbers::pi * 50 / rate;
        EXPECT_NEAR(response(in, out, 50, rate),
                    b / std::sqrt(1 - 2 * (1 - b) * std::cos(w50) + (1 - b) * (1 - b)), 0.05)
            << hz;
        SND_freeChain(p);
    }
}

TEST(SndFilter, ResonatorPeaksAtItsCentreOrPassesThrough) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const double rate = 22050;
    const std::vector<float> in = noise(1 << 15);
    SndResonator* r = SND_createResonator();
    SND_resonatorSet(r, 3000 * 256, 22050 * 256, 200 * 256, 256);
    const std::vector<float> out = run(r, in);
    const double peak = response(in, out, 3000, rate);
    EXPECT_GT(peak, 4.0 * response(in, out, 1500, rate));
    EXPECT_GT(peak, 4.0 * response(in, out, 6000, rate));
    // A band at least 0.6366 of the rate wide, a centre at or past half the rate: untouched.
    for (uint32_t bw : {14100u, 2000u})
        for (uint32_t centre :
             bw == 2000 ? std::vector<uint32_t>{11025, 0} : std::vector<uint32_t>{3000}) {
            SND_resonatorSet(r, centre * 256, 22050 * 256, bw * 256, 256);
            const std::vector<float> same =
                run(r, std::vector<float>(in.begin(), in.begin() + 512));
            for (size_t i = 0; i < same.size(); ++i)
                ASSERT_EQ(same[i], in[i]) << bw << " " << centre;
        }
    SND_freeChain(r);
}

TEST(SndFilter, AllPassLineLengthsAndEnergy) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    SndAllPass* a = SND_createAllPass();
    ASSERT_TRUE(SND_allPassSet(a, 254, 44100, 10));
    EXPECT_EQ(a->length, 48u);
    EXPECT_FLOAT_EQ(a->g, 1.0f);
    ASSERT_TRUE(SND_allPassSet(a, 127, 44100, 32));
    EXPECT_EQ(a->length, 1424u);
    // It passes every frequency at unity: the energy of a long noise run is kept.
    const std::vector<float> in = noise(1 << 16);
    const std::vector<float> out = run(a, in);
    EXPECT_NEAR(snd_test::rms(out) / snd_test::rms(in), 1.0, 0.03);
    SND_freeChain(a);
}

// A source node that counts up, so that every block it gives is different.
struct Counter : SndNode {
    float next;
};
int countUp(SndNode* node, int count, float*, float* out, int) {
    Counter* c = static_cast<Counter*>(node);
    for (int i = 0; i < count; ++i)
        out[i] = c->next++;
    return count;
}

TEST(SndFilter, TeeSumGainAndInputNodes) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    Counter* counter = static_cast<Counter*>(SND_allocNode(sizeof(Counter)));
    counter->process = &countUp;
    SndTee* tee = SND_createTee();
    tee->upstream = counter;
    std::vector<float> work(SND_SCRATCH_FLOATS), a(64), b(64);
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(SND_pull(tee, 64, work.data(), a.data(), 0), 64);
        ASSERT_EQ(SND_pull(tee, 64, work.data(), b.data(), 0), 64);
        EXPECT_EQ(a, b) << block;
        EXPECT_EQ(a[0], float(64 * block)) << block;
    }
    // Sum of an input node and a gain of a second input node.
    std::vector<float> one(64, 3.0f), two(64, 5.0f);
    SndInputNode* in1 = SND_createInput();
    SndInputNode* in2 = SND_createInput();
    SND_inputInit(in1, one.data());
    SND_inputInit(in2, two.data());
    SndGainNode* g = SND_createGain();
    SND_gainSet(g, 512);
    g->upstream = in2;
    SndSum* sum = SND_createSum();
    sum->upstream = in1;
    sum->upstream2 = g;
    ASSERT_EQ(SND_pull(sum, 32, work.data(), a.data(), 0), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(a[size_t(i)], 13.0f);
    EXPECT_EQ(in1->read, one.data() + 32);
    for (SndNode* n : std::initializer_list<SndNode*>{sum, g, in1, in2, tee, counter}) {
        n->upstream = n->upstream2 = nullptr;
        SND_freeChain(n);
    }
}

TEST(SndFilter, DesignSineHoldsOverTheWholeTurn) {
    for (float x = -13.0f; x < 13.0f; x += 0.01f) {
        ASSERT_NEAR(SND_designSin(x), std::sin(x), 1e-4) << x;
        ASSERT_NEAR(SND_designCos(x), std::cos(x), 1e-4) << x;
    }
}

} // namespace
