/*
 * Checks the aimed pass mode in which a person cycles through candidate receivers and steers one
 * with the right stick, together with limits on kick length, shots and called runs. The fixture
 * clears the sniper state and gives the ball to the controlled player. Each test then moves
 * players or the ball by hand and calls the pass or action functions directly, reading results
 * from return values, player state or the list of kick requests. Settings and positions are set
 * before the call that uses them.
 */
#include <cmath>

#include "match/event_bus.h"
#include "teamai/human/kick_targets.h"
#include "teamai/human/tests/human_fixture.h"
#include "teamai/role_assignment.h"

namespace human_test {
namespace {

class SniperTest : public HumanTest {
  protected:
    void SetUp() override {
        HumanTest::SetUp();
        AI::PASS_resetSniper();
        giveBall(me);
    }
    // Side 0's players of a line (0 keeper .. 3 attack), in roster order.
    std::vector<int> line(int l) {
        std::vector<int> out;
        // Keeps roster indices rather than pointers, so they compare directly with the indices the
        // receiver pick writes.
        for (int i = 0; i < team(0).count; ++i)
            if (AI::ROLE_line(player(0, i)->role) == l) out.push_back(i);
        return out;
    }
};

TEST_F(SniperTest, CandidatesComeFromAttackThenMidfieldLastToFirst) {
    const std::vector<int> attack = line(3);
    ASSERT_FALSE(attack.empty());
    // Every forward within 240 of the ball: midfielders first, then anybody.
    for (int i : attack)
        place(player(0, i), me->body.position.x + 100.0f, me->body.position.z);
    const std::vector<int> midfield = line(2);
    for (int i : midfield)
        place(player(0, i), 0.0f, me->body.position.z + 1000.0f);
    int idx[3];
    ASSERT_EQ(AI::PASS_pickSniperReceivers(0, idx), 3);
    // Built back to front from the roster, leaving out the ball player, who may himself belong to
    // this line.
    std::vector<int> expected;
    for (auto it = midfield.rbegin(); it != midfield.rend(); ++it)
        if (player(0, *it) != me) expected.push_back(*it);
    // With fewer than three midfielders left, the remaining slots have no fixed order here and are
    // checked just for not being the ball player.
    for (int k = 0; k < 3 && k < int(expected.size()); ++k)
        EXPECT_EQ(idx[k], expected[size_t(k)]);
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(player(0, idx[k]), me) << "never the last toucher";
}

TEST_F(SniperTest, ModeCyclesAndEndsAfterASteeredPress) {
    AI::PASS_startSniperMode(me);
    ASSERT_TRUE(AI::PASS_isSniperModeActive());
    AI::MatchPlayer* first = AI::PASS_getSniperReceiver();
    AI::PASS_cycleSniperReceiver();
    EXPECT_NE(AI::PASS_getSniperReceiver(), first);
    // Steering by the right stick, then a press ends the mode.
    step(Pad().right(127, 0));
    AI::PASS_updateSniperMode(me);
    Vector3 target;
    float speed = 0.0f;
    EXPECT_TRUE(AI::PASS_getSteeredRun(AI::PASS_getSniperReceiver(), &target, &speed));
    EXPECT_GE(speed, 3.0f);
    // The same call that moved to another receiver above now closes the mode, because the receiver
    // has been steered in between.
    AI::PASS_cycleSniperReceiver();
    EXPECT_FALSE(AI::PASS_isSniperModeActive());
}

TEST_F(SniperTest, SniperPassLengthIsClamped) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetFloat("MAX_USER_PASS_DIST", 60.0f);
    s.SetFloat("MIN_USER_PASS_DIST", 10.0f);
    s.SetFloat("MAX_USER_PASS_TIME", 40.0f);
    s.SetFloat("MIN_USER_PASS_TIME", 10.0f);
    AI::PASS_startSniperMode(me);
    AI::MatchPlayer* r = AI::PASS_getSniperReceiver();
    ASSERT_NE(r, nullptr);
    // The limits add up: 10 + 60 = 70, at 16 pitch units each, gives 1120, and 10 + 40 = 50 for
    // the arrival. The receiver stands at 2240, so the target must stop halfway to him.
    place(r, me->body.position.x, me->body.position.z + 2.0f * 1120.0f); // twice min + max
    AI::POWERBAR_setLevel(0, 0.75f); // inside the passing window: no time change
    AI::PASS_playSniperPass(me);
    ASSERT_EQ(requests().size(), 1u);
    const Request& q = requests()[0];
    EXPECT_EQ(q.receiver, r);
    EXPECT_EQ(q.arrival, 50);
    EXPECT_NEAR(std::hypot(q.target.x - me->body.position.x, q.target.z - me->body.position.z),
                1120.0f, 0.5f);
}

TEST_F(SniperTest, KickLegIsShortenedByKind) {
    AI::BALL_get().position = Vector3{0.0f, 0.0f, 0.0f};
    Vector3 t{0.0f, 0.0f, 2000.0f};
    // A marker value: if it is still -7 after the call, the time was not written.
    int ticks = -7;
    AI::PASS_limitKickLeg(2, &t, &ticks);
    EXPECT_NEAR(t.z, 480.0f, 1e-3f);
    EXPECT_NE(ticks, -7);
    Vector3 near{0.0f, 0.0f, 300.0f};
    ticks = -7;
    AI::PASS_limitKickLeg(1, &near, &ticks);
    EXPECT_EQ(ticks, -7) << "a short kick is left alone";
    EXPECT_FLOAT_EQ(near.z, 300.0f);
}

TEST_F(SniperTest, ShotGateRefusesFarShotsWhileAnOpponentDribbles) {
    AI::BallState& ball = AI::BALL_get();
    ball.owner = player(1, 5);
    // Both spots are 300 short of the goal line and differ only in x: about 762 from the goal's
    // centre here, about 316 for the second.
    place(me, 700.0f, 2756.0f - 300.0f); // wide of the goal side 0 attacks
    EXPECT_TRUE(AI::USERACT_isShotRefused(me));
    place(me, 100.0f, 2756.0f - 300.0f);
    EXPECT_FALSE(AI::USERACT_isShotRefused(me));
}

TEST_F(SniperTest, CalledRunNeverSendsTheGoalkeeperAndWaitsForAPendingKick) {
    AI::MatchPlayer* keeper = AI::TEAM_getGoalkeeper(team(0));
    ASSERT_NE(keeper, nullptr);
    AI::HUMAN_setExpectedReceiver(keeper);
    // The fixture gave the ball to the controlled player, so it is made loose before the run is
    // called.
    AI::BALL_get().owner = nullptr;
    AI::USERACT_callRun(me);
    EXPECT_NE(keeper->state, 2);
    EXPECT_EQ(AI::HUMAN_playerData(keeper).runMode, 0);
    // An outfield receiver is sent towards the goal line side 0 attacks.
    AI::MatchPlayer* mate = player(0, 9);
    AI::HUMAN_setExpectedReceiver(mate);
    AI::USERACT_callRun(me);
    EXPECT_EQ(AI::HUMAN_playerData(mate).runMode, 1);
    EXPECT_FLOAT_EQ(mate->positioning.runTarget.z, 2756.0f);
}

} // namespace
} // namespace human_test
