// The movie player over generated movies in memory: the clock, drift towards the sound,
// playback rate, captions, streams without a known video chunk, and damaged files.
#include "platform/checksum.h"
#include "port/os/clock.h"
#include "sound/movie/captions.h"
#include "sound/movie/movie_player.h"
#include "tools/lib/mad_encoder.h"
#include "tools/lib/movie_writer.h"
#include "tools/lib/stream_file_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every Open in these tests passes this ring size in bytes, far more than the small generated
// movies need.
constexpr int kPlayerTestRing = 256 * 1024;

// A short MAD movie (25 frames a second) with a sound track of "SC" chunks in between.
std::vector<uint8_t> playerTestMovie(int frames, bool withSound) {
    // Both sides are even, so a picture is 32 * 32 * 3 / 2 = 1536 bytes: 1024 of luma, then 256
    // each for U and V.
    const int w = 32, h = 32;
    Tools::MadEncoder enc(w, h, 25.0f, 2);
    std::vector<std::vector<uint8_t>> video;
    for (int i = 0; i < frames; ++i) {
        // The fill of 128 leaves both chroma planes neutral grey, because the loops below write
        // luma only. The i * 9 term moves the gradient from frame to frame, so a repeated or
        // skipped picture changes the list of checksums.
        std::vector<uint8_t> p(size_t(w * h * 3 / 2), 128);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[size_t(y * w + x)] = uint8_t((x * 5 + y * 3 + i * 9) & 0xFF);
        // Frames 0, 8, 16 and so on are key frames; the others are forward frames that build on
        // earlier pictures. They must therefore be encoded in order by the same encoder.
        video.push_back(i % 8 == 0 ? enc.key(p.data()) : enc.forward(p.data()));
    }
    std::vector<Tools::MovieSoundChunk> sound;
    if (withSound) {
        Tools::StreamFileHeader header;
        std::vector<std::vector<uint8_t>> chunks{Tools::streamHeaderChunk(header)};
        std::vector<uint32_t> samples{0};
        // One data chunk covers five frames: 4410 samples at 22050 Hz last 0.2 s, as do five
        // frames at 25 a second. The division rounds down, so a movie of fewer than five frames
        // gets a sound header and an end chunk but no data.
        for (int i = 0; i < frames / 5; ++i) {
            Tools::StreamDataChunk d;
            d.samples = 4410;
            d.channels.push_back(std::vector<uint8_t>(64, uint8_t(i)));
            chunks.push_back(Tools::streamDataChunk(d));
            samples.push_back(d.samples);
        }
        chunks.push_back(Tools::streamEndChunk());
        sound = Tools::movieSoundChunks(chunks, samples, 22050);
    }
    return Tools::writeMovie(video, 25.0, sound);
}

class MoviePlayerTest : public ::testing::Test {
  protected:
    // The player cannot open without memory hooks. The manual clock counts nanoseconds and starts
    // at one second; time then moves only when a test advances it, so no result depends on the
    // speed of the machine.
    void SetUp() override {
        AV_useHeapHooks();
        port::manualClockSet(1000000000ull);
        port::useManualClock();
    }
    // The player is closed while the manual clock is still in place. The clock source is global,
    // so it is reset here to keep it from reaching later tests.
    void TearDown() override {
        player_.Close();
        port::setClockSource(nullptr);
    }
    void advanceMs(int ms) { port::manualClockAdvance(uint64_t(ms) * 1000000ull); }
    // Plays to the end at 10 ms steps; the checksum of every picture shown.
    std::vector<uint32_t> playAll(const std::vector<uint8_t>& movie) {
        // An empty list means that Open or Start gave nothing. The player stays open at the end,
        // so a caller must Close it before opening another movie, but can still read its Error
        // first.
        std::vector<uint32_t> sums;
        if (!player_.Open(movie.data(), int(movie.size()), kPlayerTestRing, 2, true)) return sums;
        AV::Frame* f = player_.Start(1, 0);
        while (f) {
            // The checksum reads one unbroken run from shape.y, which covers the whole picture
            // only when U and V directly follow Y and no row is padded.
            sums.push_back(SYS_crc32(f->shape.y, size_t(f->shape.width * f->shape.height * 3 / 2)));
            player_.ReleaseFrame(f);
            f = nullptr;
            // At 25 frames a second a frame falls due after about four steps of 10 ms. The guard
            // gives up after 1000 steps, or 10 s of manual time; f is then still null, which ends
            // the outer loop too instead of hanging the test.
            for (int guard = 0; guard < 1000 && !f; ++guard) {
                advanceMs(10);
                if (player_.IsNextFrameDue()) {
                    f = player_.GetFrame(player_.position());
                    // A frame that is due but cannot be had marks the end of the movie, or an
                    // error the caller can read from the player.
                    if (!f) return sums;
                }
            }
        }
        return sums;
    }
    AV::MoviePlayer player_;
};

TEST_F(MoviePlayerTest, AGeneratedMoviePlaysEveryFrameWithStableChecksums) {
    const std::vector<uint8_t> movie = playerTestMovie(20, true);
    const std::vector<uint32_t> first = playAll(movie);
    EXPECT_EQ(first.size(), 20u) << player_.Error();
    EXPECT_STREQ(player_.Error(), "");
    player_.Close();
    // The second run uses the same player object, so decoder state surviving Close would show up
    // as different checksums.
    EXPECT_EQ(playAll(movie), first);
}

TEST_F(MoviePlayerTest, FramesFallDueOnTheClockAndTheRateScalesIt) {
    const std::vector<uint8_t> movie = playerTestMovie(30, false);
    ASSERT_TRUE(player_.Open(movie.data(), int(movie.size()), kPlayerTestRing, 2, true));
    AV::Frame* f = player_.Start(1, 0);
    ASSERT_NE(f, nullptr);
    player_.ReleaseFrame(f);
    EXPECT_NEAR(player_.FramesPerSecond(), 25.0f, 0.01f);
    // A frame lasts 40 ms at this rate, so 30 ms is too early and 45 ms is late enough.
    advanceMs(30);
    EXPECT_FALSE(player_.IsNextFrameDue());
    advanceMs(15);
    EXPECT_TRUE(player_.IsNextFrameDue());
    // The position counts frames, not time: 45 ms at 0.025 frames per ms is 1.125.
    EXPECT_NEAR(player_.position(), 45 * 0.025f, 0.01f);
    // Above 16384 counts as four times real time.
    player_.SetVolume(20000);
    // These 100 ms count as 400, which moves the position from 1.125 to 445 * 0.025 = 11.125.
    advanceMs(100);
    // The result is ignored on purpose. The call is there so that the player takes in the new
    // clock time before the position is read.
    player_.IsNextFrameDue();
    EXPECT_NEAR(player_.position(), (45 + 400) * 0.025f, 0.01f);
    player_.Pause();
    advanceMs(500);
    player_.IsNextFrameDue();
    // The 500 ms spent paused add nothing, so the position is still 11.125.
    EXPECT_NEAR(player_.position(), 445 * 0.025f, 0.01f);
}

TEST(MovieDrift, AClockBehindTheSoundIsPulledForwardByAnEighth) {
    AV::MovieDrift d;
    d.base = 1000;
    // The clock says 700 ms, the sound 1000: 300 behind, past the limit at once.
    EXPECT_EQ(d.Apply(1700, true, 1000), 700 + 300 / 8);
    // The correction went into base, so the collected drift starts again from zero. With base at
    // 963, the same clock reading of 1700 gives 737 without any further correction.
    EXPECT_EQ(d.drift, 0);
    EXPECT_EQ(d.base, 1000 - 300 / 8);
    // A small lead is averaged, not applied; a sound position that did not move is ignored.
    AV::MovieDrift e;
    // Base is still zero here, so the clock reads 100 and the sound leads by 100. That is too
    // little to correct, and it is only stored in drift.
    EXPECT_EQ(e.Apply(100, true, 200), 100);
    EXPECT_EQ(e.drift, 100);
    EXPECT_EQ(e.Apply(110, true, 200), 110);
    EXPECT_EQ(e.drift, 100);
    EXPECT_EQ(e.Apply(120, true, 290), 120);
    // The old drift loses an eighth and the new lead of 290 - 120 = 170 is added: 100 - 12 + 170 =
    // 258. That is still below the limit, so the returned time is the plain 120.
    EXPECT_EQ(e.drift, 100 - 100 / 8 + 170);
    EXPECT_EQ(e.Apply(130, false, 900), 130) << "without sound the clock runs alone";
    // Sound behind the clock pulls it back the same way.
    AV::MovieDrift f;
    // The difference is -300, and integer division rounds -300 / 8 towards zero to -37, giving
    // 363.
    EXPECT_EQ(f.Apply(400, true, 100), 400 - 37);
}

TEST_F(MoviePlayerTest, CaptionsFollowThePosition) {
    const std::vector<uint8_t> movie = playerTestMovie(10, false);
    AV::CaptionTable captions;
    // A heading line comes first, then rows of a frame number and a string id separated by a tab.
    // The second caption belongs to frame 5.
    const std::string text = "FRAME\tSTRINGID\n0\t100\n5\t101\n";
    captions.Parse(text.data(), int(text.size()));
    ASSERT_TRUE(player_.Open(movie.data(), int(movie.size()), kPlayerTestRing, 2, true));
    player_.SetCaptions(&captions);
    AV::Frame* f = player_.Start(1, 0);
    ASSERT_NE(f, nullptr);
    player_.ReleaseFrame(f);
    EXPECT_EQ(player_.CurrentCaption()->stringId, 100);
    // 200 ms is exactly position 5.0, the edge where the second caption has not yet taken over.
    advanceMs(200);
    ASSERT_TRUE(player_.IsNextFrameDue());
    EXPECT_EQ(player_.CurrentCaption()->stringId, 100) << "frame 5 itself still shows the first";
    // Another 80 ms brings the position to 7.0, clearly past the edge.
    advanceMs(80);
    player_.IsNextFrameDue();
    EXPECT_EQ(player_.CurrentCaption()->stringId, 101);
}

TEST_F(MoviePlayerTest, MoviesThatCannotPlayAreRefusedWithAMessage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> movie;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"VP6 frame before its header",
                     Tools::writeMovie({Tools::vp6FrameChunk(true, {1, 2, 3})}, 25, {}),
                     "no picture"});
    cases.push_back(
        {"sound only",
         Tools::writeMovie({}, 25, {{Tools::streamHeaderChunk(Tools::StreamFileHeader{}), 0}}),
         "no picture"});
    {
        // Bytes 4 to 7 hold the size word of the first chunk, low byte first, so these writes make
        // it 0x7FFFFFFF.
        std::vector<uint8_t> m = playerTestMovie(3, false);
        m[4] = 0xFF;
        m[5] = 0xFF;
        m[6] = 0xFF;
        m[7] = 0x7F; // a size word far past the file
        cases.push_back({"bad size word", m, "damaged"});
    }
    {
        std::vector<uint8_t> m = playerTestMovie(1, false);
        m[30] ^= 0xFF;
        m[31] ^= 0xFF;
        m[32] ^= 0xFF;
        m.insert(m.end(), m.begin(), m.end());
        cases.push_back({"damaged bit stream", m, ""});
    }
    // Open succeeds for all of these movies; the damage only comes out once frames are asked for.
    // A new player for each case keeps one case's error text out of the next.
    for (const Case& c : cases) {
        AV::MoviePlayer player;
        ASSERT_TRUE(player.Open(c.movie.data(), int(c.movie.size()), kPlayerTestRing, 2, true))
            << c.name;
        AV::Frame* f = player.Start(1, 0);
        // Frames are pulled by number without waiting for the clock. The limit of 100 ends the
        // loop if a movie never stops giving frames, and the null check after it then fails.
        for (int i = 1; f && i < 100; ++i) {
            player.ReleaseFrame(f);
            f = player.GetFrame(float(i));
        }
        EXPECT_EQ(f, nullptr) << c.name;
        EXPECT_NE(std::strstr(player.Error(), c.message), nullptr)
            << c.name << ": " << player.Error();
    }
}

TEST_F(MoviePlayerTest, WithoutMemoryHooksNothingOpens) {
    // The hooks are one global set, so clearing them affects everything that allocates through
    // them. After the failed Open, the other calls must still answer with null or false instead of
    // using a movie that was never opened.
    AV_memoryHooks() = AVMemoryHooks{};
    const std::vector<uint8_t> movie = playerTestMovie(2, false);
    EXPECT_FALSE(player_.Open(movie.data(), int(movie.size()), kPlayerTestRing, 2, true));
    EXPECT_EQ(player_.Start(1, 0), nullptr);
    EXPECT_EQ(player_.GetFrame(1.0f), nullptr);
    EXPECT_FALSE(player_.IsNextFrameDue());
    // The hooks go back before TearDown closes the player and before other tests run.
    AV_useHeapHooks();
}

} // namespace

namespace {

TEST_F(MoviePlayerTest, SeparateVideoAndSoundSourcesPlayTheSamePictures) {
    const std::vector<uint8_t> interleaved = playerTestMovie(12, true);
    const std::vector<uint32_t> expected = playAll(interleaved);
    // playAll leaves the player open, so it is closed before the two separate sources are opened.
    player_.Close();
    // The generator draws the same pictures with or without sound, so the checksums can be
    // compared directly.
    const std::vector<uint8_t> video = playerTestMovie(12, false);
    Tools::StreamDataChunk data;
    data.samples = 2205;
    data.channels.push_back(std::vector<uint8_t>(32, 1));
    const std::vector<uint8_t> sound =
        Tools::writeStreamFile(Tools::StreamFileHeader{}, {data, data});
    ASSERT_TRUE(player_.Open(video.data(), int(video.size()), kPlayerTestRing, sound.data(),
                             int(sound.size()), 64 * 1024, AV::MoviePlayer::kMemory, true));
    std::vector<uint32_t> sums;
    AV::Frame* f = player_.Start(1, 0);
    // This run asks for frames by number while the expected list came from clocked playback, so
    // equal lists also show that the clock skipped and repeated nothing.
    for (int i = 1; f; ++i) {
        sums.push_back(SYS_crc32(f->shape.y, size_t(f->shape.width * f->shape.height * 3 / 2)));
        player_.ReleaseFrame(f);
        f = player_.GetFrame(float(i));
    }
    EXPECT_EQ(sums, expected);
    EXPECT_TRUE(player_.IsSoundFinished()) << "muted: no sound stream";
}

} // namespace
