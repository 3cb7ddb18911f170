// The software mixer: gain ramps, the de-click tail, output order and conversion, and the
// agreement of the plain and SSE2 kernels.
#include "sound/dsp/kernels.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/resampler.h"
#include "sound/tests/snd_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// A looped constant sample on mix voice 0, running at gain 0 on every plane.
struct ConstantVoice {
    std::vector<int16_t> data = std::vector<int16_t>(64, 1000);
    explicit ConstantVoice(int voice = 0) {
        EXPECT_EQ(SND_startMixVoice(voice, 8, data.data(), nullptr, 1, uint32_t(data.size()), 0,
                                    uint32_t(data.size() - 1), nullptr, 0, 0),
                  0);
        SND_runMixVoice(voice);
    }
};

std::vector<int16_t> mixMono(int frames) {
    std::vector<int16_t> out(size_t(frames) * size_t(SND_outputCount()));
    SND_mixBlocks(out.data(), frames);
    return out;
}

TEST(SndMixer, AGainChangeRampsInSeventeenthsOverSixteenSamples) {
    snd_test::Library lib({.mainChannels = 1});
    ASSERT_EQ(lib.result(), 0);
    ConstantVoice v;
    EXPECT_EQ(mixMono(64), std::vector<int16_t>(64, 0));
    SND_setMixVoiceGain(0, 0, 1.0f);
    const std::vector<int16_t> out = mixMono(64);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(out[size_t(k)], 1000.0 * (k + 1) / 17.0, 0.5) << k;
    for (int k = 16; k < 64; ++k)
        ASSERT_EQ(out[size_t(k)], 1000) << k;
    // A halving ramps down the same way.
    SND_setMixVoiceGain(0, 0, 0.5f);
    const std::vector<int16_t> down = mixMono(32);
    EXPECT_NEAR(down[0], 1000.0 * (1.0 - 0.5 / 17.0), 0.5);
    EXPECT_NEAR(down[15], 1000.0 * (1.0 - 0.5 * 16 / 17.0), 0.5);
    EXPECT_EQ(down[16], 500);
}

TEST(SndMixer, AStoppedVoiceFadesOutOverTheNextBlock) {
    snd_test::Library lib({.mainChannels = 1});
    ASSERT_EQ(lib.result(), 0);
    ConstantVoice v;
    SND_setMixVoiceGain(0, 0, 0.5f);
    SND_runMixVoice(0); // starts at its gain, no ramp
    EXPECT_EQ(mixMono(32)[0], 500);
    SND_stopMixVoice(0);
    const std::vector<int16_t> out = mixMono(48);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(out[size_t(k)], 500.0 * (16 - k) / 17.0, 0.5) << k;
    for (int k = 16; k < 48; ++k)
        ASSERT_EQ(out[size_t(k)], 0) << k;
    EXPECT_EQ(mixMono(16), std::vector<int16_t>(16, 0));
}

TEST(SndMixer, SixOutputsAreInterleavedInDeviceOrder) {
    snd_test::Library lib({.mainChannels = 6});
    ASSERT_EQ(lib.result(), 0);
    ASSERT_EQ(SND_outputCount(), 6);
    ConstantVoice v;
    for (int p = 0; p < 6; ++p)
        SND_setMixVoiceGain(0, p, 0.1f * float(p + 1)); // plane p carries 100 (p + 1)
    SND_runMixVoice(0);
    const std::vector<int16_t> out = mixMono(40);
    const int planeOfSlot[6] = {4, 1, 0, 5, 3, 2}; // FL, FR, C, LFE, RL, RR
    for (int f = 0; f < 40; ++f)
        for (int k = 0; k < 6; ++k)
            ASSERT_EQ(out[size_t(f * 6 + k)], 100 * (planeOfSlot[k] + 1)) << f << " " << k;
}

TEST(SndMixer, StereoPutsTheLeftPlaneFirst) {
    snd_test::Library lib({.mainChannels = 2});
    ASSERT_EQ(lib.result(), 0);
    ConstantVoice v;
    SND_setMixVoiceGain(0, 1, 0.25f); // plane 1 is the left speaker (270 degrees)
    SND_runMixVoice(0);
    const std::vector<int16_t> out = mixMono(8);
    EXPECT_EQ(out[0], 250);
    EXPECT_EQ(out[1], 0);
}

TEST(SndMixer, APlaneThatFallsSilentIsClearedBeforeItSoundsAgain) {
    // Four outputs; a voice moves between planes, so planes sound, fall silent (the converter may
    // then skip them) and sound again over what an earlier cycle left there.
    snd_test::Library lib({.mainChannels = 4});
    ASSERT_EQ(lib.result(), 0);
    ConstantVoice v;
    const int planeOfSlot[4] = {3, 0, 2, 1};
    // The expected sample of slot k at frame f of a block, from plane gains before and after a
    // change at the block's start (ramped over its first 16 frames).
    auto check = [&](const std::vector<int16_t>& out, const float(&before)[4],
                     const float(&after)[4], const char* phase) {
        const int frames = int(out.size() / 4);
        for (int f = 0; f < frames; ++f)
            for (int k = 0; k < 4; ++k) {
                const int p = planeOfSlot[k];
                const float g = f < 16 && before[p] != after[p]
                                    ? before[p] + (after[p] - before[p]) * float(f + 1) / 17.0f
                                    : after[p];
                ASSERT_NEAR(out[size_t(f * 4 + k)], 1000.0f * g, 0.5f)
                    << phase << ": frame " << f << " slot " << k;
            }
    };
    auto setGains = [](const float(&g)[4]) {
        for (int p = 0; p < 4; ++p)
            SND_setMixVoiceGain(0, p, g[p]);
    };
    const float frontAndRear[4] = {0.0f, 0.0f, 0.5f, 0.1f}; // slots 0 and 2
    const float frontOnly[4] = {0.0f, 0.0f, 0.0f, 0.1f};    // slots 1 to 3 silent
    setGains(frontAndRear);
    SND_runMixVoice(0);
    check(mixMono(32), frontAndRear, frontAndRear, "both");
    setGains(frontOnly);
    check(mixMono(64), frontAndRear, frontOnly, "rear fading");
    check(mixMono(256), frontOnly, frontOnly, "front only");
    setGains(frontAndRear);
    check(mixMono(48), frontOnly, frontAndRear, "rear back");
    SND_stopMixVoice(0);
    const std::vector<int16_t> tail = mixMono(256);
    for (int f = 0; f < 256; ++f) {
        const float fade = f < 16 ? float(16 - f) / 17.0f : 0.0f;
        ASSERT_NEAR(tail[size_t(f * 4)], 100.0f * fade, 0.5f) << f;
        ASSERT_NEAR(tail[size_t(f * 4 + 2)], 500.0f * fade, 0.5f) << f;
        ASSERT_EQ(tail[size_t(f * 4 + 1)], 0) << f;
        ASSERT_EQ(tail[size_t(f * 4 + 3)], 0) << f;
    }
    EXPECT_EQ(mixMono(256), std::vector<int16_t>(1024, 0));
}

TEST(SndMixer, CentredAndOneSidedVoicesKeepEachSideApart) {
    // Voice 0 is centred (the same gain both sides), voice 1 on the left only: the two sides
    // share their samples only while every voice feeds them alike.
    snd_test::Library lib({.mainChannels = 2});
    ASSERT_EQ(lib.result(), 0);
    ConstantVoice centred(0), left(1);
    // Stereo: slot 0 is plane 1 (left), slot 1 plane 0 (right).
    auto expectBlock = [](const std::vector<int16_t>& out, auto leftAt, auto rightAt,
                          const char* phase) {
        for (int f = 0; f < int(out.size() / 2); ++f) {
            ASSERT_NEAR(out[size_t(2 * f)], leftAt(f), 0.5) << phase << " left, frame " << f;
            ASSERT_NEAR(out[size_t(2 * f + 1)], rightAt(f), 0.5) << phase << " right, frame " << f;
        }
    };
    auto ramped = [](double from, double to, int f) {
        return f < 16 ? from + (to - from) * (f + 1) / 17.0 : to;
    };
    SND_setMixVoiceGain(0, 0, 0.5f);
    SND_setMixVoiceGain(0, 1, 0.5f);
    SND_setMixVoiceGain(1, 1, 0.05f);
    SND_runMixVoice(0);
    SND_runMixVoice(1);
    expectBlock(
        mixMono(64), [](int) { return 550.0; }, [](int) { return 500.0; }, "steady");
    SND_setMixVoiceGain(0, 1, 0.75f);
    expectBlock(
        mixMono(64), [&](int f) { return 1000.0 * ramped(0.5, 0.75, f) + 50.0; },
        [](int) { return 500.0; }, "centred voice turning left");
    SND_setMixVoiceGain(0, 0, 0.25f);
    SND_setMixVoiceGain(0, 1, 0.25f);
    SND_stopMixVoice(1);
    expectBlock(
        mixMono(64),
        [&](int f) {
            return 1000.0 * ramped(0.75, 0.25, f) + (f < 16 ? 50.0 * (16 - f) / 17.0 : 0.0);
        },
        [&](int f) { return 1000.0 * ramped(0.5, 0.25, f); }, "left voice's tail");
    expectBlock(
        mixMono(256), [](int) { return 250.0; }, [](int) { return 250.0; }, "centred");
    // On the right alone, then stopped: the tail is the right's only.
    SND_setMixVoiceGain(0, 1, 0.0f);
    expectBlock(
        mixMono(32), [&](int f) { return 1000.0 * ramped(0.25, 0.0, f); },
        [](int) { return 250.0; }, "turning right");
    SND_stopMixVoice(0);
    expectBlock(
        mixMono(32), [](int) { return 0.0; },
        [](int f) { return f < 16 ? 250.0 * (16 - f) / 17.0 : 0.0; }, "right tail");
}

// A mix nobody hears moves every voice on as a heard one does: the same pulls in the same
// pieces (a gain ramp's first 16 samples apart), the same ends, and planes cleared again before
// a heard mix follows it.
TEST(SndMixer, AnUnheardMixMovesEveryVoiceOnAsAHeardMixDoes) {
    struct Voice {
        int length;
        bool looped;
        uint32_t step; // 16.16 resampling step, 0 for none
    };
    const Voice voices[] = {{300, false, 0}, {64, true, 0}, {1500, false, 0x18000}};
    // Each piece: frames, whether heard in the run under test, and a gain change before it.
    struct Piece {
        int frames;
        bool heard;
        bool gainChange;
    };
    const Piece pieces[] = {{100, true, false}, {37, false, true},   {256, false, false},
                            {300, false, true}, {77, false, false},  {500, true, false},
                            {200, true, true},  {256, false, false}, {512, true, false}};
    struct Seen {
        std::vector<int> states;
        std::vector<float> lastSamples;
        std::vector<int16_t> heardOutput;
    };
    auto run = [&](bool allHeard) {
        snd_test::Library lib({.mainChannels = 2});
        EXPECT_EQ(lib.result(), 0);
        std::vector<std::vector<int16_t>> data;
        for (size_t i = 0; i < std::size(voices); ++i) {
            const Voice& v = voices[i];
            data.emplace_back(size_t(v.length));
            for (int k = 0; k < v.length; ++k)
                data.back()[size_t(k)] = int16_t(((k * 37 + int(i) * 11) % 200 - 100) * 50);
            EXPECT_EQ(SND_startMixVoice(int(i), 8, data.back().data(), nullptr, 1,
                                        uint32_t(v.length), 0,
                                        v.looped ? uint32_t(v.length - 1) : 0u, nullptr, 0, 0),
                      0);
            if (v.step) {
                EXPECT_EQ(SND_setVoicePitch(int(i), v.step), 0);
            }
            SND_setMixVoiceGain(int(i), 0, 0.3f);
            SND_setMixVoiceGain(int(i), 1, 0.2f);
            SND_runMixVoice(int(i));
        }
        Seen seen;
        float gain = 0.3f;
        for (const Piece& piece : pieces) {
            if (piece.gainChange) {
                gain += 0.1f;
                for (int i = 0; i < int(std::size(voices)); ++i)
                    SND_setMixVoiceGain(i, 0, gain);
            }
            if (allHeard || piece.heard) {
                std::vector<int16_t> out = mixMono(piece.frames);
                // Output heard in both runs is compared.
                if (piece.heard)
                    seen.heardOutput.insert(seen.heardOutput.end(), out.begin(), out.end());
            } else {
                SND_mixBlocksUnheard(piece.frames);
            }
            for (int i = 0; i < int(std::size(voices)); ++i) {
                const SndMixVoice* v = SND_getMixVoice(i);
                seen.states.push_back(v->state);
                seen.lastSamples.push_back(v->lastSample);
            }
        }
        return seen;
    };
    const Seen heard = run(true), partly = run(false);
    EXPECT_EQ(partly.states, heard.states);
    EXPECT_EQ(partly.lastSamples, heard.lastSamples);
    EXPECT_EQ(partly.heardOutput, heard.heardOutput);
    // The fixture is worth its name: the one-shot voices end within it.
    EXPECT_EQ(heard.states[heard.states.size() - 3], 0);
    EXPECT_EQ(heard.states[heard.states.size() - 1], 0);
}

TEST(SndKernels, ConversionRoundsToEvenAndSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, int16_t> cases[] = {
        {2.5f, 2},           {3.5f, 4},           {-2.5f, -2},       {-3.5f, -4},
        {1.49f, 1},          {32767.4f, 32767},   {32767.5f, 32767}, {40000.0f, 32767},
        {-32768.4f, -32768}, {-32768.6f, -32768}, {-1e10f, -32768},  {1e10f, 32767},
        {nan, -32768},
    };
    for (SndFloatToInt16 convert : {&SND_floatToInt16Scalar, &SND_floatToInt16Sse}) {
        // Eight copies so that the vector loop sees them too.
        std::vector<float> in;
        for (auto [v, want] : cases)
            in.insert(in.end(), 8, v);
        std::vector<int16_t> out(in.size());
        convert(int(in.size()), in.data(), out.data());
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], cases[i / 8].second) << cases[i / 8].first;
    }
}

TEST(SndKernels, InterleavePutsEachPlaneInItsSlot) {
    // Counts on both sides of the eight-frame vector loops, for the vector widths (2, 4) and the
    // plain ones; every sample distinct, so a swapped lane or a missed tail shows.
    for (int channels : {1, 2, 3, 4, 6})
        for (int frames : {1, 7, 8, 9, 16, 27}) {
            std::vector<std::vector<int16_t>> planes(static_cast<size_t>(channels));
            const int16_t* from[6] = {};
            for (int k = 0; k < channels; ++k) {
                for (int f = 0; f < frames; ++f)
                    planes[size_t(k)].push_back(int16_t(-1000 * (k + 1) + f));
                from[k] = planes[size_t(k)].data();
            }
            // One sentinel past the end: nothing is written beyond the last frame.
            std::vector<int16_t> out(size_t(channels * frames + 1), 12345);
            SND_interleave16(channels, from, frames, out.data());
            for (int f = 0; f < frames; ++f)
                for (int k = 0; k < channels; ++k)
                    ASSERT_EQ(out[size_t(f * channels + k)], planes[size_t(k)][size_t(f)])
                        << channels << " channels, " << frames << " frames, at " << f << "/" << k;
            EXPECT_EQ(out.back(), 12345) << channels << " " << frames;
        }
}

TEST(SndKernels, ConvertingInterleavedWritesWhatConvertingThenInterleavingWrites) {
    // The mixer's output path in one pass against its two steps, for both forms, the vector
    // widths (2, 4) and the plain ones, counts on both sides of the vector steps; samples past
    // both ends of the range, halves that round either way, and NaN.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-40000.0f, 40000.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {nan, 2.5f, -3.5f, 32767.5f, -32768.6f, 1e10f, -1e10f, -0.0f};
    for (int channels : {1, 2, 3, 4, 6})
        for (int frames : {1, 3, 4, 5, 8, 9, 27, 256})
            for (uint32_t silentBits : {0u, 0xCu})
                for (bool sharedFront : {false, true}) {
                    std::vector<std::vector<float>> planes(size_t(channels),
                                                           std::vector<float>(256));
                    const float* from[6] = {};
                    // Slots named silent hold zeros: a form may skip them.
                    const uint32_t silent = silentBits & ((1u << channels) - 1);
                    for (int k = 0; k < channels; ++k) {
                        for (float& v : planes[size_t(k)])
                            v = (silent >> k & 1) != 0 ? 0.0f
                                : rng() % 5 == 0       ? edges[rng() % 8]
                                                       : sample(rng);
                        from[k] = planes[size_t(k)].data();
                    }
                    // The first two slots reading one plane, as a centred mix has them.
                    if (sharedFront && channels >= 2) from[1] = from[0];
                    for (auto [convert, fused] :
                         {std::pair{&SND_floatToInt16Scalar, &SND_floatToInt16InterleaveScalar},
                          std::pair{&SND_floatToInt16Sse, &SND_floatToInt16InterleaveSse}}) {
                        std::vector<std::vector<int16_t>> converted(size_t(channels),
                                                                    std::vector<int16_t>(256));
                        const int16_t* ints[6] = {};
                        for (int k = 0; k < channels; ++k) {
                            convert(frames, from[k], converted[size_t(k)].data());
                            ints[k] = converted[size_t(k)].data();
                        }
                        std::vector<int16_t> want(size_t(channels * frames + 1), 12345);
                        std::vector<int16_t> got(want.size(), 12345);
                        SND_interleave16(channels, ints, frames, want.data());
                        fused(channels, from, frames, got.data(), silent);
                        ASSERT_EQ(got, want)
                            << channels << " channels, " << frames << " frames, silent " << silent
                            << (sharedFront ? ", shared front" : "");
                    }
                }
}

TEST(SndKernels, PlainAndSseFormsAgree) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> sample(-32768.0f, 32767.0f);
    alignas(16) float src[300], a[300], b[300];
    for (float& s : src)
        s = sample(rng);
    for (int count : {1, 15, 16, 17, 255, 256}) {
        for (int i = 0; i < 300; ++i)
            a[i] = b[i] = src[299 - i];
        SND_mulAddScalar(count, 0.37f, src, a);
        SND_mulAddSse(count, 0.37f, src, b);
        for (int i = 0; i < 300; ++i)
            ASSERT_NEAR(a[i], b[i], 1e-2f) << count << " " << i;
        // Misaligned buffers take the plain path and still agree.
        SND_mulAddSse(count, 0.5f, src + 1, b + 3);
        SND_mulAddScalar(count, 0.5f, src + 1, a + 3);
        for (int i = 0; i < 300; ++i)
            ASSERT_NEAR(a[i], b[i], 1e-2f);
    }
    std::vector<int16_t> ints(301);
    for (size_t i = 0; i < ints.size(); ++i)
        ints[i] = int16_t(int(i * 7919) % 65536 - 32768);
    std::vector<float> fa(301), fb(301);
    SND_int16ToFloatScalar(299, ints.data() + 1, fa.data());
    SND_int16ToFloatSse(299, ints.data() + 1, fb.data());
    EXPECT_EQ(fa, fb);

    // The resampling kernels, at steps below, at and above 1 (base[-1] exists for the cubic).
    std::vector<float> input(1200);
    for (float& s : input)
        s = sample(rng);
    for (uint32_t step : {0x4000u, 0x8000u, 0x10000u, 0x18F5Cu, 0x20000u, 0x40000u}) {
        using Kernel = SndResampleKernel;
        const std::pair<Kernel, Kernel> forms[] = {
            {&SND_resampleLinearScalar, &SND_resampleLinearSse},
            {&SND_resampleCubicScalar, &SND_resampleCubicSse}};
        for (auto [plain, sse] : forms) {
            std::vector<float> x(251), y(251);
            uint32_t ix = 0, fx = 0x3000u << 16, iy = 0, fy = 0x3000u << 16;
            plain(251, input.data() + 1, x.data(), &ix, &fx, step >> 16, step << 16);
            sse(251, input.data() + 1, y.data(), &iy, &fy, step >> 16, step << 16);
            EXPECT_EQ(ix, iy);
            EXPECT_EQ(fx, fy);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(x[i], y[i], 0.05f) << step << " " << i;
        }
    }
}

} // namespace
