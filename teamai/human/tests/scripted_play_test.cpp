// A person's scripted controller in a match of the default data (formations, game database,
// tuning, the animation catalogue's bank): each step the script reads the match as a person
// would see it and sets the stick and buttons, the state travels through the command stream,
// and the recorded stream played back into a freshly started match gives the same match.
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
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/sim_step.h"
#include "match/state_hash.h"
#include "platform/mem/mem.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "teamai/human/tests/human_fixture.h"
#include "teamai/team_services.h"
#include "teamai/tests/team_fixture.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace human_test {
namespace {

class ScriptedPlayTest : public ::testing::Test {
  protected:
    void TearDown() override { Stop(); }
    // The match started as the match start does it, with the default data.
    void Start() {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        team_test::openDatabase();
        if (team_test::archive().empty()) team_test::loadDefaultFormations();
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
        db.SetInt("OPTIONS/HALF_LENGTH", 4);
        MatchEventBus::Clear();
        MatchEventBus::RegisterMatchListeners();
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
        MatchEventBus::Clear();
        AI::AICMD_freeFrameBuffer();
        AI::BALL_resetTables();
        AI::FIELD_reset();
        TEAMSHEET_resetForTests();
        GAMEDB_shutdown();
        SettingsDatabase::Instance().ResetForTests();
        System::TufaMemory::Shutdown();
        MEM_reset();
    }

    // The person: at a stoppage he taps the pass button (his kick-off); in play he runs at the
    // ball, calls for it (the pass button again) while a teammate has it, and with the ball runs
    // at the goal and shoots from close in.
    Pad Script(int step) {
        Pad p;
        const AI::MatchPlayer* me = AI::CONTROL_get(0)->player;
        if (!me) return p;
        const AI::MatchState& ms = AI::MATCH_state();
        const AI::BallState& ball = AI::BALL_get();
        const float goalZ = (ms.sideDirection[0] ? 1.0f : -1.0f) * AI::FIELD_get().halfLength;
        // The stick at a point of the pitch: the state's stick is x along the pitch's length and
        // y across it (the camera's heading is 0).
        auto toward = [&](float x, float z) {
            const float dx = x - me->body.position.x, dz = z - me->body.position.z;
            const float m = std::max(std::fabs(dx), std::fabs(dz));
            if (m >= 1.0f) p.stick(int(127.0f * dz / m), int(127.0f * dx / m));
        };
        if (ms.phase != AI::PHASE_IN_PLAY) {
            if (step % 40 < 2) p.press(8);
        } else if (ball.owner == me) {
            toward(0.0f, goalZ);
            if (std::hypot(me->body.position.x, goalZ - me->body.position.z) < 1100.0f &&
                step % 60 < 10)
                p.press(7);
        } else {
            toward(ball.position.x, ball.position.z);
            if (ball.owner && ball.owner->side == 0 && step % 15 < 2) p.press(8);
        }
        return p;
    }

    Tools::AnimCatalogue catalogue_;
    Animation::ProceduralMotionLibrary motions_;
    bool started_ = false;
};

// What one match of the test leaves: its step hashes, the recorded stream, and what the person
// did.
struct Played {
    std::vector<uint64_t> hashes;
    std::vector<uint8_t> stream;
    int kickOffStep = -1;
    int kickOffByPerson = 0;
    int passes = 0;
};

bool writePlayed(const std::string& path, const Played& p) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const int32_t head[5] = {int32_t(p.hashes.size()), int32_t(p.stream.size()), p.kickOffStep,
                             p.kickOffByPerson, p.passes};
    bool ok = f && std::fwrite(head, sizeof head, 1, f) == 1;
    if (ok && !p.hashes.empty())
        ok = std::fwrite(p.hashes.data(), 8, p.hashes.size(), f) == p.hashes.size();
    if (ok && !p.stream.empty())
        ok = std::fwrite(p.stream.data(), 1, p.stream.size(), f) == p.stream.size();
    if (f) std::fclose(f);
    return ok;
}

bool readPlayed(const std::string& path, Played* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    int32_t head[5] = {};
    bool ok = f && std::fread(head, sizeof head, 1, f) == 1 && head[0] >= 0 && head[1] >= 0;
    if (ok) {
        out->hashes.resize(size_t(head[0]));
        out->stream.resize(size_t(head[1]));
        out->kickOffStep = head[2];
        out->kickOffByPerson = head[3];
        out->passes = head[4];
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

constexpr int kSteps = 3000;

// One match of the test below, run in its own process: "live" plays the script and records the
// command stream, "replay" plays a recorded stream back. Skipped when not run that way.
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
    Start();
    ASSERT_TRUE(started_);
    int offset = 0;
    const int size = int(recorded.stream.size());
    if (live) {
        AI::AICMD_startRecording();
        const uint32_t seed = 77;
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
    for (int step = 0; step < kSteps; ++step) {
        const AI::MatchPlayer* before = AI::CONTROL_get(0)->player;
        if (live) {
            const Pad pad = Script(step);
            std::memcpy(AI::CONTROL_getWriteState(0), pad.ch, sizeof pad.ch);
            AI::AICMD_write(0, AI::CONTROL_get(0)->state, 96);
        } else {
            ASSERT_EQ(AI::AICMD_playFrame(recorded.stream.data(), size, &offset), 1) << step;
        }
        AI::MATCH_step(0x10000, 0x10000);
        p.hashes.push_back(AI::MATCH_stateHash());
        if (p.kickOffStep < 0 && AI::BALL_get().lastKicker) {
            p.kickOffStep = step;
            p.kickOffByPerson = before && AI::BALL_get().lastKicker == before ? 1 : 0;
        }
    }
    p.passes = AI::STATS_side(0).passAttempts;
    if (live) {
        AI::AICMD_stopRecording();
        p.stream.assign(AI::AICMD_recordingData(),
                        AI::AICMD_recordingData() + AI::AICMD_recordingSize());
    }
    Stop();
    ASSERT_TRUE(writePlayed(out, p));
}

TEST_F(ScriptedPlayTest, AScriptedPersonKicksOffAndPassesAndTheReplayGivesTheSameMatch) {
    Played live;
    ASSERT_TRUE(playInProcess("live", "", &live));
    ASSERT_EQ(live.hashes.size(), size_t(kSteps));
    // The kick-off went at the person's button, long before a taker kicks off by himself (1500
    // ticks), and his side passed on from there.
    ASSERT_GE(live.kickOffStep, 0);
    EXPECT_LT(live.kickOffStep, 500);
    EXPECT_EQ(live.kickOffByPerson, 1);
    EXPECT_GT(live.passes, 0);
    ASSERT_FALSE(live.stream.empty());

    // The replay: a freshly started match fed the recorded frames, one per step.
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
    EXPECT_EQ(replay.passes, live.passes);
}

} // namespace
} // namespace human_test
