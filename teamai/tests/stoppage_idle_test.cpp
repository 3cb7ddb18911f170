#include "match/match_player.h"
#include "players/player_services.h"
#include "players/stoppage_idle.h"
#include "team_fixture.h"

namespace {

using team_test::TeamTest;

class StoppageIdle : public TeamTest {
  protected:
    AI::MatchPlayer* runner() {
        AI::MatchPlayer* p = player(0, 5);
        p->body.position = Vector3{100.0f, 0.0f, 200.0f};
        p->body.locomotionHeading = 0.0f; // along +z
        p->body.facing = 0.0f;
        p->body.maxSpeed = 9.0f;
        return p;
    }
};

TEST_F(StoppageIdle, ARunningPlayerCoastsToWhereHisRunTakesHimThenRests) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = 12; // a stoppage without a builder of its own: the fallback stroll
    AI::MatchPlayer* p = runner();
    p->body.speed = 7.0f;
    AI::PLAYER_setState(p, 26, false, 0, 0);
    p->body.speed = 7.0f;
    float dist = 0.0f, end = 0.0f;
    AI::PLAYER_predictRun(p, 120.0f, 0.0f, &dist, &end);
    AI::STATE_stoppageIdle(p);
    const AI::IdleQueue* q = AI::IDLEQ_of(p);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->scenario, 2);
    ASSERT_GE(q->count, 2);
    // The script always ends at rest, with no limit.
    EXPECT_EQ(q->items[q->count - 1].kind, AI::IDLE_REST);
    EXPECT_EQ(q->items[q->count - 1].timeLimit, 0);
    EXPECT_EQ(q->items[0].kind, AI::IDLE_STROLL);
    EXPECT_GT(dist, 16.0f);

    // He walks his script and then rests for good, keeping his stop target.
    for (int t = 0; t < 400; ++t) {
        ++ms.tick;
        p->body.position = p->body.moveTarget;
        p->body.speed = 0.0f;
        AI::STATE_stoppageIdle(p);
    }
    EXPECT_EQ(p->state, 26);
    EXPECT_EQ(p->subState, 1);
    EXPECT_EQ(q->current, q->count - 1);
    EXPECT_TRUE(p->body.moveTargetActive);
    EXPECT_FLOAT_EQ(p->body.desiredSpeed, 0.0f);

    // Play resuming ends the state.
    ms.phase = AI::PHASE_FREE_KICK;
    AI::STATE_stoppageIdle(p);
    EXPECT_EQ(p->state, 3);
}

TEST_F(StoppageIdle, ItemsEndByTheirLimitsAndAClipWithNoMatchEndsAtOnce) {
    AI::MatchPlayer* p = runner();
    AI::IdleQueue q{};
    AI::IDLEQ_addWait(&q, 3);
    AI::IDLEQ_addWait(&q, 0); // a wait of no steps adds nothing
    AI::IDLEQ_addClip(&q, nullptr, 0x20100u, 0);
    for (int i = 0; i < 10; ++i)
        AI::IDLEQ_addWait(&q, 1);
    EXPECT_EQ(q.count, AI::IDLEQ_CAPACITY);
    EXPECT_FALSE(AI::IDLEQ_runRest(p, 2, &q.items[0]));
    EXPECT_TRUE(AI::IDLEQ_runRest(p, 3, &q.items[0]));
    EXPECT_EQ(AI::STOPPAGE_chooseClip(0x20100u, p, nullptr), nullptr);
    EXPECT_TRUE(AI::IDLEQ_runClip(p, 0, &q.items[1]));
    // A walk ends within 16 units of its destination.
    AI::IdleQueue walk{};
    AI::IDLEQ_addWalk(Vector3{100.0f, 0.0f, 600.0f}, &walk, 9.0f, false, 0);
    EXPECT_FALSE(AI::IDLEQ_runWalk(p, 0, &walk.items[0]));
    EXPECT_FLOAT_EQ(p->body.moveTarget.z, 600.0f);
    p->body.position = Vector3{100.0f, 0.0f, 590.0f};
    EXPECT_TRUE(AI::IDLEQ_runWalk(p, 1, &walk.items[0]));
}

} // namespace
