// A headless match driven by a scripted controller: the states travel through the command
// stream, the human input step turns them into passes and shots, and the recorded stream played
// back gives the same match step by step.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flow/match_control.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_setup.h"
#include "matchrun/match_run.h"
#include "match/match_state.h"
#include "matchrun/match_step.h"
#include "match/state_hash.h"
#include "match/tests/people_fixture.h"
#include "system/settings_database.h"
#include "teamai/human/tests/human_fixture.h"
#include "teamai/team_services.h"

namespace human_test {
namespace {

class ScriptedMatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetInt("OPTIONS/HALF_LENGTH", 4);
        SettingsDatabase::Instance().SetInt("FLAT_POWERUP", 1);
        MatchEventBus::Clear();
        BE_resetMatchControl();
        AI::AICMD_freeFrameBuffer();
        AI::AICMD_allocFrameBuffer();
        AI::HUMAN_setOutlets(&recordingOutlets());
    }
    void TearDown() override {
        AI::AICMD_stopRecording();
        AI::MATCH_shutdown();
        MatchEventBus::Clear();
        AI::AICMD_freeFrameBuffer();
        AI::HUMAN_setOutlets(nullptr);
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
    }
    static void startMatch() {
        AI::MATCH_shutdown();
        AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
        AI::CONTROL_resetAll();
        people_test::buildSquads();
        requests().clear();
    }
    // The sampler's part: this step's state into the write half, the record sent as command 0.
    static void sample(const Pad& p) {
        std::memcpy(AI::CONTROL_getWriteState(0), p.ch, sizeof p.ch);
        AI::AICMD_write(0, AI::CONTROL_get(0)->state, 96);
    }
    // The rules do not start play by themselves here: the fixture opens play with the
    // controlled player on the ball, at the same step of the live run and the replay.
    static void openPlay() {
        AI::MatchPlayer* me = AI::CONTROL_get(0)->player;
        ASSERT_NE(me, nullptr);
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::BallState& ball = AI::BALL_get();
        ball.owner = ball.lastToucher = me;
        ball.position = me->body.position;
    }
    // The script: run up the pitch, a smart pass, then a charged shot, then a through ball.
    static Pad script(int step) {
        Pad p = Pad().stick(0, 127);
        if (step >= 40 && step < 42) p.press(8);
        if (step >= 90 && step < 100) p.press(7);
        if (step >= 140 && step < 142) p.press(6);
        return p;
    }
};

TEST_F(ScriptedMatchTest, ScriptedControllerPlaysAndTheReplayGivesTheSameMatch) {
    constexpr int kSteps = 200;
    std::vector<uint64_t> live;
    std::vector<Request> liveRequests;
    {
        startMatch();
        AI::AICMD_startRecording();
        const uint32_t seed = 77;
        AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
        AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
        AI::MATCH_setup();
        AI::MATCH_startPeriod();
        const int32_t bind[4] = {0, 0, 0, 0};
        AI::AICMD_write(AI::AICMD_BIND, bind, 16);
        for (int step = 0; step < kSteps; ++step) {
            sample(script(step));
            if (step == 1) openPlay();
            AI::MATCH_step(0x10000, 0x10000);
            live.push_back(AI::MATCH_stateHash());
        }
        AI::AICMD_stopRecording();
        liveRequests = requests();
    }
    const std::vector<uint8_t> stream(AI::AICMD_recordingData(),
                                      AI::AICMD_recordingData() + AI::AICMD_recordingSize());
    ASSERT_FALSE(stream.empty());
    // The stick reached the record through the stream: pushed up, a quarter turn.
    EXPECT_FLOAT_EQ(AI::CONTROL_get(0)->magnitude, 1.0f);
    EXPECT_NEAR(AI::CONTROL_get(0)->direction, 0.25f, 1e-6f);
    // The pass at the press, the shot's wind-up at the press and the shot at the release, the
    // through ball.
    ASSERT_EQ(liveRequests.size(), 4u);
    EXPECT_EQ(liveRequests[0].kind, Request::PASS_EX);
    EXPECT_EQ(liveRequests[0].passKind, 1);
    EXPECT_EQ(liveRequests[1].kind, Request::SHOT);
    EXPECT_EQ(liveRequests[1].passKind, 1); // early
    EXPECT_EQ(liveRequests[2].kind, Request::SHOT);
    EXPECT_EQ(liveRequests[2].passKind, 0);
    EXPECT_NEAR(liveRequests[2].value, 22.0f * 10.0f * 75.0f / 32768.0f, 1e-5f);
    EXPECT_EQ(liveRequests[3].kind, Request::PASS_EX);
    EXPECT_EQ(liveRequests[3].passKind, 2);

    // The replay: the recorded frames fed back, one per step.
    startMatch();
    std::vector<uint64_t> replay;
    int offset = 0;
    ASSERT_EQ(AI::AICMD_playFrame(stream.data(), int(stream.size()), &offset), 1); // the seed
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    AI::MATCH_setup();
    AI::MATCH_startPeriod();
    for (int step = 0; step < kSteps; ++step) {
        ASSERT_EQ(AI::AICMD_playFrame(stream.data(), int(stream.size()), &offset), 1);
        if (step == 1) openPlay();
        AI::MATCH_step(0x10000, 0x10000);
        replay.push_back(AI::MATCH_stateHash());
    }
    ASSERT_EQ(live.size(), replay.size());
    for (size_t i = 0; i < live.size(); ++i)
        ASSERT_EQ(live[i], replay[i]) << "step " << i;
    ASSERT_EQ(requests().size(), liveRequests.size());
    for (size_t i = 0; i < liveRequests.size(); ++i) {
        EXPECT_EQ(requests()[i].kind, liveRequests[i].kind);
        EXPECT_EQ(requests()[i].value, liveRequests[i].value);
        EXPECT_EQ(requests()[i].target.z, liveRequests[i].target.z);
    }
}

} // namespace
} // namespace human_test
