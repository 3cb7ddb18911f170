// The intro movie of the default data set: played muted on the clock and with its sound track
// through the sound library, it shows every picture with the same checksums, and with sound the
// clock follows the sound.
#include "platform/async_file.h"
#include "platform/checksum.h"
#include "platform/file_device.h"
#include "port/os/file_lookup.h"
#include "port/os/clock.h"
#include "sound/movie/movie_player.h"
#include "sound/snd/snd_stream.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Plays the built intro movie several times and compares the checksums of the pictures shown.
// introPlay steps a manual clock, takes a frame whenever the player reports one due, and gathers
// its results in this struct. The first muted run from memory is the reference; later runs repeat
// it, stream it from a file, load it whole and finally play it with sound. The fixture has to
// install the manual clock first, because introPlay moves time only by advancing it.
struct IntroRun {
    std::vector<uint32_t> sums;
    bool soundPresent = false;
    bool soundFinished = false;
    int worstDrift = 0;
    std::string error;
};

// Plays in 10 ms steps; with a library, its output drains in step with the clock.
// With a path, the movie streams from that file instead of memory.
IntroRun introPlay(const std::vector<uint8_t>& movie, snd_test::Library* lib,
                   const std::string& path = "", int kind = AV::MoviePlayer::kStreamFile) {
    IntroRun run;
    AV::MoviePlayer player;
    // A run from a path is muted whether or not a library is given; a run from memory is muted
    // when there is none.
    const bool opened = path.empty() ? player.Open(movie.data(), int(movie.size()), 0x80000,
                                                   AV::MoviePlayer::kMemory, lib == nullptr)
                                     : player.Open(path.c_str(), 0, 0x20000, kind, true);
    // A failed open returns no checksums, so the comparisons in the test fail.
    if (!opened) return run;
    AV::Frame* f = player.Start(1, 0);
    run.soundPresent = player.soundPresent();
    // The limit stops a stalled movie from hanging the test. Both this loop and the inner one
    // count steps, so 2000 steps are slightly less than 20 seconds of clock.
    for (int step = 0; f && step < 2000; ++step) {
        if (f) {
            // The checksum is taken while the frame is still held. It covers Y, U and V in one
            // pass, since the planes lie one after another from shape.y.
            run.sums.push_back(
                SYS_crc32(f->shape.y, size_t(f->shape.width * f->shape.height * 3 / 2)));
            player.ReleaseFrame(f);
            f = nullptr;
        }
        do {
            port::manualClockAdvance(10000000ull);
            if (lib) {
                SND_lock();
                // Streams are serviced before the output drains and notifications delivered after
                // it, both under the lock, while play runs outside it.
                SND_serviceStreams();
                SND_unlock();
                lib->play(220);
                SND_lock();
                SND_deliverStreamNotifications();
                SND_unlock();
            }
            ++step;
        } while (!player.IsNextFrameDue() && step < 2000);
        run.worstDrift = std::max(run.worstDrift, std::abs(player.driftMs()));
        // A null frame ends the outer loop, and the error text tells a normal end from a failure.
        f = player.GetFrame(player.position());
    }
    run.error = player.Error();
    if (lib) {
        // Sound may outlast the last picture, so the output keeps draining for up to 300 passes.
        // The clock stands still meanwhile.
        for (int i = 0; i < 300 && !player.IsSoundFinished(); ++i) {
            SND_lock();
            SND_serviceStreams();
            SND_unlock();
            lib->play(441);
            SND_lock();
            SND_deliverStreamNotifications();
            SND_unlock();
        }
        run.soundFinished = player.IsSoundFinished();
    }
    player.Close();
    return run;
}

class IntroMovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AV_useHeapHooks();
        port::manualClockSet(5000000000ull);
        port::useManualClock();
    }
    void TearDown() override { port::setClockSource(nullptr); }
};

TEST_F(IntroMovieTest, PlaysEveryPictureAloneAndOnTheSoundClock) {
    const std::vector<uint8_t> movie = Tools::buildIntroMovie();
    const IntroRun muted = introPlay(movie, nullptr);
    EXPECT_EQ(muted.sums.size(), 75u) << muted.error;
    EXPECT_EQ(muted.error, "");
    EXPECT_EQ(introPlay(movie, nullptr).sums, muted.sums) << "stable checksums";
    {
        // The file system may already be running in this process, so it is started only when
        // needed.
        if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
        const std::string path =
            (std::filesystem::temp_directory_path() / "pitchside_intro_test.vp6").string();
        ASSERT_TRUE(port::writeWholeFile(path, movie.data(), movie.size()));
        const IntroRun streamed = introPlay(movie, nullptr, path);
        EXPECT_EQ(streamed.sums, muted.sums) << "streamed from disk through a smaller ring";
        // Async file access is started just for the load-whole run and shut down before the sound
        // run.
        ASYNCFILE_init(4, 0);
        const IntroRun loaded = introPlay(movie, nullptr, path, AV::MoviePlayer::kLoadWhole);
        ASYNCFILE_shutdown();
        EXPECT_EQ(loaded.sums, muted.sums) << "loaded whole first";
        std::filesystem::remove(path);
    }

    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const IntroRun sound = introPlay(movie, &lib);
    EXPECT_TRUE(sound.soundPresent);
    EXPECT_EQ(sound.error, "");
    // Frames may be dropped to keep up with the sound, never shown out of order or altered.
    ASSERT_GE(sound.sums.size(), 60u);
    // The index only moves forward, so the sound run must be a subsequence of the muted one.
    // Against A B C D, showing A C D passes, while A C B runs off the end at B. A repeated picture
    // matches the same entry again.
    size_t at = 0;
    for (uint32_t s : sound.sums) {
        while (at < muted.sums.size() && muted.sums[at] != s)
            ++at;
        ASSERT_LT(at, muted.sums.size()) << "a picture the muted run did not show, or out of order";
    }
    EXPECT_LE(sound.worstDrift, 264);
    EXPECT_TRUE(sound.soundFinished);
}

} // namespace
