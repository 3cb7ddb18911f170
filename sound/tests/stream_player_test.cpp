// Stream players: a module's player node plays stream choices (a part once, or an intro and then
// its loop part over and over) through a pool of library-owned streams, taken by priority.
#include "platform/file_device.h"
#include "sound/snd/aems.h"
#include "sound/snd/snd_module.h"
#include "sound/snd/snd_stream.h"
#include "sound/snd/snd_stream_players.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/audio_module_writer.h"
#include "tools/lib/audio_project_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void* playerImageInPlace(void* image, uint32_t, uint32_t) {
    return image;
}
void* playerInstanceAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void playerInstanceFree(void*, void* block) {
    std::free(block);
}

// A library at 22050 Hz, a project with a STATE parameter (1 at first) and a stream file of
// 0.1 s of 441 Hz.
class StreamPlayers : public ::testing::Test {
  protected:
    void SetUp() override {
        AEMS_shutdown();
        AEMS_init();
        AemsAllocator a;
        a.alloc = playerInstanceAlloc;
        a.free = playerInstanceFree;
        AEMS_setAllocator(&a);
        ASSERT_TRUE(
            Tools::buildAudioProject("event LOOP\nparameter STATE 1\n", &project_, nullptr));
        ASSERT_EQ(AEMS_registerModule(project_.data(), uint32_t(project_.size())), 0);
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1); // the players' streams read files
        FILESYS_setinline(1); // on this thread, at once: the reads land before the mix
        lib_ = std::make_unique<snd_test::Library>();
        ASSERT_EQ(lib_->result(), 0);
        path_ = (std::filesystem::temp_directory_path() / "snd_stream_player_test.str").string();
        const auto file = snd_test::streamFile(snd_test::sine(441, 22050, 12000, 2200));
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    void TearDown() override {
        lib_.reset();
        AEMS_shutdown();
        FILESYS_setinline(0);
        FILESYS_shutdown();
        std::filesystem::remove(path_);
    }
    // Loads a module whose LOOP handler plays the choice line through a player node following
    // STATE, and posts LOOP.
    int loadPlaying(const std::string& choice) {
        std::string error;
        const std::vector<uint8_t> banks[2] = {{}, {}};
        EXPECT_TRUE(Tools::buildAudioModule("choices music\n " + choice +
                                                "\nhandler LOOP\n parameter STATE\n player 0 "
                                                "music\n program\n load param0+0x18\n store "
                                                "0x18\n call 27 0\n end\n endprogram\n",
                                            banks, &image_, &error))
            << error;
        const int key = SND_loadModule(image_.data(), uint32_t(image_.size()), path_.c_str(), 0,
                                       playerImageInPlace);
        AudioHandle h;
        AemsName n = AEMS_name("LOOP");
        EXPECT_EQ(AEMS_findEvent(&h, &n), 0);
        EXPECT_EQ(AEMS_postEvent(&h, nullptr, &instance_), 0);
        return key;
    }
    void setState(int32_t v) {
        AudioHandle h;
        AemsName n = AEMS_name("STATE");
        AEMS_findParameter(&h, &n);
        AEMS_setParameter(&h, &v);
    }
    // Mixes ms of output (module ticks run; the services, which would read the file, do not).
    void mix(uint32_t ms) { lib_->play(22050 * ms / 1000); }
    // RMS of the left output over the next ms, with the services run every 10 ms.
    double level(uint32_t ms) {
        std::vector<float> x;
        for (uint32_t t = 0; t < ms; t += 10) {
            SND_runServices();
            lib_->play(441);
            const auto part = snd_test::channel(lib_->device().kept(), SND_outputCount(), 0);
            x.insert(x.end(), part.begin(), part.end());
        }
        return snd_test::rms(x);
    }
    // Memory enough for count players; it outlives the library, whose shut-down stops them.
    std::vector<uint8_t>& playersMemory(int count) {
        memory_.assign(size_t(count) * size_t(SND_streamPlayerRecordSize() +
                                              SND_getStreamBufferSize(3, 45) + 64),
                       0);
        return memory_;
    }
    std::vector<uint8_t> memory_, project_, image_;
    std::unique_ptr<snd_test::Library> lib_;
    std::string path_;
    AemsEventInstance* instance_ = nullptr;
};

TEST_F(StreamPlayers, APartPlaysOnceAndFreesItsPlayerWhileALoopPlaysUntilStopped) {
    struct Case {
        const char* choice;
        bool loops;
    } cases[] = {{"stream 0", false}, {"loop 0 0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        auto& memory = playersMemory(2);
        ASSERT_GE(SND_createStreamPlayers(memory.data(), int(memory.size()), 2), 0);
        setState(1);
        const int key = loadPlaying(c.choice);
        ASSERT_GT(key, 0);
        EXPECT_GT(level(100), 1000.0); // playing soon after the node asked
        level(1200);                   // ten times the part's length
        const double late = level(200);
        if (c.loops) {
            EXPECT_GT(late, 1000.0);
            EXPECT_EQ(SND_streamPlayersActive(), 1);
        } else {
            EXPECT_LT(late, 50.0);
            EXPECT_EQ(SND_streamPlayersActive(), 0);
        }
        setState(0);
        level(100);
        EXPECT_LT(level(100), 50.0);
        EXPECT_EQ(SND_streamPlayersActive(), 0);
        AEMS_releaseInstance(instance_);
        SND_unloadModule(key);
        EXPECT_EQ(SND_stopAllStreams(), 0);
    }
}

TEST_F(StreamPlayers, APausedStreamIsSilentAndResumes) {
    auto& memory = playersMemory(1);
    ASSERT_GE(SND_createStreamPlayers(memory.data(), int(memory.size()), 1), 0);
    setState(1);
    const int key = loadPlaying("loop 0 0");
    const struct {
        int32_t state;
        bool audible;
    } steps[] = {{1, true}, {2, false}, {1, true}, {0, false}, {1, true}};
    for (const auto& s : steps) {
        setState(s.state);
        level(150);
        const double rms = level(200);
        if (s.audible)
            EXPECT_GT(rms, 1000.0) << s.state;
        else
            EXPECT_LT(rms, 50.0) << s.state;
    }
    AEMS_releaseInstance(instance_);
    SND_unloadModule(key);
}

TEST_F(StreamPlayers, ATakenPlayerGoesToTheLowestPriorityBelowTheAskedOneOldestFirst) {
    auto& memory = playersMemory(2);
    ASSERT_GE(SND_createStreamPlayers(memory.data(), int(memory.size()), 2), 0);
    const char* f = path_.c_str();
    const int32_t a = SND_streamPlayerStart(1, 2, 0, 0, f, 0, nullptr, 0, nullptr, nullptr);
    mix(20); // a is older
    const int32_t b = SND_streamPlayerStart(1, 2, 0, 0, f, 0, nullptr, 0, nullptr, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a & 0x7F, b & 0x7F);
    EXPECT_EQ(SND_streamPlayerStart(1, 2, 0, 0, f, 0, nullptr, 0, nullptr, nullptr), -9);
    EXPECT_EQ(SND_streamPlayerStart(1, 1, 0, 0, f, 0, nullptr, 0, nullptr, nullptr), -9);
    const int32_t c = SND_streamPlayerStart(2, 3, 0, 0, f, 0, nullptr, 0, nullptr, nullptr);
    ASSERT_GE(c, 0);
    EXPECT_EQ(c & 0x7F, a & 0x7F); // the oldest of the two at priority 2
    EXPECT_NE(c, a);
    EXPECT_EQ(SND_streamPlayerPoll(a, nullptr, 0, nullptr, nullptr), 0); // stale
    EXPECT_EQ(SND_streamPlayerPoll(c, nullptr, 0, nullptr, nullptr), 1); // not freed by it
    EXPECT_EQ(SND_streamPlayersActive(), 2);
    EXPECT_EQ(SND_streamPlayerStart(5, 9, 0, 0, f, 0, nullptr, 0, nullptr, nullptr), -9);
}

// The loop's part is 100 ms long: the position must run on over the queued loop requests, and a
// part that cannot be queued must free its player rather than report playing forever.
TEST_F(StreamPlayers, ALoopCountsItsPositionAcrossRequestsAndAFailedStartFreesThePlayer) {
    auto& memory = playersMemory(1);
    ASSERT_GE(SND_createStreamPlayers(memory.data(), int(memory.size()), 1), 0);
    const int32_t h =
        SND_streamPlayerStart(2, 1, 0, 0, path_.c_str(), 0, nullptr, 0, nullptr, nullptr);
    ASSERT_GE(h, 0);
    int32_t left = 0, played = 0, lastPlayed = 0;
    for (int t = 0; t < 45; ++t) {
        level(10);
        ASSERT_EQ(SND_streamPlayerPoll(h, nullptr, 0, &left, &played), 1);
        EXPECT_GE(played, lastPlayed) << t; // never falls back when a new request begins
        lastPlayed = played;
    }
    EXPECT_GT(played, 300);
    EXPECT_LE(left, 100);
    SND_streamPlayerStop(h);

    for (int kind : {1, 2}) {
        const int32_t bad = SND_streamPlayerStart(kind, 1, 0, 0, "no/such/stream.file", 0, nullptr,
                                                  0, nullptr, nullptr);
        ASSERT_GE(bad, 0);
        for (int i = 0; i < 3; ++i)
            SND_runServices();
        EXPECT_EQ(SND_streamPlayerPoll(bad, nullptr, 0, nullptr, nullptr), 0) << kind;
        EXPECT_EQ(SND_streamPlayersActive(), 0) << kind;
    }
}

TEST_F(StreamPlayers, CreatingChecksItsMemoryAndCountAndReplacesEarlierPlayers) {
    auto& memory = playersMemory(3);
    const int bytes = int(memory.size());
    struct Case {
        void* memory;
        int bytes, count;
        bool ok;
        int players;
    } cases[] = {
        {memory.data(), bytes, 3, true, 3}, {memory.data(), bytes, 2, true, 2},
        {memory.data(), 200, 2, false, 0},  {memory.data(), bytes, 0, false, 0},
        {nullptr, bytes, 1, false, 0},      {memory.data(), bytes, 129, false, 0},
        {memory.data(), -1, 1, false, 0},
    };
    for (const Case& c : cases) {
        const int r = SND_createStreamPlayers(c.memory, c.bytes, c.count);
        EXPECT_EQ(r >= 0, c.ok) << c.count << " " << c.bytes;
        if (c.ok) {
            EXPECT_EQ(SND_streamPlayerCount(), c.players);
        }
        SND_stopAllStreams();
        EXPECT_EQ(SND_streamPlayerCount(), 0);
    }
    ASSERT_GE(SND_createStreamPlayers(memory.data(), bytes, 1), 0);
    lib_.reset(); // the shut-down destroys them
    EXPECT_EQ(SND_streamPlayerCount(), 0);
    EXPECT_EQ(SND_stopAllStreams(), -10);
    EXPECT_EQ(SND_createStreamPlayers(memory.data(), bytes, 1), -10);
}

TEST_F(StreamPlayers, ModuleTicksHeldByTheServiceRunWhenItEnds) {
    auto& memory = playersMemory(1);
    ASSERT_GE(SND_createStreamPlayers(memory.data(), int(memory.size()), 1), 0);
    setState(1);
    const int key = loadPlaying("loop 0 0");
    mix(100);
    ASSERT_EQ(SND_streamPlayersActive(), 1);
    setState(0);
    SND_holdModuleTicks(true);
    SND_runModuleTicks();
    EXPECT_EQ(SND_streamPlayersActive(), 1); // counted, not run
    SND_holdModuleTicks(false);
    EXPECT_EQ(SND_streamPlayersActive(), 0);
    AEMS_releaseInstance(instance_);
    SND_unloadModule(key);
}

} // namespace
