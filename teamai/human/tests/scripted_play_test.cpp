// A person's scripted controller in a match of the default data (formations, game database,
// tuning, the animation catalogue's bank): each step the script reads the match as a person
// would see it and sets the stick and buttons, the state travels through the command stream,
// and the recorded stream played back into a freshly started match gives the same match.
#include "match/tests/stoppage_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "anim/figures/official_bodies.h"
#include "anim/motion/motion_source.h"
#include "flow/match_control.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/ball_tables.h"
#include "match/event_bus.h"
#include "match/match_setup.h"
#include "matchrun/match_run.h"
#include "match/match_state.h"
#include "match/match_people.h"
#include "match/match_stats.h"
#include "match/officials/official_body.h"
#include "match/pitch.h"
#include "matchrun/match_step.h"
#include "match/state_hash.h"
#include "platform/mem/mem.h"
#include "players/ball/next_contact.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "teamai/human/tests/human_fixture.h"
#include "teamai/team_services.h"
#include "teamai/tests/team_fixture.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace human_test {
namespace {

// What one match of the test leaves: its step hashes, the recorded stream, and what the person
// and his side did.
struct Played {
    std::vector<uint64_t> hashes;
    std::vector<uint8_t> stream;
    int32_t kickOffStep = -1;
    int32_t kickOffByPerson = 0;
    int32_t kickOffBySide = 0; // the person's side took the first kick-off
    int32_t sidePasses = 0;    // the person's side's pass attempts
    int32_t passesInPlay = 0;  // passes the person played in open play
    int32_t shotsByPerson = 0;
    int32_t goalsBySide = 0;
    int32_t goalByPersonStep = -1; // the step of the first goal the person scored
    int32_t ownerAdrift = 0;       // steps in play with the ball far from the player who owns it
    int32_t* facts() { return &kickOffStep; }
};
constexpr int kFacts = 9;

// The live match goes on until the person has scored (and a little beyond), or this many steps.
constexpr int kMaxSteps = 20000;
constexpr int kStepsAfterGoal = 100;
// A match played twice to compare its steps: its start, with the person on the ball, stopped in
// open play (a match stopped after a goal would hide what an attack in progress leaves behind).
constexpr int kRepeatSteps = 1500;

class ScriptedPlayTest : public ::testing::Test {
  protected:
    void TearDown() override { Stop(); }
    // The match started as the match start does it, with the default data.
    void Start() {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        team_test::openDatabase();
        team_test::loadDefaultFormations();
        AI::FORMATION_buildLists();
        SettingsDatabase& db = SettingsDatabase::Instance();
        for (const char* name : {"ball.ini", "cpu_decisions.ini", "difficulty.ini", "game.ini",
                                 "goalkeeper.ini", "kick.ini", "passing.ini", "player_states.ini",
                                 "players.ini", "positioning.ini", "referee.ini"}) {
            std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/" + name);
            std::stringstream text;
            text << in.rdbuf();
            ASSERT_FALSE(text.str().empty()) << name;
            db.LoadText(text.str().c_str(), text.str().size(), "");
        }
        db.SetInt("OPTIONS/HALF_LENGTH", 10);
        // What the person's inputs do is measured at a neutral ground: the home side's edge
        // would weigh the short match against whichever side he plays.
        db.SetInt("HOME_ADVANTAGE", 0);
        MatchEventBus::Clear();
        AI::MATCH_registerListeners();
        BE_resetMatchControl();
        AI::AICMD_freeFrameBuffer();
        AI::AICMD_allocFrameBuffer();
        AI::CONTROL_resetAll();
        AI::REGION_resetCounts();
        AI::FIGURES_installHooks();
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue_, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue_.bank, &bytes, nullptr, &error)) << error;
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        TEAMSHEET_resetForTests();
        team_test::fillSheetTeam(0, 2);
        team_test::fillSheetTeam(1, 5);
        AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, block, bytes.size());
        ASSERT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        Animation::SetMotionLibrary(&motions_);
        started_ = true;
    }
    void Stop() {
        if (!started_) return;
        started_ = false;
        AI::AICMD_stopRecording();
        Animation::SetMotionLibrary(nullptr);
        AI::MATCH_shutdown();
        // The ball record and the planned next contact still name the players of this match:
        // later fixtures that never start a ball or a squad would read them as their own.
        std::memset(&AI::BALL_get(), 0, sizeof(AI::BallState));
        AI::NEXTCONTACT_reset();
        // The officials' animated bodies go with this fixture's animation data.
        AI::OFFICIALS_setBodyHooks(nullptr);
        MatchEventBus::Clear();
        AI::AICMD_freeFrameBuffer();
        AI::BALL_resetTables();
        AI::FIELD_reset();
        TEAMSHEET_resetForTests();
        team_test::unloadDefaultFormations();
        GAMEDB_shutdown();
        SettingsDatabase::Instance().ResetForTests();
        System::TufaMemory::Shutdown();
        MEM_reset();
    }

    // The person, reading the match as he would see it: at a stoppage he taps the pass button
    // (his kick-off); in play he runs at the ball, challenges an opponent on it and calls for it
    // (the pass button again) while a teammate has it. On the ball he passes on once when he has
    // not passed in play yet; otherwise he runs at the goal and, from close in, holds the shot
    // button a moment with the stick at the corner away from the keeper, and lets go.
    Pad Script(int step, bool passedInPlay) {
        Pad p;
        const AI::MatchPlayer* me = AI::CONTROL_get(0)->player;
        if (!me) return p;
        const AI::MatchState& ms = AI::MATCH_state();
        const AI::BallState& ball = AI::BALL_get();
        const AI::PitchGeometry& pitch = AI::FIELD_get();
        const float goalZ = AI::END_forwardSign(ms.sideDirection[0]) * pitch.halfLength;
        // The stick at a point of the pitch: the state's stick is x along the pitch's length and
        // y across it (the camera's heading is 0).
        auto toward = [&](float x, float z) {
            const float dx = x - me->body.position.x, dz = z - me->body.position.z;
            const float m = std::max(std::fabs(dx), std::fabs(dz));
            if (m >= 1.0f) p.stick(int(127.0f * dz / m), int(127.0f * dx / m));
        };
        if (ms.phase != AI::PHASE_IN_PLAY) {
            shotHeld_ = 0;
            if (step % 40 < 2) p.press(8);
            return p;
        }
        if (ball.owner != me) {
            shotHeld_ = 0;
            onBall_ = shotAgain_ = 0;
            toward(ball.position.x, ball.position.z);
            const float near = std::hypot(ball.position.x - me->body.position.x,
                                          ball.position.z - me->body.position.z);
            if (ball.owner && ball.owner->side == 0 && step % 15 < 2) p.press(8);
            if (ball.owner && ball.owner->side != 0 && near < 150.0f && step % 20 < 2) p.press(9);
            return p;
        }
        ++onBall_;
        if (!passedInPlay) {
            toward(me->body.position.x, goalZ);
            if (onBall_ == 12 || onBall_ == 13) p.press(8);
            return p;
        }
        const float toGoal = std::hypot(me->body.position.x, goalZ - me->body.position.z);
        if (shotHeld_ > 0 ||
            (toGoal < 750.0f && std::fabs(me->body.position.x) < 600.0f && onBall_ > shotAgain_)) {
            const AI::MatchPlayer* keeper = AI::MATCH_team(1).goalkeeper;
            const float keeperX = keeper ? keeper->body.position.x : 0.0f;
            toward(keeperX > 0.0f ? -0.85f * pitch.goalHalfWidth : 0.85f * pitch.goalHalfWidth,
                   goalZ);
            if (++shotHeld_ <= 14) {
                p.press(7);
            } else {
                shotHeld_ = 0;
                shotAgain_ = onBall_ + 30;
            }
            return p;
        }
        toward(0.0f, goalZ);
        return p;
    }

    int shotHeld_ = 0;  // steps the shot button has been held
    int onBall_ = 0;    // steps the person has had the ball
    int shotAgain_ = 0; // the person shoots again no sooner than this many steps on the ball

    // One match: "live" plays the script with the seed given and records the command stream,
    // otherwise the recorded stream is played back, step for step. A live match goes on until
    // the person has scored (and a little beyond), or for at most `maxSteps` steps.
    void Play(bool live, const Played& recorded, Played* p, uint32_t seed = 77,
              int maxSteps = kMaxSteps) {
        shotHeld_ = onBall_ = shotAgain_ = 0;
        Start();
        ASSERT_TRUE(started_);
        int offset = 0;
        const int size = int(recorded.stream.size());
        if (live) {
            AI::AICMD_startRecording();
            AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
        } else {
            ASSERT_EQ(AI::AICMD_playFrame(recorded.stream.data(), size, &offset), 1); // the seed
        }
        AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
        AI::MATCH_setup();
        AI::MATCH_startPeriod();
        if (live) {
            const int32_t bind[4] = {0, 0, 0, 0};
            AI::AICMD_write(AI::AICMD_BIND, bind, 16);
        }
        const AI::MatchStatsBlock& stats = AI::STATS_get();
        int32_t passSerial = AI::HUMAN_passSerial();
        int shotsSeen = 0, goalsSeen = 0;
        bool lastShotByPerson = false;
        int shooterId = -1; // the person's player who took the last shot of his side
        const int steps = live ? maxSteps : int(recorded.hashes.size());
        for (int step = 0; step < steps; ++step) {
            AI::MatchPlayer* before = AI::CONTROL_get(0)->player;
            const bool inPlay = AI::MATCH_state().phase == AI::PHASE_IN_PLAY;
            if (live) {
                const Pad pad = Script(step, p->passesInPlay > 0);
                std::memcpy(AI::CONTROL_getWriteState(0), pad.ch, sizeof pad.ch);
                AI::AICMD_write(0, AI::CONTROL_get(0)->state, 96);
            } else {
                ASSERT_EQ(AI::AICMD_playFrame(recorded.stream.data(), size, &offset), 1) << step;
            }
            AI::MATCH_step(0x10000, 0x10000);
            // No presentation runs here: each stoppage counts as shown once its whistle has gone.
            presentStoppagesAtOnce();
            p->hashes.push_back(AI::MATCH_stateHash());
            const AI::BallState& ball = AI::BALL_get();
            if (AI::MATCH_state().phase == AI::PHASE_IN_PLAY && ball.owner &&
                AI::GEOM_groundDistance(ball.owner->body.position, ball.position) > 200.0f)
                ++p->ownerAdrift;
            const AI::MatchPlayer* kicker = ball.lastKicker;
            if (p->kickOffStep < 0 && kicker) {
                p->kickOffStep = step;
                p->kickOffByPerson = before && kicker == before ? 1 : 0;
                p->kickOffBySide = kicker->side == 0 ? 1 : 0;
            }
            // A pass of the person's own: the human pass serial moves on only for a controlled
            // kicker, with kind 1 or 2 for a pass (3 and 4 are aimed kicks).
            if (AI::HUMAN_passSerial() != passSerial) {
                passSerial = AI::HUMAN_passSerial();
                if (inPlay && AI::HUMAN_passKind() >= 1 && AI::HUMAN_passKind() <= 2)
                    ++p->passesInPlay;
            }
            // Shots taken (on or off target) and goals, as the statistics list them.
            const int personId = AI::PEOPLE_idOf(before);
            for (; shotsSeen < std::min(stats.shotCount, AI::STATS_SHOT_LIST); ++shotsSeen) {
                const AI::StatsShotEntry& e = stats.shotList[shotsSeen];
                if ((e.sideKind & 0x80) || (e.sideKind & 3) == 2) continue; // the other side; a try
                lastShotByPerson = before && e.playerId == personId;
                p->shotsByPerson += lastShotByPerson;
                shooterId = e.playerId;
            }
            for (; goalsSeen < std::min(stats.goalCount, AI::STATS_GOAL_LIST); ++goalsSeen) {
                const AI::StatsGoalEntry& e = stats.goalList[goalsSeen];
                if (e.flags & (AI::STATSGOAL_SIDE1 | AI::STATSGOAL_OWN_GOAL)) continue;
                ++p->goalsBySide;
                if (p->goalByPersonStep < 0 && lastShotByPerson && e.playerId == shooterId)
                    p->goalByPersonStep = step;
            }
            if (live && p->goalByPersonStep >= 0 && step >= p->goalByPersonStep + kStepsAfterGoal)
                break;
        }
        p->sidePasses = AI::STATS_side(0).passAttempts;
        if (live) {
            AI::AICMD_stopRecording();
            p->stream.assign(AI::AICMD_recordingData(),
                             AI::AICMD_recordingData() + AI::AICMD_recordingSize());
        }
        Stop();
    }

    Tools::AnimCatalogue catalogue_;
    Animation::ProceduralMotionLibrary motions_;
    bool started_ = false;
};

bool writePlayed(const std::string& path, Played p) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const int32_t sizes[2] = {int32_t(p.hashes.size()), int32_t(p.stream.size())};
    bool ok = f && std::fwrite(sizes, sizeof sizes, 1, f) == 1 &&
              std::fwrite(p.facts(), 4, kFacts, f) == kFacts;
    if (ok && !p.hashes.empty())
        ok = std::fwrite(p.hashes.data(), 8, p.hashes.size(), f) == p.hashes.size();
    if (ok && !p.stream.empty())
        ok = std::fwrite(p.stream.data(), 1, p.stream.size(), f) == p.stream.size();
    if (f) std::fclose(f);
    return ok;
}

bool readPlayed(const std::string& path, Played* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    int32_t sizes[2] = {};
    bool ok = f && std::fread(sizes, sizeof sizes, 1, f) == 1 && sizes[0] >= 0 && sizes[1] >= 0 &&
              std::fread(out->facts(), 4, kFacts, f) == kFacts;
    if (ok) {
        out->hashes.resize(size_t(sizes[0]));
        out->stream.resize(size_t(sizes[1]));
        ok = std::fread(out->hashes.data(), 8, out->hashes.size(), f) == out->hashes.size() &&
             std::fread(out->stream.data(), 1, out->stream.size(), f) == out->stream.size();
    }
    if (f) std::fclose(f);
    return ok;
}

// Each match runs in a process of its own (this test program, running only the match test
// below), so that nothing one match leaves in the program's singletons reaches the other.
bool playInProcess(const char* mode, const std::string& streamFile, Played* out) {
    char path[] = "/tmp/scripted_play_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
    const std::string command = std::string("SCRIPTED_PLAY_MODE=") + mode +
                                " SCRIPTED_PLAY_OUT=" + path +
                                " SCRIPTED_PLAY_STREAM=" + streamFile + " '" + self +
                                "' --gtest_filter=ScriptedPlayTest.OneMatch "
                                ">/dev/null 2>&1";
    const int status = std::system(command.c_str());
    const bool ok = status == 0 && readPlayed(path, out);
    std::remove(path);
    return ok;
}

// One match of the test below, run in its own process: "live" plays the script and records the
// command stream, "replay" plays a recorded stream back, step for step. Skipped when not run
// that way.
TEST_F(ScriptedPlayTest, OneMatch) {
    const char* mode = std::getenv("SCRIPTED_PLAY_MODE");
    const char* out = std::getenv("SCRIPTED_PLAY_OUT");
    if (!mode || !out) GTEST_SKIP() << "one match of the scripted play test, run by it";
    const bool live = std::strcmp(mode, "live") == 0;
    Played recorded;
    if (!live) {
        ASSERT_TRUE(readPlayed(std::getenv("SCRIPTED_PLAY_STREAM"), &recorded));
    }
    Played p;
    Play(live, recorded, &p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(writePlayed(out, p));
}

// The person's play over a block of consecutive seeds, one live match each in this process:
// how a match goes is emergent, so whether he scores is asked of the block, not of one seed.
TEST_F(ScriptedPlayTest, AScriptedPersonPassesShootsAndScoresOverManySeeds) {
    // Seeds 1-6; on twelve other seeds (201-212) he scored every time, within 11,000 steps.
    constexpr int kSeeds = 6;
    constexpr int kStepsPerSeed = 12000;
    int scored = 0;
    for (int i = 0; i < kSeeds; ++i) {
        const uint32_t seed = 1 + uint32_t(i);
        Played p;
        Play(true, Played{}, &p, seed, kStepsPerSeed);
        ASSERT_FALSE(HasFatalFailure());
        std::printf("seed %u: kick-off at %d by the person %d (his side %d), passes %d (in play "
                    "%d), shots %d, goals %d, his first goal at step %d of %zu\n",
                    seed, p.kickOffStep, p.kickOffByPerson, p.kickOffBySide, p.sidePasses,
                    p.passesInPlay, p.shotsByPerson, p.goalsBySide, p.goalByPersonStep,
                    p.hashes.size());
        // When his side has the kick-off it goes at his button, long before a taker kicks off by
        // himself (1500 ticks).
        ASSERT_GE(p.kickOffStep, 0) << "seed " << seed;
        if (p.kickOffBySide) {
            EXPECT_LT(p.kickOffStep, 500) << "seed " << seed;
            EXPECT_EQ(p.kickOffByPerson, 1) << "seed " << seed;
        }
        // He passes in open play and shoots in every match.
        EXPECT_GT(p.sidePasses, 0) << "seed " << seed;
        EXPECT_GT(p.passesInPlay, 0) << "seed " << seed;
        EXPECT_GT(p.shotsByPerson, 0) << "seed " << seed;
        // Whoever owns the ball in play has it with him: the kick-off partner takes the kick-off
        // ball under control instead of owning it while it rolls on.
        EXPECT_EQ(p.ownerAdrift, 0) << "seed " << seed;
        scored += p.goalByPersonStep >= 0;
    }
    // He scores in most of them.
    EXPECT_GE(scored, 4) << "he scored in " << scored << " of " << kSeeds << " matches";
}

// The recorded command stream played back into a freshly started match, in a process of its
// own, gives the same match step by step.
TEST_F(ScriptedPlayTest, TheReplayGivesTheSameMatch) {
    Played live;
    ASSERT_TRUE(playInProcess("live", "", &live));
    ASSERT_FALSE(live.hashes.empty());
    ASSERT_FALSE(live.stream.empty());
    char path[] = "/tmp/scripted_stream_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(writePlayed(path, live));
    Played replay;
    const bool played = playInProcess("replay", path, &replay);
    std::remove(path);
    ASSERT_TRUE(played);
    ASSERT_EQ(replay.hashes.size(), live.hashes.size());
    for (size_t i = 0; i < live.hashes.size(); ++i)
        ASSERT_EQ(replay.hashes[i], live.hashes[i]) << "step " << i;
    for (int i = 0; i < kFacts; ++i)
        EXPECT_EQ(replay.facts()[i], live.facts()[i]) << "fact " << i;
}

// A second match in the same process, with the same seed and the same command stream, is the
// same match: nothing of the first survives its shutdown.
TEST_F(ScriptedPlayTest, ASecondMatchInTheSameProcessRepeatsTheFirst) {
    Played first;
    Play(true, Played{}, &first, 77, kRepeatSteps);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(first.passesInPlay, 0) << "the person played the ball";
    Played second;
    Play(false, first, &second);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(second.hashes.size(), first.hashes.size());
    for (size_t i = 0; i < first.hashes.size(); ++i)
        ASSERT_EQ(second.hashes[i], first.hashes[i]) << "step " << i;
}

} // namespace
} // namespace human_test
