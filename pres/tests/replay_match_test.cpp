// A headless match recorded by the replay manager: an instant replay of a goal shows the ball
// and every player where the live match had them, frame by frame, and the whole recording plays
// back and forth exactly.
#include "anim/pose/pose.h"
#include "matchrun/match_run.h"
#include "match/match_people.h"
#include "match/rules/referee.h"
#include "players/player_bodies.h"
#include "match/officials/tests/officials_match_fixture.h"
#include "match/tests/people_fixture.h"
#include "pres/replay.h"
#include "pres/replay_manager.h"
#include "pres/replay_pack.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>
#include <vector>

namespace officials_test {
namespace {

struct LiveStep {
    int tick;
    Vector3 ball;
    int count[2];
    Vector3 players[2][11];
    std::vector<uint8_t> packed;
};

void replayMatchKick(AI::MatchPlayer* kicker, const Vector3& from, const Vector3& to, float speed) {
    AI::BallState& ball = AI::BALL_get();
    AI::BALL_placeAt(from, false);
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    ball.lastKicker = ball.previousOwner = ball.lastToucher = kicker;
    ball.owner = nullptr;
    AI::BALL_kick(&ball.path, {dx / len * speed, 0.0f, dz / len * speed}, 0.0f, 0.0f, -1,
                  AI::BALL_NO_FACING);
}

TEST_F(OfficialsMatch, AnInstantReplayOfAGoalShowsTheMatchAsItWasPlayed) {
    people_test::buildSquads();
    // The ball flies with the game's own tuning.
    std::ifstream tuningFile(PITCHSIDE_SOURCE_DIR "/data/ini/ball.ini");
    const std::string tuning((std::istreambuf_iterator<char>(tuningFile)),
                             std::istreambuf_iterator<char>());
    SettingsDatabase::Instance().LoadText(tuning.c_str(), tuning.size(), "");
    AI::BALL_init();
    uint32_t seed = 5;
    AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    AI::MATCH_setup();
    AI::LINESMEN_subscribeEvents();
    AI::REF_registerListeners();
    AI::MATCH_startPeriod();
    AI::LINESMEN_placeForRestart();
    REPLAY_create(0x5F000, 0);
    ASSERT_TRUE(REPLAY_exists());
    AI::MatchState& ms = AI::MATCH_state();
    const AI::PitchGeometry& f = AI::FIELD_get();
    std::vector<LiveStep> live;
    int goalStep = -1;
    for (int i = 0; i < 400 && (goalStep < 0 || i < goalStep + 40); ++i) {
        if (i == 150) {
            // A shot into an empty net: the keeper is taken out of the way first.
            const float end = AI::END_forwardSign(ms.sideDirection[0]);
            if (AI::MatchPlayer* keeper = AI::MATCH_team(1).goalkeeper) {
                keeper->body.position = {1500.0f, 0.0f, 0.0f};
                if (Animation::PlayerController* c = AI::PLAYER_animController(keeper))
                    c->SetPosition(keeper->body.position);
            }
            replayMatchKick(AI::PEOPLE_playerAt(0, 9), {40.0f, 0.0f, end * (f.halfLength - 200.0f)},
                            {40.0f, 0.0f, end * (f.halfLength + 300.0f)}, 30.0f);
        }
        AI::MATCH_step(0x10000, 0x10000);
        REPLAY_stepFrame();
        // The goal: the ball over the goal line between the posts (the fixture has no stadium
        // collision data, so the referee's award of it is not what this test looks at).
        const Vector3& b = AI::BALL_get().position;
        if (goalStep < 0 && i > 150 && std::fabs(b.z) > f.halfLength &&
            std::fabs(b.x) < f.goalHalfWidth && b.y < f.crossbarHeight)
            goalStep = i;
        LiveStep s;
        s.tick = ms.tick;
        s.ball = AI::BALL_get().position;
        for (int side = 0; side < 2; ++side) {
            s.count[side] = AI::PEOPLE_playersOnPitch(side);
            for (int k = 0; k < s.count[side] && k < 11; ++k)
                s.players[side][k] = AI::PEOPLE_playerAt(side, k)->body.position;
        }
        s.packed.resize(PRES::kPackedBytes);
        PRES::REPLAYPACK_pack(*PRES::REPLAY_manager()->liveB, s.packed.data());
        live.push_back(std::move(s));
    }
    ASSERT_GE(goalStep, 0) << "the shot went in";
    ASSERT_EQ(REPLAY_getRecordedFrames(), int(live.size())) << "nothing evicted: the whole match";
    ASSERT_GT(live.back().count[0], 0);

    // The instant replay: from five seconds before the goal to just after it, frame by frame.
    REPLAY_startPlayback(-1);
    float worstBall = 0.0f, worstPlayer = 0.0f;
    int players = 0;
    for (int i = goalStep - 250 > 0 ? goalStep - 250 : 0; i < goalStep + 20; ++i) {
        const LiveStep& s = live[size_t(i)];
        REPLAY_seek(float(s.tick));
        const PRES::ReplayView* v = REPLAY_getView();
        ASSERT_NE(v, nullptr);
        worstBall = std::max({worstBall, std::fabs(v->ball[0] - s.ball.x),
                              std::fabs(v->ball[1] - s.ball.y), std::fabs(v->ball[2] - s.ball.z)});
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < s.count[side]; ++k, ++players)
                worstPlayer =
                    std::max({worstPlayer, std::fabs(v->players[side][k][0] - s.players[side][k].x),
                              std::fabs(v->players[side][k][2] - s.players[side][k].z)});
    }
    EXPECT_GT(players, 100 * 20) << "every player of the stretch before the goal";
    // Every character's animation state fits its block: each one can be posed from the frames.
    Animation::Pose pose;
    float head[3];
    for (int slot = 0; slot < PRES::kReplaySlots - 1; ++slot)
        EXPECT_TRUE(REPLAY_poseCharacter(slot, &pose, head)) << slot;
    // Places are kept to a quarter unit.
    EXPECT_LE(worstBall, 0.25f);
    EXPECT_LE(worstPlayer, 0.25f);

    // The whole recording, back to its first frame and forward to its last, record by record.
    REPLAY_seek(float(live.back().tick));
    uint8_t packed[PRES::kPackedBytes];
    for (size_t i = live.size() - 1; i-- > 0;) {
        EXPECT_FALSE(REPLAY_stepFrames(-1.0f));
        PRES::REPLAYPACK_pack(*PRES::REPLAY_manager()->liveA, packed);
        ASSERT_EQ(std::memcmp(packed, live[i].packed.data(), sizeof packed), 0) << "back to " << i;
    }
    EXPECT_TRUE(REPLAY_stepFrames(-1.0f));
    for (size_t i = 1; i < live.size(); ++i) {
        REPLAY_stepFrames(1.0f);
        PRES::REPLAYPACK_pack(*PRES::REPLAY_manager()->liveB, packed);
        ASSERT_EQ(std::memcmp(packed, live[i].packed.data(), sizeof packed), 0)
            << "forward to " << i;
    }
    REPLAY_stopPlayback(-1);
    REPLAY_destroy();
    TEAMSHEET_resetForTests();
}

} // namespace
} // namespace officials_test
