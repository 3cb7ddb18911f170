/*
 * A SequencePlayer is driven update by update against two fakes: Archives stands in for the clip
 * files and Services writes down what the player asks of the match. The normal path is Request, an
 * Update that makes the sequence READY, Go, then updates until it is IDLE again, with Stop as the
 * short way out through ENDING. The fixture supplies one script of four steps, and the tests
 * compare the player's state, the service log and the cues sent over the event bus.
 */
#include "pres/sequence/sequence_player.h"

#include "match/event_bus.h"
#include "system/game_random.h"
#include "tools/lib/script_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sequence_player_test {

// Serves at most one archive from memory, the one named by resident; others have to be read
// through Start and Poll. Only reads that were accepted are listed in reads.
struct Archives final : PRES::ClipArchiveSource {
    std::string resident;
    uint8_t bytes[4] = {};
    std::vector<std::string> reads;
    bool unreadable = false;
    // Polls a read answers "still reading" before it is done, as a slow disk would.
    int pollsToFinish = 0;
    int pollsLeft = 0;
    bool Resident(const char* name, const uint8_t** b, int* size) override {
        if (resident != name) return false;
        *b = bytes;
        *size = 4;
        return true;
    }
    int32_t Start(const char* path, void*, int) override {
        // A handle of 0 tells the player that the read could not start.
        if (unreadable) return 0;
        reads.push_back(path);
        pollsLeft = pollsToFinish;
        return 300;
    }
    // Answers 0 while polls are left and 1 from then on: with pollsToFinish at 1 the first poll
    // says still reading and the second says done. The countdown is shared, so a new Start sets it
    // again.
    int Poll(int32_t) override { return pollsLeft-- > 0 ? 0 : 1; }
    int Release(int32_t) override { return 100; }
};

// The log keeps the order of calls, which is what the tests compare, and hold keeps the latest
// state of the script hold. ClearSceneEffects and ClipFrames leave no entry, so calls to them do
// not show in an expected log.
struct Services final : PRES::SequenceServices {
    int tick = 0;
    bool frozen = false;
    bool hold = false;
    std::vector<std::string> log;
    int MatchTick() override { return tick; }
    bool AnimationFrozen() override { return frozen; }
    void ScriptHold(bool on) override {
        hold = on;
        log.push_back(on ? "hold" : "release");
    }
    void FillContext(PRES::ScriptContext*) override {}
    void StartTransition(int row, float) override {
        log.push_back("transition" + std::to_string(row));
    }
    void FireMatchEvent(int id) override { log.push_back("event" + std::to_string(id)); }
    void SaveMatchScene() override { log.push_back("save"); }
    void ClearSceneEffects() override {}
    void ResetFigures(bool) override { log.push_back("reset"); }
    void PresentationModeTwo() override { log.push_back("mode2"); }
    bool StartClip(const char* name, const PRES::ClipSlot&, int, int) override {
        log.push_back(std::string("clip ") + name);
        return true;
    }
    void ClipFrames(int, int) override {}
    void ClipEnded() override { log.push_back("clip end"); }
};

// Global because the bus is given a plain function, which has no fixture to write to; SetUp
// empties it for each test.
std::vector<int> gSeqCues;
void seqCue(int, const void* p) {
    int v;
    // The payload arrives as an untyped pointer, so its four bytes are copied out instead of being
    // read through a cast.
    std::memcpy(&v, p, 4);
    gSeqCues.push_back(v);
}

struct SequencePlayerTest : ::testing::Test {
    std::vector<uint8_t> image;
    PRES::ScriptLibrary library;
    Archives archives;
    Services services;
    void SetUp() override {
        GAMERAND_seed(3);
        // The bus outlives a test. Clearing it here and in TearDown keeps one test's subscription
        // from hearing another's events.
        MatchEventBus::Clear();
        MatchEventBus::Subscribe(186, 4, &seqCue);
        gSeqCues.clear();
        Tools::ScriptDesc s;
        s.kind = 5;
        s.roots = {Tools::scriptTransition(2, 30), Tools::scriptEvent(0, 64),
                   Tools::scriptClip("CELEB", 0, 10), Tools::scriptClip("WALK", 0, 5)};
        std::string why;
        ASSERT_TRUE(Tools::buildScriptBin({s}, &image, &why)) << why;
        char error[100];
        ASSERT_TRUE(library.Build(image.data(), image.size(), error, sizeof error)) << error;
    }
    void TearDown() override { MatchEventBus::Clear(); }
    // Moves the match tick on before each update, so the player sees time pass. A bare
    // player.Update() in a test runs at an unchanged tick.
    void run(PRES::SequencePlayer& p, int updates) {
        for (int i = 0; i < updates; ++i) {
            ++services.tick;
            p.Update();
        }
    }
};

TEST_F(SequencePlayerTest, AResidentFirstClipIsReadyInOneUpdate) {
    archives.resident = "CELEB.viv";
    PRES::SequencePlayer player(&library, &archives, &services);
    ASSERT_TRUE(player.Request(library.Entry(0)));
    // A second request is refused while the first is pending, and Go is refused until the sequence
    // is READY.
    EXPECT_FALSE(player.Request(library.Entry(0)));
    EXPECT_FALSE(player.Go(false));
    player.Update();
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::READY);
    // The clip in memory needs no read, so if anything was read first it is the next clip's
    // archive.
    EXPECT_TRUE(archives.reads.empty() || archives.reads[0] == "WALK.viv");
    EXPECT_EQ(player.ScriptKind(), 5);
}

// The sequence moves the players, so when it starts must not follow how long its first read
// takes: however slow the read, the sequence is ready at the same update.
TEST_F(SequencePlayerTest, HowLongTheFirstReadTakesNeverDelaysTheSequence) {
    // With 500 polls the read is nowhere near done after the single update below, yet the sequence
    // must be READY just as with 0.
    for (int polls : {0, 1, 7, 500}) {
        SCOPED_TRACE(polls);
        archives.pollsToFinish = polls;
        archives.reads.clear();
        PRES::SequencePlayer player(&library, &archives, &services);
        ASSERT_TRUE(player.Request(library.Entry(0)));
        player.Update();
        EXPECT_EQ(player.GetState(), PRES::SequencePlayer::READY);
        // Shows that a read was really started, so READY did not come from an archive already in
        // memory.
        ASSERT_FALSE(archives.reads.empty());
        EXPECT_EQ(archives.reads[0], "CELEB.viv");
    }
}

TEST_F(SequencePlayerTest, ASequenceRunsItsStepsAndHandsTheMatchBack) {
    PRES::SequencePlayer player(&library, &archives, &services);
    player.Request(library.Entry(0));
    player.Update();
    ASSERT_EQ(player.GetState(), PRES::SequencePlayer::READY);
    ASSERT_TRUE(player.Go(false));
    EXPECT_TRUE(services.hold);
    EXPECT_TRUE(player.IsOnScreen());
    // More updates than the whole script needs, so the player has handed back and gone idle by
    // itself.
    run(player, 40);
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::IDLE);
    EXPECT_FALSE(services.hold);
    // The hold frames everything: it is taken before the scene is saved and released last, after
    // the presentation mode and event 23. The script's event step has no entry here; its effect
    // shows in the cues.
    EXPECT_EQ(services.log,
              (std::vector<std::string>{"hold", "save", "transition2", "clip CELEB", "clip end",
                                        "clip WALK", "clip end", "mode2", "event23", "release"}));
    // The cue the script switched on is switched off at the end.
    EXPECT_EQ(gSeqCues, (std::vector<int>{65, 66}));
}

TEST_F(SequencePlayerTest, StopEndsAtOnceAndANewRequestWaitsForTheRelease) {
    PRES::SequencePlayer player(&library, &archives, &services);
    player.Request(library.Entry(0));
    player.Update();
    player.Go(false);
    run(player, 4); // into the first clip
    ASSERT_EQ(player.GetState(), PRES::SequencePlayer::PLAYING);
    // Stop only moves the player to ENDING; the next update finishes the hand-back and makes it
    // IDLE.
    player.Stop();
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::ENDING);
    player.Update();
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::IDLE);
    ASSERT_TRUE(player.Request(library.Entry(0)));
    // The new request is accepted at once but is still waiting after 18 updates and READY by the
    // 21st, unlike a first request, which needs one.
    run(player, 18);
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::REQUESTED);
    run(player, 3);
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::READY);
}

TEST_F(SequencePlayerTest, TheRepeatFlagRestartsUntilStopped) {
    PRES::SequencePlayer player(&library, &archives, &services);
    player.Request(library.Entry(0));
    player.Update();
    // With the repeat flag the script starts over when it ends, so CELEB is logged again and the
    // hold is still on after 60 updates.
    player.Go(true);
    run(player, 60);
    int clips = 0;
    for (const std::string& l : services.log)
        clips += l == "clip CELEB";
    EXPECT_GE(clips, 2);
    EXPECT_TRUE(player.IsRunning());
    EXPECT_TRUE(services.hold);
    player.Stop();
    run(player, 2);
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::IDLE);
    EXPECT_FALSE(services.hold);
}

TEST_F(SequencePlayerTest, UnreadableArchivesNeverHoldTheSequence) {
    archives.unreadable = true;
    PRES::SequencePlayer player(&library, &archives, &services);
    player.Request(library.Entry(0));
    player.Update();
    ASSERT_EQ(player.GetState(), PRES::SequencePlayer::READY);
    player.Go(false);
    // Five updates are fewer than the ten frames of the first clip alone: clips that cannot be
    // read are passed over, not waited for.
    run(player, 5);
    EXPECT_EQ(player.GetState(), PRES::SequencePlayer::IDLE);
    EXPECT_FALSE(services.hold);
}

} // namespace sequence_player_test
