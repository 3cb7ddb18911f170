// Sound streams: requests read from a stream buffer, played through one voice and a ring of data
// chunks, with pre-roll, positions, volume ramps and damaged chunks, measured in the mix.
#include "platform/file_device.h"
#include "platform/stream_buffer.h"
#include "port/os/file_lookup.h"
#include "sound/dsp/block_decoder.h"
#include "sound/dsp/node.h"
#include "sound/snd/snd_control.h"
#include "sound/snd/snd_stream.h"
#include "sound/snd/snd_voice.h"
#include "sound/snd/stream_chunks.h"
#include "sound/dsp/speech_decoder.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/speech_writer.h"
#include "tools/lib/qvxa_encoder.h"
#include "tools/lib/stream_file_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// 441 Hz at 22050 Hz: 50 samples a period, so 2200 samples end where they began.
const std::vector<int16_t>& tone() {
    static const std::vector<int16_t> s = snd_test::sine(441, 22050, 8000, 2200);
    return s;
}

// A stream file of the tone in chunks of 440 samples.
Bytes toneFile(int channels = 1) {
    return snd_test::streamFile(tone(), channels);
}

// A library on one output at 22050 Hz and a stream over a buffer of the test's own, which takes
// its requests from memory.
class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(lib_.result(), 0);
        block_.resize(size_t(STRM_memsize(8, 1, 1) + 65536));
        buffer_ = STRM_create(8, 1, 1, block_.data(), int(block_.size()));
        ASSERT_NE(buffer_, nullptr);
        record_.resize(size_t(SND_getStreamRecordSize(4, 32)));
        stream_ =
            SND_createStreamOnBuffer(buffer_, nullptr, 4, 32, record_.data(), int(record_.size()));
        ASSERT_GE(stream_, 0);
    }
    void TearDown() override {
        SND_destroyStream(stream_);
        STRM_destroy(buffer_);
    }
    int play(const Bytes& file, int prerollMs = 0) {
        files_.push_back(file);
        const int request = STRM_queuememory(buffer_, files_.back().data(),
                                             int(files_.back().size()), int32_t(SND_CHUNK_END));
        return SND_playStreamRequest(stream_, prerollMs, request);
    }
    // Plays frames of output with the stream service between every 10 ms.
    std::vector<float> run(uint32_t frames) {
        std::vector<float> x;
        for (uint32_t done = 0; done < frames; done += 441) {
            SND_serviceStreams();
            // Each play keeps only the frames it drained.
            lib_.play(441);
            const std::vector<float> part = snd_test::channel(lib_.device().kept(), 1, 0);
            x.insert(x.end(), part.begin(), part.end());
        }
        return x;
    }
    snd_test::Library lib_{{.rate = 22050, .mainChannels = 1}};
    Bytes block_, record_;
    std::list<Bytes> files_;
    StreamReader* buffer_ = nullptr;
    int stream_ = -1;
};

// The tone's level on one output: the pan table gives 127 of 255.
const double kFullLevel = 8000.0 / std::sqrt(2.0) * 127.0 / 255.0;

TEST_F(StreamTest, TwoRequestsPlayBackToBackWithoutAGap) {
    const int first = play(toneFile());
    const int second = play(toneFile());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    const std::vector<float> x = run(22050);
    size_t start = 0;
    while (start < x.size() && x[start] == 0.0f)
        ++start;
    ASSERT_LT(start + 4400, x.size());
    // A gap would drop the tone to silence and back: a step far above the tone's own.
    float steepest = 0.0f;
    for (size_t i = start; i + 1 < start + 4400; ++i)
        steepest = std::max(steepest, std::fabs(x[i + 1] - x[i]));
    EXPECT_LT(steepest, 800.0f);
    const std::vector<float> both(x.begin() + std::ptrdiff_t(start + 50),
                                  x.begin() + std::ptrdiff_t(start + 4350));
    EXPECT_NEAR(snd_test::rms(both), kFullLevel, 100.0);
    EXPECT_NEAR(snd_test::strongestFrequency(both, 22050, 100, 3000), 441.0, 2.0);
    // Both finished, and after them the stream is silent and idle.
    SndStreamPosition pos;
    for (int h : {first, second}) {
        EXPECT_EQ(SND_getStreamPosition(h, &pos), 0);
        EXPECT_EQ(pos.state, 3);
    }
    SndStreamStatus status;
    EXPECT_EQ(SND_getStreamStatus(stream_, &status), 0);
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(snd_test::rms(std::vector<float>(x.begin() + std::ptrdiff_t(start + 4500), x.end())),
              0.0);
}

// A file with a tagged ("GSTR") header gives its data chunks' counts and offsets big-endian: read
// as little-endian they would point far outside the chunk and the tone would be lost.
TEST_F(StreamTest, ATaggedHeaderFilePlaysItsBigEndianChunks) {
    Tools::StreamFileHeader h;
    h.tagged = true;
    h.codec = 8;
    h.totalSamples = uint32_t(tone().size());
    std::vector<Tools::StreamDataChunk> chunks;
    for (size_t at = 0; at + 440 <= tone().size(); at += 440) {
        Tools::StreamDataChunk d;
        d.samples = 440;
        Bytes pcm;
        for (size_t i = at; i < at + 440; ++i) {
            pcm.push_back(uint8_t(uint16_t(tone()[i])));
            pcm.push_back(uint8_t(uint16_t(tone()[i]) >> 8));
        }
        d.channels = {pcm};
        chunks.push_back(d);
    }
    const int handle = play(Tools::writeStreamFile(h, chunks));
    ASSERT_GE(handle, 0);
    const std::vector<float> x = run(22050 / 2);
    size_t start = 0;
    while (start < x.size() && x[start] == 0.0f)
        ++start;
    ASSERT_LT(start + 2150, x.size());
    const std::vector<float> played(x.begin() + std::ptrdiff_t(start + 50),
                                    x.begin() + std::ptrdiff_t(start + 2150));
    EXPECT_NEAR(snd_test::rms(played), kFullLevel, 100.0);
    EXPECT_NEAR(snd_test::strongestFrequency(played, 22050, 100, 3000), 441.0, 2.0);
    SndStreamPosition pos;
    EXPECT_EQ(SND_getStreamPosition(handle, &pos), 0);
    EXPECT_EQ(pos.state, 3); // its total came from the tagged header
}

// The header's stretch data is copied out of the chunk (which goes back to the buffer) and
// stretches the stream's voice: at a factor of 2 the tone plays much longer at its own pitch.
TEST_F(StreamTest, HeaderStretchDataStretchesTheStreamsVoice) {
    Tools::StreamFileHeader h;
    h.codec = 8;
    h.totalSamples = uint32_t(tone().size());
    // Segments of 100 samples, each repeating two periods of the 441 Hz tone.
    std::vector<uint8_t> stretch = {
        0, 50, 0, 0, uint8_t(tone().size() >> 8), uint8_t(tone().size())};
    stretch.insert(stretch.end(), tone().size() / 100, 50);
    h.stretch = {stretch};
    std::vector<Tools::StreamDataChunk> chunks;
    for (size_t at = 0; at + 440 <= tone().size(); at += 440) {
        Tools::StreamDataChunk d;
        d.samples = 440;
        Bytes pcm;
        for (size_t i = at; i < at + 440; ++i) {
            pcm.push_back(uint8_t(uint16_t(tone()[i])));
            pcm.push_back(uint8_t(uint16_t(tone()[i]) >> 8));
        }
        d.channels = {pcm};
        chunks.push_back(d);
    }
    ASSERT_EQ(SND_setStreamStretch(stream_, 8192), 0);
    ASSERT_GE(play(Tools::writeStreamFile(h, chunks)), 0);
    const std::vector<float> x = run(22050 / 2);
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 200.0f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first + 4200, x.size());
    // The node sees only the data the stream has queued: segments at the ends of what is queued
    // play unstretched, so the stream falls a little short of twice its length.
    EXPECT_GT(double(last - first), 1.5 * double(tone().size()));
    const std::vector<float> middle(x.begin() + std::ptrdiff_t(first + 200),
                                    x.begin() + std::ptrdiff_t(first + 4200));
    EXPECT_NEAR(snd_test::strongestFrequency(middle, 22050, 100, 3000), 441.0, 3.0);
}

// The header's filter and effect items, in either header form: speaker levels place the voice on
// the outputs, a registered effect node runs in its chain, and an effect nobody registered
// leaves the stream playing without it, with a message. A speaker-level item that does not give
// every channel its six levels is refused.
TEST_F(StreamTest, HeaderSpeakerLevelsAndEffectReachTheVoice) {
    const SndEffectDescriptor half = {0,       sizeof(SndNode),      100,
                                      nullptr, &snd_test::halveNode, nullptr};
    ASSERT_EQ(SND_registerStreamEffect(7, &half), 0);
    EXPECT_EQ(SND_registerStreamEffect(0, &half), SND_ERR_BAD_HANDLE);
    const double unpanned = 8000.0 / std::sqrt(2.0); // a speaker level of 127 on the one output
    const Bytes allOut = {127, 0, 0, 0, 0, 0}, silent = {0, 0, 0, 0, 0, 0};
    const struct {
        bool tagged;
        Bytes levels;
        int32_t effect;
        double level;
        bool reported;
    } cases[] = {
        {false, allOut, 0, unpanned, false},  {true, allOut, 0, unpanned, false},
        {false, silent, 0, 0.0, false},       {false, {}, 7, kFullLevel / 2, false},
        {true, {}, 7, kFullLevel / 2, false}, {true, allOut, 7, unpanned / 2, false},
        {false, {}, 9, kFullLevel, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "tagged " << k.tagged << " levels " << k.levels.size()
                                        << " effect " << k.effect);
        Tools::StreamFileHeader h;
        h.tagged = k.tagged;
        h.speakerLevels = k.levels;
        h.effect = k.effect;
        ASSERT_EQ(SND_stopStream(stream_), 0);
        ASSERT_GE(play(snd_test::streamFile(tone(), 1, h)), 0);
        const std::vector<float> x = run(22050 / 2);
        size_t start = 0;
        while (start < x.size() && x[start] == 0.0f)
            ++start;
        if (k.level == 0.0) {
            EXPECT_LT(snd_test::rms(x), 1.0);
        } else {
            ASSERT_LT(start + 2150, x.size());
            const std::vector<float> played(x.begin() + std::ptrdiff_t(start + 50),
                                            x.begin() + std::ptrdiff_t(start + 2150));
            EXPECT_NEAR(snd_test::rms(played), k.level, 60.0);
        }
        EXPECT_EQ(std::string(SND_streamLastError(stream_)).find("not registered") !=
                      std::string::npos,
                  k.reported);
    }
    EXPECT_EQ(SND_registerStreamEffect(7, nullptr), 0);

    for (bool tagged : {false, true}) {
        Tools::StreamFileHeader h;
        h.tagged = tagged;
        h.channels = 2;
        h.speakerLevels = allOut; // six levels for two channels
        const Bytes chunk = Tools::streamHeaderChunk(h);
        SndStreamHeader parsed;
        EXPECT_EQ(SND_parseStreamHeader(chunk.data(), uint32_t(chunk.size()), &parsed),
                  SND_CHUNK_BAD_ITEM)
            << tagged;
        h.speakerLevels.resize(12, 64);
        const Bytes whole = Tools::streamHeaderChunk(h);
        ASSERT_EQ(SND_parseStreamHeader(whole.data(), uint32_t(whole.size()), &parsed),
                  SND_CHUNK_OK)
            << tagged;
        EXPECT_TRUE(parsed.hasSpeakerLevels);
        EXPECT_EQ(parsed.speakerLevels[11], 64);
    }
}

TEST_F(StreamTest, AFormatChangeWaitsForTheVoiceToDrain) {
    play(toneFile(1));
    const int stereo = play(toneFile(2));
    const std::vector<float> x = run(22050);
    size_t start = 0;
    while (start < x.size() && x[start] == 0.0f)
        ++start;
    // The mono request plays whole, then the two-channel one on a new voice.
    const std::vector<float> first(x.begin() + std::ptrdiff_t(start + 50),
                                   x.begin() + std::ptrdiff_t(start + 2150));
    EXPECT_NEAR(snd_test::rms(first), kFullLevel, 100.0);
    SndStreamPosition pos;
    SND_getStreamPosition(stereo, &pos);
    EXPECT_EQ(pos.state, 3);
    EXPECT_GT(snd_test::rms(std::vector<float>(x.begin() + std::ptrdiff_t(start + 2600),
                                               x.begin() + std::ptrdiff_t(start + 4000))),
              1000.0);
}

TEST_F(StreamTest, APrerollOfMinusOneHoldsUntilItIsReleased) {
    const int h = play(toneFile(), -1);
    EXPECT_EQ(snd_test::rms(run(4410)), 0.0);
    SndStreamPosition pos;
    EXPECT_EQ(SND_getStreamPosition(h, &pos), 0);
    EXPECT_EQ(pos.state, 0) << "no data has reached the voice";
    SndStreamStatus status;
    EXPECT_EQ(SND_getStreamStatus(stream_, &status), 0);
    EXPECT_EQ(status.pending, 1);
    EXPECT_EQ(status.firstHandle, h);
    // The buffer holds the rest of the file: 2200 samples of two bytes at 44100 bytes a second.
    EXPECT_NEAR(status.msBuffered, 100, 2);

    EXPECT_EQ(SND_setStreamPreroll(h, 0), 0);
    const std::vector<float> x = run(4410);
    EXPECT_GT(snd_test::rms(x), kFullLevel * 0.5);
    EXPECT_EQ(SND_setStreamPreroll(h + 256 * 50, 0), SND_ERR_BAD_HANDLE);
}

// A qvxa stream stored whole: the tone coded in chunks of 16 blocks, each beginning with the
// decoder's history at its start, so that the chunks join without a seam.
TEST_F(StreamTest, AQvxaStreamPlaysItsToneAcrossChunks) {
    const std::vector<int16_t> pcm = snd_test::sine(441, 22050, 8000, 448 * 5);
    Tools::StreamFileHeader h;
    h.codec = 10;
    h.totalSamples = uint32_t(pcm.size());
    const std::vector<Tools::StreamDataChunk> chunks = Tools::qvxaStreamChunks(pcm, 16);
    ASSERT_EQ(chunks.size(), 5u);
    const int handle = play(Tools::writeStreamFile(h, chunks));
    ASSERT_GE(handle, 0);
    const std::vector<float> x = run(11025);
    size_t start = 0;
    while (start < x.size() && x[start] == 0.0f)
        ++start;
    ASSERT_LT(start + 2240, x.size());
    const std::vector<float> tone(x.begin() + std::ptrdiff_t(start + 50),
                                  x.begin() + std::ptrdiff_t(start + 2200));
    EXPECT_NEAR(snd_test::rms(tone), kFullLevel, 150.0);
    EXPECT_NEAR(snd_test::strongestFrequency(tone, 22050, 100, 3000), 441.0, 2.0);
    SndStreamPosition pos;
    SND_getStreamPosition(handle, &pos);
    EXPECT_EQ(pos.state, 3);
}

// An empty data chunk (a count of 0 and no offsets) is given back at once: the tone around it
// plays whole, nothing is reported damaged and the request ends.
TEST_F(StreamTest, AnEmptyDataChunkIsSkipped) {
    const Bytes file = toneFile();
    const int32_t headerLength = SND_chunkLength(file.data(), uint32_t(file.size()));
    ASSERT_GT(headerLength, 0);
    Bytes withEmpty(file.begin(), file.begin() + headerLength);
    const Bytes empty = {'S', 'C', 'D', 'l', 12, 0, 0, 0, 0, 0, 0, 0};
    withEmpty.insert(withEmpty.end(), empty.begin(), empty.end());
    withEmpty.insert(withEmpty.end(), file.begin() + headerLength, file.end());
    const int handle = play(withEmpty);
    const std::vector<float> x = run(4410);
    EXPECT_STREQ(SND_streamLastError(stream_), "");
    SndStreamPosition pos;
    SND_getStreamPosition(handle, &pos);
    EXPECT_EQ(pos.state, 3);
    EXPECT_GT(snd_test::rms(x), 1000.0);
}

// A codec with no decoder at all: the stream stays silent, says why, and its request still ends
// instead of holding the stream for ever.
TEST_F(StreamTest, ACodecThatCannotBeStreamedIsConsumedSilently) {
    Tools::StreamFileHeader h;
    h.codec = 16;
    h.totalSamples = 880;
    Tools::StreamDataChunk d;
    d.samples = 440;
    d.channels = {Bytes(64, 0)};
    const int handle = play(Tools::writeStreamFile(h, {d, d}));
    const int next = play(toneFile());
    const std::vector<float> x = run(11025);
    EXPECT_NE(std::string(SND_streamLastError(stream_)).find("cannot be streamed"),
              std::string::npos);
    SndStreamPosition pos;
    SND_getStreamPosition(handle, &pos);
    EXPECT_EQ(pos.state, 3);
    SND_getStreamPosition(next, &pos);
    EXPECT_EQ(pos.state, 3) << "the request after it plays";
    EXPECT_GT(snd_test::rms(x), 1000.0);
}

// Speech frames streamed in chunks (each led by a byte that is not read) play as the same frames
// decoded in memory: plain frames in one chunk, and marked frames whose second chunk continues
// the first without a header of its own.
TEST_F(StreamTest, SpeechFramesPlayFromTheirChunks) {
    Tools::SpeechHeader header;
    header.b = 7;
    std::vector<Tools::SpeechFrame> frames(3);
    for (size_t f = 0; f < frames.size(); ++f) {
        frames[f].k[0] = 0; // the variable-length excitation code
        for (auto& sub : frames[f].sub) {
            sub.gain = 40;
            sub.values.assign(108, 0);
            for (size_t i = 0; i < 108; i += 3)
                sub.values[i] = int((i + f * 5) % 17) - 8;
        }
    }
    auto speech = [&](size_t from, size_t to, bool withHeader, bool marked) {
        std::string error;
        const std::vector<Tools::SpeechFrame> part(frames.begin() + std::ptrdiff_t(from),
                                                   frames.begin() + std::ptrdiff_t(to));
        Bytes b = {0}; // the byte a stream block leads with
        const Bytes data = Tools::writeSpeech(header, part, {withHeader, marked}, &error);
        EXPECT_FALSE(data.empty()) << error;
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    // The frames decoded in memory, whole.
    SndSpeechDecoder dec;
    SND_speechDecoderInit(&dec);
    SND_speechDecoderSetMarked(&dec, 0);
    dec.readHeader = 1;
    const Bytes whole = speech(0, 3, true, false);
    std::vector<float> expected(1296);
    ASSERT_EQ(SND_speechDecoderSetData(&dec, whole.data() + 1, uint32_t(whole.size() - 1), 1296),
              0);
    ASSERT_EQ(SND_speechDecoderDecode(&dec, expected.data(), 1296), 1296);
    ASSERT_GT(snd_test::rms(expected), 100.0);

    struct Case {
        int storeMode;
        std::vector<std::pair<Bytes, uint32_t>> chunks;
    } cases[] = {
        {0, {{whole, 1296}}},
        {2, {{speech(0, 2, true, true), 864}, {speech(2, 3, false, true), 432}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storeMode);
        SND_stopStream(stream_);
        Tools::StreamFileHeader h;
        h.codec = 4;
        h.storeMode = c.storeMode;
        h.totalSamples = 1296;
        std::vector<Tools::StreamDataChunk> chunks;
        for (const auto& [bytes, samples] : c.chunks) {
            Tools::StreamDataChunk d;
            d.samples = samples;
            d.channels = {bytes};
            chunks.push_back(d);
        }
        const int handle = play(Tools::writeStreamFile(h, chunks));
        ASSERT_GE(handle, 0);
        const std::vector<float> x = run(11025);
        size_t first = x.size();
        for (size_t i = 0; i < x.size() && first == x.size(); ++i)
            if (x[i] != 0.0f) first = i;
        ASSERT_LT(first + 1296, x.size());
        // The one output takes 127/255 of the voice (the pan table's centre).
        for (size_t i = 0; i < 1296; i += 37)
            ASSERT_NEAR(x[first + i], expected[i] * 127.0f / 255.0f,
                        2.0f + std::fabs(expected[i]) * 0.02f)
                << i;
        SndStreamPosition pos;
        SND_getStreamPosition(handle, &pos);
        EXPECT_EQ(pos.state, 3);
    }
}

// Pitch set before the voice starts and while it plays, held at 4x.
TEST_F(StreamTest, PitchIsStoredForTheVoiceAndAppliedWhileItPlays) {
    struct Case {
        int pitch;
        bool whilePlaying;
        double hz;
    } const cases[] = {{0x2000, false, 882.0}, {0x800, true, 220.5}, {0x8000, false, 1764.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        SND_stopStream(stream_);
        SND_setStreamPitch(stream_, 0x1000);
        for (int i = 0; i < 3; ++i)
            play(toneFile());
        if (!c.whilePlaying) {
            EXPECT_EQ(SND_setStreamPitch(stream_, c.pitch), 0);
        }
        std::vector<float> x = run(441);
        if (c.whilePlaying) {
            EXPECT_EQ(SND_setStreamPitch(stream_, c.pitch), 0);
        }
        const std::vector<float> more = run(4410);
        x.insert(x.end(), more.begin(), more.end());
        size_t start = c.whilePlaying ? 1323 : 0;
        while (start < x.size() && x[start] == 0.0f)
            ++start;
        ASSERT_LT(start + 1500, x.size());
        const std::vector<float> part(x.begin() + std::ptrdiff_t(start + 50),
                                      x.begin() + std::ptrdiff_t(start + 1500));
        EXPECT_NEAR(snd_test::strongestFrequency(part, 22050, 100, 3000), c.hz, 4.0);
    }
    EXPECT_EQ(SND_setStreamSend(stream_, 1, 64), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_setStreamLevel(7, 64), SND_ERR_BAD_HANDLE);
}

TEST(StreamPreroll, HoldsUntilEnoughIsBufferedTheBufferStallsOrNothingMoreCanCome) {
    struct Case {
        int preroll;
        uint32_t buffered;
        uint32_t bytesPerSecond;
        bool stalled, more, holds;
    } const cases[] = {
        {1000, 22050, 44100, false, true, true},   // half a second of a second
        {1000, 44100, 44100, false, true, false},  // a whole second
        {1000, 22050, 44100, true, true, false},   // a full ring
        {1000, 22050, 44100, false, false, false}, // the whole request is in: a short file plays
        {-1, 0, 44100, true, false, true},         // held until released
        {0, 0, 44100, false, true, false},
        {1000, 0, 0, false, true, false},               // no byte rate: never held
        {1000, 0xFFFFFFFF, 8000000, false, true, true}, // buffered bytes count at most 4000000
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            SND_streamPrerollHolds(c.preroll, c.buffered, c.bytesPerSecond, c.stalled, c.more),
            c.holds)
            << c.preroll << " " << c.buffered << " " << c.stalled << " " << c.more;
}

TEST_F(StreamTest, AHalfSecondRampReachesItsTargetOnTheTwentyFifthModuleTick) {
    SND_setVoiceVolume(stream_, 0, 0);
    play(toneFile());
    run(441); // header read and voice started
    ASSERT_EQ(SND_getVolume(stream_), 0);
    ASSERT_EQ(SND_setVoiceVolume(stream_, 500, 127), 0);
    int before = 0;
    for (int tick = 1; tick <= 25; ++tick) {
        SND_tickStreamRamps();
        const int v = SND_getVolume(stream_);
        EXPECT_GT(v, before) << tick;
        if (tick < 25) {
            EXPECT_LT(v, 127) << tick;
        }
        before = v;
    }
    EXPECT_EQ(before, 127);
    const std::vector<float> x = run(2205);
    EXPECT_NEAR(snd_test::rms(std::vector<float>(x.begin() + 441, x.end())), kFullLevel, 150.0);
    // The output's module tick runs the ramps by itself.
    ASSERT_EQ(SND_setVoiceVolume(stream_, 500, 0), 0);
    run(22050);
    EXPECT_EQ(SND_getVolume(stream_), 0);
}

TEST_F(StreamTest, VolumesAreHeldInRangeAndErrorsAreReported) {
    EXPECT_EQ(SND_setStreamVolume(stream_, -1, -0.5f), 0);
    EXPECT_EQ(SND_getVolume(stream_), 0);
    EXPECT_EQ(SND_setStreamVolume(stream_, 0, 2.0f), 0);
    EXPECT_EQ(SND_getVolume(stream_), 127);
    EXPECT_EQ(SND_setStreamVolume(stream_, 6, 1.0f), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_setVoiceVolume(31, 0, 0), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_stopStream(-1), SND_ERR_BAD_HANDLE);
    SndStreamStatus status;
    EXPECT_EQ(SND_getStreamStatus(99, &status), SND_ERR_BAD_HANDLE);
}

TEST_F(StreamTest, AFullRequestListIsRefused) {
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(play(toneFile(), -1), 0);
    EXPECT_EQ(play(toneFile(), -1), SND_ERR_QUEUE_FULL);
    EXPECT_EQ(SND_playStreamRequest(stream_, 0, 0), SND_ERR_QUEUE_FULL);
    EXPECT_EQ(SND_stopStream(stream_), 0);
    SndStreamStatus status;
    SND_getStreamStatus(stream_, &status);
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(SND_playStreamRequest(stream_, 0, 0), -1) << "no buffer request";
    EXPECT_EQ(SND_playStreamFile(stream_, 0, std::string(300, 'a').c_str(), 0), -1)
        << "a path the buffer refuses";
    EXPECT_EQ(SND_playStreamFile(stream_, 0, nullptr, 0), SND_ERR_BAD_HANDLE);
    SND_getStreamStatus(stream_, &status);
    EXPECT_EQ(status.pending, 0) << "nothing was queued";
}

TEST_F(StreamTest, DamagedChunksAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        size_t at;
        Bytes bytes;
        const char* reason;
    };
    const Bytes file = toneFile();
    const size_t data = file.size() - 5 * (8 + 8 + 880) - 8; // the first data chunk
    const Case cases[] = {
        {"an offset past the chunk", data + 12, {0xF0, 0xFF, 0xFF, 0x00}, "outside its chunk"},
        // The items after the mark are not a tagged header's: what it reads leads nowhere.
        {"a GSTR mark over the other form", 8, {'G', 'S', 'T', 'R'}, "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SND_stopStream(stream_);
        Bytes bad = file;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + std::ptrdiff_t(c.at));
        ASSERT_GE(play(bad), 0);
        const std::vector<float> x = run(4410);
        EXPECT_NE(std::string(SND_streamLastError(stream_)).find(c.reason), std::string::npos)
            << SND_streamLastError(stream_);
        EXPECT_NE(std::string(SND_streamLastError(stream_)).find("refused"), std::string::npos);
    }
}

uint64_t runClockNs() {
    return uint64_t(snd_test::Library::clock()) * 1000000u;
}

// On a headless run's clock the output's own cycles feed the streams, and a stream file is read
// in step with the calls that start it: the file is heard from the first cycle, sample for sample
// as the same stream handed over from memory, however long the file device takes. (Fed by the
// machine's timer ticks and the device's own pace, it started wherever they fell.)
TEST(StreamFile, OnTheRunsClockAFileSoundsAsTheSameStreamFromMemory) {
    if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
    SND_setHeadlessClock(&runClockNs);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "pitchside_stream_file_test";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "tone.str").string();
    const Bytes file = toneFile();
    ASSERT_TRUE(port::writeWholeFile(path, file.data(), file.size()));

    std::vector<int16_t> heard[2];
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        snd_test::Library lib({.rate = 22050, .mainChannels = 1});
        ASSERT_EQ(lib.result(), 0);
        Bytes block(size_t(STRM_memsize(8, 1, 1) + 65536));
        StreamReader* buffer = STRM_create(8, 1, 1, block.data(), int(block.size()));
        Bytes record(size_t(SND_getStreamBufferSize(4, 32)));
        const int stream = fromFile
                               ? SND_createStream(nullptr, 4, 32, record.data(), int(record.size()))
                               : SND_createStreamOnBuffer(buffer, nullptr, 4, 32, record.data(),
                                                          int(record.size()));
        ASSERT_GE(stream, 0);
        const int request =
            fromFile ? SND_playStreamFile(stream, 0, path.c_str(), 0)
                     : SND_playStreamRequest(stream, 0,
                                             STRM_queuememory(buffer, file.data(), int(file.size()),
                                                              int32_t(SND_CHUNK_END)));
        ASSERT_GE(request, 0);
        lib.play(8820); // the output cycles alone: no service called by hand
        heard[fromFile] = lib.device().kept();
        SND_destroyStream(stream);
        STRM_destroy(buffer);
    }
    SND_setHeadlessClock(nullptr);
    std::filesystem::remove_all(folder);
    const std::vector<float> x = snd_test::channel(heard[0], 1, 0);
    ASSERT_GE(x.size(), 8820u);
    size_t start = 0;
    while (start < x.size() && x[start] == 0.0f)
        ++start;
    // The first cycle's block lies the output's latency ahead (about 45 ms); the tone lasts 0.1 s.
    ASSERT_LT(start, 2205u) << "the tone starts with the first cycle's block";
    const std::vector<float> tone(x.begin() + std::ptrdiff_t(start + 50),
                                  x.begin() + std::ptrdiff_t(start + 2150));
    EXPECT_NEAR(snd_test::rms(tone), kFullLevel, 100.0);
    EXPECT_EQ(heard[0], heard[1]);
}

TEST(StreamCreate, OwnBufferSizesAndSlots) {
    snd_test::Library lib({.rate = 22050, .mainChannels = 1});
    ASSERT_EQ(lib.result(), 0);
    const int need = SND_getStreamBufferSize(5, 75);
    EXPECT_GT(need, SND_getStreamRecordSize(5, 75));
    // The size asked for keeps 64 bytes for aligning the ring; a buffer that happens to be aligned
    // needs none of them, so only one short of more than that is sure to be too small.
    Bytes small(size_t(need - 128));
    Bytes enough(static_cast<size_t>(need));
    EXPECT_EQ(SND_createStream(nullptr, 5, 75, small.data(), int(small.size())), SND_ERR_NO_SLOT);
    const int s = SND_createStream(nullptr, 5, 75, enough.data(), int(enough.size()));
    ASSERT_GE(s, 0);
    EXPECT_EQ(SND_getVolume(s), 127);
    EXPECT_EQ(SND_destroyStream(s), 0);
    EXPECT_EQ(SND_destroyStream(s), SND_ERR_BAD_HANDLE);
    SND_shutdown();
    EXPECT_EQ(SND_createStream(nullptr, 5, 75, enough.data(), int(enough.size())),
              SND_ERR_NOT_RUNNING);
}

} // namespace

namespace {

TEST(StreamCreate, AShutDownDestroysTheStreamsStillOpen) {
    Bytes memory(size_t(SND_getStreamBufferSize(5, 75)));
    for (int run = 0; run < 2; ++run) {
        snd_test::Library lib({.rate = 22050, .mainChannels = 1});
        ASSERT_EQ(lib.result(), 0);
        EXPECT_EQ(SND_createStream(nullptr, 5, 75, memory.data(), int(memory.size())), 0)
            << "run " << run << ": the slot of the stream left open was freed";
    }
}

} // namespace
