// The qvxa block decoder, its sources, and round trips through the encoder.
#include "sound/dsp/block_decoder.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/stream_source.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_voice.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/qvxa_encoder.h"
#include "tools/lib/sound_bank_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Without a decoder a fresh one with cleared history is used; a caller's decoder keeps the history
// set on it. The -99 fill makes a sample that was not written stand out.
std::vector<float> decodeAll(const Bytes& data, uint32_t samples, SndBlockDecoder* d = nullptr) {
    SndBlockDecoder local;
    if (!d) {
        d = &local;
        SND_blockDecoderInit(d);
    }
    std::vector<float> out(samples, -99.0f);
    EXPECT_EQ(SND_blockDecoderSetData(d, data.data(), uint32_t(data.size()), samples), 0);
    EXPECT_EQ(SND_blockDecoderDecode(d, out.data(), int(samples)), int(samples));
    return out;
}

// A coded block is 15 bytes: the head holds the predictor in its high four bits and the shift in
// its low four, then 14 bytes hold two 4-bit codes each, 28 samples in all. Here one byte value
// fills the code area.
Bytes coded(uint8_t head, uint8_t codes) {
    Bytes b(SND_QVXA_CODED_BYTES, codes);
    b[0] = head;
    return b;
}

// A raw block is the marker, the history h1 and h2, then 28 samples, in big-endian 16-bit words: 1
// + 4 + 56 = 61 bytes. The samples count up from first, so a shifted or swapped read shows at
// once.
Bytes raw(int16_t h1, int16_t h2, int16_t first) {
    Bytes b = {SND_QVXA_RAW_MARKER};
    auto be = [&](int16_t v) {
        b.push_back(uint8_t(uint16_t(v) >> 8));
        b.push_back(uint8_t(v));
    };
    be(h1), be(h2);
    for (int i = 0; i < SND_QVXA_BLOCK_SAMPLES; ++i)
        be(int16_t(first + i));
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(QvxaDecoder, PredictorTwoShiftTwelveRunsTheSecondOrderFilter) {
    const std::vector<float> out = decodeAll(coded(0x2C, 0x11), 28);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.796875f);
    EXPECT_EQ(out[2], 5.213134765625f);
    EXPECT_NEAR(out[3], 8.0948906f, 1e-5);
}

// Predictor 0 uses no history, so the large values set here must leave no trace. At shift 0 a code
// is worth 4096 and is signed: 7 gives 28672, while 8 stands for -8 and gives -32768.
TEST(QvxaDecoder, PredictorZeroShiftZeroIgnoresTheHistory) {
    SndBlockDecoder d;
    SND_blockDecoderInit(&d);
    SND_blockDecoderSetHistory(&d, 5000.0f, -7000.0f);
    Bytes block = coded(0x00, 0);
    // Even codes go into the high half of a byte, since the high half is decoded first. Codes 0 to
    // 15 fill the first eight code bytes; the remaining twelve samples are not checked.
    for (int c = 0; c < 16; ++c)
        block[1 + c / 2] |= uint8_t(c % 2 ? c : c << 4);
    const std::vector<float> out = decodeAll(block, 28, &d);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(out[size_t(c)], float((c >= 8 ? c - 16 : c) * 4096)) << c;
}

// The header's history serves the block that follows, not the raw samples themselves. Predictor 1
// looks back one sample, so h2 = -3000 must not show in the result.
TEST(QvxaDecoder, RawBlockSetsTheHistoryFromItsHeader) {
    // Predictor 1, shift 12, all codes 0: each sample is 0.9375 times the one before.
    const std::vector<float> out = decodeAll(raw(1000, -3000, 7) + coded(0x1C, 0x00), 56);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(out[size_t(i)], float(7 + i));
    EXPECT_EQ(out[28], 937.5f); // from h1 = 1000, not from the last sample 34
    EXPECT_EQ(out[29], 937.5f * 0.9375f);
}

// The count of 80 ends four samples before the third block does. The first request for 30 decodes
// two blocks, 56 samples, and keeps 26. After 5 more, 21 are kept; the request for 100 takes those
// and 24 from the last block, and the 4 beyond the count are dropped.
TEST(QvxaDecoder, PartialRequestsKeepTheRestOfTheBlock) {
    const Bytes data = coded(0x2C, 0x13) + coded(0x3A, 0x9F) + coded(0x18, 0x70);
    const std::vector<float> whole = decodeAll(data, 84);
    SndBlockDecoder d;
    SND_blockDecoderInit(&d);
    ASSERT_EQ(SND_blockDecoderSetData(&d, data.data(), uint32_t(data.size()), 80), 0);
    std::vector<float> got(84, -99.0f);
    EXPECT_EQ(SND_blockDecoderDecode(&d, got.data(), 30), 30);
    EXPECT_EQ(d.leftover, 26);
    EXPECT_EQ(SND_blockDecoderDecode(&d, got.data() + 30, 5), 5);
    EXPECT_EQ(SND_blockDecoderDecode(&d, got.data() + 35, 100), 45); // capped at what remains
    EXPECT_EQ(SND_blockDecoderDecode(&d, got.data() + 80, 4), 0);
    EXPECT_EQ(d.leftover, 0);
    EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 80),
              std::vector<float>(whole.begin(), whole.begin() + 80));
}

// The third call is refused because the 28 samples of the second are still undecoded: a decoder
// has to be drained before it takes new data.
TEST(QvxaDecoder, SetDataRefusesNoDataAndDataWhileSamplesRemain) {
    SndBlockDecoder d;
    SND_blockDecoderInit(&d);
    const Bytes data = coded(0x1C, 0x11);
    EXPECT_EQ(SND_blockDecoderSetData(&d, nullptr, 15, 28), -1);
    EXPECT_EQ(SND_blockDecoderSetData(&d, data.data(), 15, 28), 0);
    EXPECT_EQ(SND_blockDecoderSetData(&d, data.data(), 15, 28), -1);
}

// Damage does not shorten the output: the decoder still returns the full count, writes zeros from
// the damaged block on, and raises a flag that the caller can ask for afterwards.
TEST(QvxaDecoder, DamagedBlocksPlayAsSilenceWithoutReadingPastTheData) {
    struct Case {
        const char* what;
        Bytes data;
        uint32_t samples;
        int silentFrom; // first sample that must be 0
    };
    const Bytes good = coded(0x1C, 0x11);
    const Bytes rawBlock = raw(1, 2, 3);
    const Case cases[] = {
        {"coded block cut short", good + Bytes(good.begin(), good.begin() + 9), 56, 28},
        {"raw block cut short", good + Bytes(rawBlock.begin(), rawBlock.begin() + 40), 56, 28},
        {"data ends before the count", good, 84, 28},
        {"predictor 5", good + coded(0x5C, 0x11), 56, 28},
        {"predictor 15", coded(0xF3, 0x77), 28, 0},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy lets the address sanitizer catch any read past the data.
        auto* copy = new uint8_t[c.data.size()];
        std::copy(c.data.begin(), c.data.end(), copy);
        SndBlockDecoder d;
        SND_blockDecoderInit(&d);
        // Setting damaged data succeeds, because the fault is found only when decoding reaches the
        // block.
        ASSERT_EQ(SND_blockDecoderSetData(&d, copy, uint32_t(c.data.size()), c.samples), 0);
        std::vector<float> out(c.samples, -99.0f);
        EXPECT_EQ(SND_blockDecoderDecode(&d, out.data(), int(c.samples)), int(c.samples)) << c.what;
        EXPECT_TRUE(SND_blockDecoderDamaged(&d)) << c.what;
        for (uint32_t i = uint32_t(c.silentFrom); i < c.samples; ++i)
            ASSERT_EQ(out[i], 0.0f) << c.what << " sample " << i;
        // Where a good block comes first it must decode as usual: code 1 at shift 12 on a cleared
        // history gives 1.0.
        if (c.silentFrom > 0) {
            EXPECT_EQ(out[0], 1.0f) << c.what;
        }
        delete[] copy;
    }
    // A block after one with a bad predictor decodes again, from a cleared history.
    const std::vector<float> after = decodeAll(coded(0x7C, 0x11) + good, 56);
    // Predictor 1 adds 0.9375 times the previous sample, so exactly 1.0 at sample 28 shows that
    // the bad block left a history of zero.
    EXPECT_EQ(after[27], 0.0f);
    EXPECT_EQ(after[28], 1.0f);
}

// Ratio of signal energy to error energy in decibels. The floor on the noise keeps an exact copy
// from dividing by zero. y needs at least as many samples as x.
double snrDb(const std::vector<int16_t>& x, const std::vector<float>& y) {
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        signal += double(x[i]) * x[i];
        noise += (double(y[i]) - x[i]) * (double(y[i]) - x[i]);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

// Samples are taken at 22050 a second from phase 0. The amplitude must fit 16 bits, since the
// rounded value is cast without clamping.
std::vector<int16_t> tone(int n, double hz, double amplitude) {
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] =
            int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / 22050)));
    return x;
}

// Tones are predictable from their past and must get by without raw blocks. Noise is not, so the
// encoder is expected to use raw blocks where allowed; held to coded blocks, the burst need only
// reach 8 dB instead of 20.
TEST(QvxaRoundTrip, ToneAndNoiseComeBackAboveTheirSignalToNoiseThresholds) {
    std::vector<int16_t> noise(4000, 0);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> level(-20000, 20000);
    for (size_t i = 1000; i < 3000; ++i) // a burst between silences
        noise[i] = int16_t(level(gen));
    struct Case {
        const char* what;
        std::vector<int16_t> signal;
        bool allowRaw;
        double minSnr;
        bool expectRaw;
    };
    const Case cases[] = {
        {"440 Hz tone", tone(22050, 440.0, 12000.0), true, 35.0, false},
        {"3 kHz tone", tone(22050, 3000.0, 8000.0), true, 25.0, false},
        {"noise burst", noise, true, 20.0, true},
        {"noise burst, coded only", noise, false, 8.0, false},
    };
    for (const Case& c : cases) {
        Tools::QvxaOptions options;
        options.allowRaw = c.allowRaw;
        Tools::QvxaStats stats;
        const Bytes data = Tools::encodeQvxa(c.signal.data(), c.signal.size(), options, &stats);
        const std::vector<float> back = decodeAll(data, uint32_t(c.signal.size()));
        const double snr = snrDb(c.signal, back);
        EXPECT_GT(snr, c.minSnr) << c.what;
        EXPECT_EQ(stats.rawBlocks > 0, c.expectRaw) << c.what << ": " << stats.rawBlocks;
        // Silence stays exact.
        if (c.signal == noise) {
            // The burst begins inside the block of samples 980 to 1007, so that block's first
            // twenty samples must come out as exact zeros although noise shares the block.
            for (size_t i = 0; i < 1000; ++i)
                ASSERT_EQ(back[i], 0.0f) << c.what;
        }
    }
}

// ---- sources ---------------------------------------------------------------------------------

using snd_test::pullAll;

// The sample ends 10 samples into the second pull, which still reports 40 with 30 zeros at the
// end. The end, -1, comes with the next pull. The position stays at 50: padding is not counted as
// played.
TEST(QvxaSource, OneShotPadsWithSilenceAndThenEnds) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const std::vector<int16_t> signal = tone(50, 700.0, 9000.0);
    const Bytes data = Tools::encodeQvxa(signal.data(), signal.size());
    const std::vector<float> ref = decodeAll(data, 50);
    SndSourceParams p{};
    p.data = data.data();
    p.dataBytes = uint32_t(data.size());
    p.sampleCount = 50;
    SndPositionGetter position = nullptr;
    SndNode* s = SND_createSource(10, p, &position);
    ASSERT_NE(s, nullptr);
    int r = 0;
    std::vector<float> out = pullAll(s, 40, &r);
    EXPECT_EQ(r, 40);
    EXPECT_EQ(out, std::vector<float>(ref.begin(), ref.begin() + 40));
    out = pullAll(s, 40, &r);
    EXPECT_EQ(r, 40);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 10),
              std::vector<float>(ref.begin() + 40, ref.end()));
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(out[39], 0.0f);
    pullAll(s, 10, &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(position(s), 50u);
    SND_freeChain(s);
    // Without a data size the source is refused, so the voice stays silent.
    p.dataBytes = 0;
    EXPECT_EQ(SND_createSource(10, p, nullptr), nullptr);
}

// loopEnd is the last sample played, so a pass covers samples 40 to 99, 60 in all. Each restart
// must give the same values as the first pass, which requires the history that held at sample 40,
// not the one left by sample 99.
TEST(QvxaSource, LoopsRestartAtTheLoopStartWithItsHistory) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const std::vector<int16_t> signal = tone(112, 500.0, 10000.0);
    Tools::QvxaOptions coded;
    coded.allowRaw = false; // one block stream for the whole sample: coded blocks only
    const Bytes data = Tools::encodeQvxa(signal.data(), signal.size(), coded);
    const std::vector<float> ref = decodeAll(data, 112);
    std::vector<float> expected(ref.begin(), ref.begin() + 100);
    for (int pass = 0; pass < 3; ++pass)
        expected.insert(expected.end(), ref.begin() + 40, ref.begin() + 100);

    SndSourceParams p{};
    p.data = data.data();
    p.dataBytes = uint32_t(data.size());
    p.sampleCount = 112;
    p.loopStart = 40; // 12 samples into its block
    p.loopEnd = 99;
    SndNode* s = SND_createSource(10, p, nullptr);
    ASSERT_NE(s, nullptr);
    std::vector<float> got;
    // The pulls add up to 280, the first 100 samples plus three passes of 60. Their sizes make the
    // loop end fall in the middle of a pull: the second covers samples 33 to 102 and wraps at 100.
    for (int asked : {33, 70, 77, 100}) {
        const std::vector<float> part = pullAll(s, asked);
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << i;
    SND_freeChain(s);

    // Intro and loop stored apart: the loop data follows the intro, history runs on.
    const Bytes intro(data.begin(), data.begin() + 15);
    // With coded blocks of 15 bytes, the intro is block 0 and the loop is blocks 1 and 2, samples
    // 28 to 83. Both are cut from one stream, so the loop matches the reference only if the
    // intro's final history carries over.
    const Bytes loop(data.begin() + 15, data.begin() + 45);
    p.storeMode = 2;
    p.data = intro.data();
    p.dataBytes = uint32_t(intro.size());
    p.loopData = loop.data();
    p.loopDataBytes = uint32_t(loop.size());
    p.loopStart = 28;
    p.loopEnd = 28 + 56 - 1;
    s = SND_createSource(10, p, nullptr);
    ASSERT_NE(s, nullptr);
    const std::vector<float> apart = pullAll(s, 28 + 56 + 10);
    // The pull runs 10 samples past the loop end, but only the intro and the first pass are
    // compared.
    EXPECT_EQ(std::vector<float>(apart.begin(), apart.begin() + 84),
              std::vector<float>(ref.begin(), ref.begin() + 84));
    SND_freeChain(s);
}

// The stream layer as a streamed source sees it: blocks handed out in turn, samples reported.
struct QvxaFeed {
    // blocks and samples run in parallel: entry i of samples says how many samples of block i
    // count. The source gets pointers into blocks, so the vector must not change while a stream
    // plays.
    std::vector<Bytes> blocks;
    std::vector<uint32_t> samples;
    size_t next = 0;
    uint32_t played = 0;
};
// The callbacks get no context pointer, so the feed is reached through this global. It must be set
// before a source pulls and cleared after the callbacks are taken out.
QvxaFeed* gQvxaFeed = nullptr;

// Hands out the next block without giving up its ownership. Once the blocks run out it returns
// false and leaves out untouched.
bool qvxaFeedNext(int, int, SndStreamBlock* out) {
    QvxaFeed& f = *gQvxaFeed;
    if (f.next >= f.blocks.size()) return false;
    *out = {f.blocks[f.next].data(), uint32_t(f.blocks[f.next].size()), f.samples[f.next], 0};
    ++f.next;
    return true;
}
void qvxaFeedPlayed(int, int, uint32_t samples) {
    gQvxaFeed->played += samples;
}

// A stream stored whole: each block begins with the history h1, h2 (signed 16-bit little-endian)
// that decoding starts from. A pull gives the number of samples decoded (silence after them when
// the blocks run out part way); a pull with no block ready gives 0 and writes nothing.
TEST(QvxaSource, AStreamStartsEachBlockFromTheHistoryItCarries) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    QvxaFeed feed;
    // h1 100, h2 50, then predictor 2, shift 12, every code 1.
    feed.blocks.push_back(Bytes{100, 0, 50, 0} + coded(0x2C, 0x11));
    feed.samples.push_back(28);
    // h1 -200, h2 0, then predictor 1, shift 12, every code 0; ten samples of it.
    feed.blocks.push_back(Bytes{0x38, 0xFF, 0, 0} + coded(0x1C, 0x00));
    // The block holds 28 codes but counts for 10 samples, so the first pull can yield no more than
    // 28 + 10 = 38.
    feed.samples.push_back(10);
    gQvxaFeed = &feed;
    SND_setStreamFeed(&qvxaFeedNext, &qvxaFeedPlayed);
    SndSourceParams p{};
    p.voiceIndex = 3;
    SndNode* s = SND_createSource(10, p, nullptr);
    ASSERT_NE(s, nullptr);
    int r = 0;
    // Unlike a one-shot, a stream that runs dry does not count the padding: 40 are asked for, 38
    // reported, and the last two are zeros.
    const std::vector<float> out = pullAll(s, 40, &r);
    EXPECT_EQ(r, 38);
    EXPECT_EQ(out[0], 140.0625f); // 1.796875 x 100 - 0.8125 x 50 + 1
    // 1.796875 x 140.0625 - 0.8125 x 100 + 1: the h1 of the block header has moved into the older
    // place of the history.
    EXPECT_EQ(out[1], 171.4248046875f);
    EXPECT_EQ(out[28], -187.5f); // 0.9375 x -200: the second block's own history
    EXPECT_EQ(out[29], -175.78125f);
    EXPECT_EQ(out[38], 0.0f);
    EXPECT_EQ(out[39], 0.0f);
    EXPECT_EQ(feed.played, 38u);
    // With no block ready the result is 0, not the -1 of a finished one-shot, and the buffer keeps
    // its -99 fill. The played count must not move either.
    const std::vector<float> idle = pullAll(s, 16, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(idle[0], -99.0f);
    EXPECT_EQ(feed.played, 38u);
    SND_freeChain(s);
    SND_setStreamFeed(nullptr, nullptr);
    gQvxaFeed = nullptr;
}

} // namespace

namespace {

// A bank's qvxa zone is decoded within the bytes of the bank image, one-shot and looped: a tone
// at its own frequency comes out, not the silence of a source refused for want of a size.
TEST(QvxaSource, BankZonesPlayThroughTheVoiceLayer) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looped" : "one-shot");
        snd_test::Library lib({.rate = 22050, .mainChannels = 1});
        ASSERT_EQ(lib.result(), 0);
        // In the looped case 1400 samples hold exactly 28 periods of 441 Hz at 22050 a second, so
        // the loop joins without a jump that would disturb the measured frequency. They also fill
        // 50 whole blocks.
        const std::vector<int16_t> tone = snd_test::sine(441, 22050, 8000, loop ? 1400 : 22050);
        Tools::SoundBankWriter w;
        auto& z = w.addZone(0)
                      .value(160, 10)
                      .value(132, 22050)
                      .value(133, int32_t(tone.size()))
                      .offset(136, w.addData(Tools::encodeQvxa(tone.data(), tone.size())));
        if (loop) z.value(134, 0).value(135, int32_t(tone.size()) - 1);
        const Bytes image = w.image();
        int id = -1;
        ASSERT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), 8);
        SndPlayParams p;
        SND_initPlayParams(&p);
        ASSERT_GE(SND_playBankSound(id, 0, &p), 0);
        // Half a second is played: the one-shot of 22050 samples is still running, while the loop
        // of 1400 has gone round seven times.
        lib.play(11025);
        std::vector<float> x = snd_test::channel(lib.device().kept(), 1, 0, 2205);
        x.resize(8192);
        // Both checks are needed: the frequency shows that the blocks decode properly and at the
        // right rate, the level that there is sound at all. A refused source would give a level of
        // 0.
        EXPECT_NEAR(snd_test::strongestFrequency(x, 22050, 100, 3000), 441.0, 2.0);
        EXPECT_GT(snd_test::rms(x), 2000.0);
    }
}

} // namespace
