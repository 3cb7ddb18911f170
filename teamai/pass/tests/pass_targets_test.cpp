// Pass selection shared by human control and the CPU: receiver choice, target rating and the
// pass history, the CPU pass-target search and lane scores, clearances and the first touch.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "match/ball.h"
#include "platform/maths.h"
#include "system/game_maths.h"
#include "teamai/cpu/tests/cpu_test_fixture.h"
#include "teamai/pass/clearance.h"
#include "teamai/pass/cpu_pass_search.h"
#include "teamai/pass/first_touch.h"
#include "teamai/pass/pass_targets.h"

namespace {

using AI::MatchPlayer;

class PassTest : public cpu_test::CpuFixture {
  protected:
    void SetUp() override {
        CpuFixture::SetUp();
        // The pass keys of the default data set.
        std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/ini/passing.ini");
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        ASSERT_FALSE(s.empty());
        SettingsDatabase::Instance().LoadText(s.c_str(), s.size(), "");
        passer_ = place(0, 6, 0.0f, 0.0f);
    }
    MatchPlayer* passer_ = nullptr;
};

TEST_F(PassTest, ReceiverChoice) {
    const AI::PassScoreWeights w = AI::PASS_smartWeights();
    // Everyone of side 0 is deep behind the passer: nothing ahead within even the widest cone.
    EXPECT_EQ(AI::PASS_findSmartReceiver(passer_, 0.0f, w), nullptr);
    EXPECT_EQ(AI::PASS_findThroughReceiver(passer_, 0.0f, AI::PASS_throughWeights()), nullptr);
    // Two team-mates mirrored about the aim: the earlier in roster order wins the tie.
    place(0, 8, 200.0f, 600.0f);
    place(0, 5, -200.0f, 600.0f);
    EXPECT_EQ(AI::PASS_findSmartReceiver(passer_, 0.0f, w), player(0, 5));
    // An opponent on the line to one of them blocks it.
    place(1, 7, -100.0f, 300.0f);
    EXPECT_EQ(AI::PASS_findSmartReceiver(passer_, 0.0f, w), player(0, 8));
    // One beyond the receiver (or behind the passer) never blocks.
    place(1, 7, -260.0f, 900.0f);
    place(1, 8, 60.0f, -300.0f);
    AI::PassCriteriaRow rows[11];
    AI::PASS_buildSmartCriteria(passer_, 0.0f, rows);
    EXPECT_FLOAT_EQ(rows[5].block, 1.0f);
    EXPECT_FLOAT_EQ(rows[8].block, 1.0f);
    EXPECT_TRUE(rows[6].excluded); // the passer himself
}

TEST_F(PassTest, SmartDistanceScore) {
    const float idealFar = 60.0f * 16.0f, far = 120.0f * 16.0f, idealNear = 20.0f * 16.0f;
    struct Case {
        float distance, score;
    };
    const Case cases[] = {{idealNear / 2.0f, 0.4f},
                          {idealNear, 1.0f},
                          {idealFar, 1.0f},
                          {1440.0f, 0.5f},
                          {far, 0.0f}};
    for (const Case& c : cases) {
        place(0, 9, 0.0f, c.distance);
        AI::PassCriteriaRow rows[11];
        AI::PASS_buildSmartCriteria(passer_, 0.0f, rows);
        EXPECT_FALSE(rows[9].excluded) << c.distance;
        EXPECT_NEAR(rows[9].distance, c.score, 1e-3f) << c.distance;
        EXPECT_FLOAT_EQ(rows[9].angle, 1.0f);
    }
    place(0, 9, 0.0f, far + 10.0f);
    AI::PassCriteriaRow rows[11];
    AI::PASS_buildSmartCriteria(passer_, 0.0f, rows);
    EXPECT_TRUE(rows[9].excluded);
}

TEST_F(PassTest, RampAndTargetScores) {
    struct Ramp {
        float a, b, below, above, result;
    };
    const Ramp ramps[] = {{10, 10, 30, 20, 0.6f},
                          {10, -25, 30, 20, 0.0f},
                          {10, 31, 30, 20, 1.0f},
                          {0, 20, 30, 20, 1.0f},
                          {0, -30, 30, 20, 0.0f}};
    for (const Ramp& r : ramps)
        EXPECT_NEAR(AI::PASS_rampScore(r.a, r.b, r.below, r.above), r.result, 1e-5f);
    AI::PassTargetCandidate c{};
    c.position = 0.5f;
    c.intercept = 1.0f;
    c.contest = 0.3f;
    c.open = 0.8f;
    struct Score {
        int kind;
        bool poor;
        float result;
    };
    const Score scores[] = {
        {1, false, 0.3f + 0.05f + 0.2f},    {1, true, 1.0f + 0.15f + 0.2f},
        {2, false, 0.075f + 0.12f + 0.25f}, {3, false, 0.15f + 0.21f + 0.4f},
        {3, true, 0.18f + 1.0f + 0.2f},     {4, false, 0.3f + 0.12f + 0.24f},
        {4, true, 0.3f + 1.0f + 0.24f},     {7, false, 0.0f},
    };
    for (const Score& s : scores)
        EXPECT_NEAR(AI::PASS_scoreTarget(c, s.kind, s.poor), s.result, 1e-5f) << s.kind;
}

TEST_F(PassTest, OneTouchRunMakesPassesPoor) {
    AI::PassHistory::reset();
    MatchPlayer* a = player(0, 4);
    MatchPlayer* b = player(0, 5);
    a->state = b->state = 3; // not in ball control: one-touch passes
    AI::MATCH_state().tick = 2000;
    AI::PassHistory::add(a, 1);
    AI::MATCH_state().tick = 2100;
    AI::PassHistory::add(b, 1);
    EXPECT_EQ(AI::PassHistory::countOneTouchRun(0, 300), 2);
    EXPECT_EQ(AI::PassHistory::countOneTouchRun(1, 300), 0);
    AI::MATCH_state().tick = 2350;
    EXPECT_EQ(AI::PassHistory::countOneTouchRun(0, 300), 1); // the first is now too old
    AI::MATCH_state().tick = 2150;
    AI::BALL_get().owner = nullptr;
    place(0, 9, 0.0f, 200.0f);
    EXPECT_TRUE(AI::PASS_isPoorPass(passer_, player(0, 9)));
    // A held pass breaks the run.
    b->state = 27;
    b->stateTicks = 12;
    AI::PassHistory::add(b, 1);
    EXPECT_EQ(AI::PassHistory::countOneTouchRun(0, 300), 0);
}

TEST_F(PassTest, LeadSmartTargetWritesAPlayablePoint) {
    MatchPlayer* r = place(0, 9, 300.0f, 900.0f);
    AI::BALL_get().owner = passer_;
    AI::BALL_get().position = passer_->body.position;
    Vector3 target{};
    int ticks = -1;
    bool poor = true;
    AI::PASS_leadSmartTarget(passer_, r, &target, &ticks, false, &poor);
    EXPECT_GT(ticks, 0);
    EXPECT_LT(AI::PASS_planarDistance(target, r->body.position), 24.0f * 16.0f + 1.0f);
    EXPECT_LE(std::fabs(target.x), 1785.0f - 160.0f);
}

TEST_F(PassTest, CpuSearchTriesOnlyTheNearestTeamMate) {
    MatchPlayer* nearer = place(0, 8, 60.0f, 700.0f);
    place(0, 9, -60.0f, 1100.0f);
    carry(passer_);
    Vector3 target{0.0f, 0.0f, 600.0f};
    float ticks = 7.0f;
    MatchPlayer* chosen =
        AI::PASS_findCpuPassTarget(passer_, nullptr, 0.0611f, 0.0f, 2.0f, 20.0f, &target, &ticks);
    EXPECT_EQ(chosen, nearer);
    EXPECT_EQ(target.y, 0.0f);
    // Nobody inside the cone (towards +x): the fallback and the untouched reference.
    Vector3 reference{500.0f, 0.0f, -600.0f};
    float unchanged = 7.0f;
    EXPECT_EQ(AI::PASS_findCpuPassTarget(passer_, player(0, 3), 0.0611f, 0.25f, 2.0f, 20.0f,
                                         &reference, &unchanged),
              player(0, 3));
    EXPECT_EQ(reference.x, 500.0f);
    EXPECT_EQ(unchanged, 7.0f);
}

TEST_F(PassTest, LaneScores) {
    MatchPlayer* r = place(0, 9, 0.0f, 600.0f);
    carry(passer_);
    // No opponent within 1/6 turn either side: the full gap.
    EXPECT_NEAR(AI::PASS_scoreLaneGap(passer_, r, r->body.position),
                (1.0f / 6.0f) / 600.0f * 600.0f, 1e-5f);
    // The arrival estimate of a standing player at top speed 9: distance / 8 + 10.
    MatchPlayer* o = place(1, 5, 800.0f, 600.0f);
    o->body.maxSpeed = 9.0f;
    EXPECT_NEAR(AI::PLAYER_estimateArrivalTicks(o, r->body.position), 800.0f / 8.0f + 10.0f, 1e-3f);
    EXPECT_EQ(AI::PLAYER_estimateArrivalTicks(nullptr, r->body.position), 0.0f);
    // He arrives (110 ticks) before a ball of 150 ticks: closed unless late arrivals count.
    AI::CPU_surveySituation(passer_);
    EXPECT_EQ(AI::PASS_scoreLaneOpenness(passer_->body.position, r->body.position, 150.0f, passer_,
                                         1.0f / 18.0f, false),
              0.0f);
    const float late = AI::PASS_scoreLaneOpenness(passer_->body.position, r->body.position, 150.0f,
                                                  passer_, 1.0f / 18.0f, true);
    EXPECT_NEAR(late, 0.7f + 0.3f * (-40.0f / 30.0f), 1e-3f);
    // One opponent 300 straight ahead closes the lane; straight behind it is open.
    place(1, 5, 0.0f, 300.0f);
    EXPECT_EQ(AI::PASS_laneOpenness(passer_, 0.0f), 0.0f);
    place(1, 5, 0.0f, -300.0f);
    EXPECT_EQ(AI::PASS_laneOpenness(passer_, 0.0f), 1.0f);
}

TEST_F(PassTest, ClearanceDirectionAndReach) {
    // Outside his area, not the last man, and far enough from the touchline on the side he
    // clears towards for the longest clearance to land in play.
    MatchPlayer* p = place(0, 3, -300.0f, -1500.0f);
    place(0, 4, -300.0f, -2000.0f);
    AI::BALL_get().position = p->body.position;
    const float minD = 90.0f * 16.0f, maxD = 150.0f * 16.0f;
    struct Case {
        const char* name;
        float facing, stick;
        bool blockAll;
        float heading;
    };
    const Case cases[] = {
        {"stick within 45 degrees of the attack", 0.1f, 0.1f, false, 0.1f},
        {"stick sideways: forward search", 0.02f, 0.3f, false, 0.0f},
        {"everything blocked: the attacking heading", 0.1f, 0.1f, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->body.facing = c.facing;
        if (c.blockAll) {
            const float headings[4] = {0.0f, 1.0f / 18.0f, -1.0f / 18.0f, 0.1f};
            for (int i = 0; i < 4; ++i) {
                Vector3 q{};
                GEOM_pointAtHeading(&p->body.position, 100.0f, headings[i], &q);
                place(1, 5 + i, q.x, q.z);
            }
        }
        Vector3 target{};
        int ticks = 0;
        EXPECT_TRUE(AI::PASS_chooseClearance(p, c.stick, &target, &ticks));
        const float d = AI::PASS_planarDistance(p->body.position, target);
        EXPECT_GE(d, minD + 0.5f * maxD - 1.0f);
        EXPECT_LE(d, minD + 0.7f * maxD + 1.0f);
        EXPECT_NEAR(AI::PASS_bearing(p->body.position, target), c.heading, 1e-4f);
        EXPECT_GT(ticks, 0);
    }
}

// However far the random length would carry it, a clearance lands in play: inside the far goal
// line by its margin and inside the touchlines, wherever it is struck from.
TEST_F(PassTest, AClearanceLandsInPlay) {
    const AI::PitchGeometry& field = AI::FIELD_get();
    const int margin = SettingsDatabase::Instance().GetInt("CLEARANCE_FAR_LINE_MARGIN");
    ASSERT_GT(margin, 0);
    const float deepest = field.halfLength - float(margin) * 16.0f;
    struct Case {
        const char* name;
        float x, z, facing, stick;
    };
    const Case cases[] = {
        {"from the halfway line straight up the pitch", 0.0f, -50.0f, 0.0f, 0.0f},
        {"from near halfway out wide, angled towards touch", 1000.0f, -300.0f, 0.12f, 0.12f},
        {"from the opponents' half", -400.0f, 600.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchPlayer* p = place(0, 3, c.x, c.z);
        p->body.facing = c.facing;
        AI::BALL_get().position = p->body.position;
        for (int roll = 0; roll < 8; ++roll) {
            Vector3 target{};
            int ticks = 0;
            AI::PASS_chooseClearance(p, c.stick, &target, &ticks);
            EXPECT_LE(target.z, deepest + 1.0f);
            EXPECT_LE(std::fabs(target.x), field.halfWidth - 160.0f + 1.0f);
            EXPECT_GE(AI::PASS_planarDistance(p->body.position, target), 45.0f * 16.0f - 1.0f);
        }
    }
}

// A player facing his own goal area who clears towards the touchline never sends the ball back
// towards his own goal line: where turning that far does not bring him round, there is no
// touchline clearance and the urgent clearance goes towards the attack.
TEST_F(PassTest, ATouchlineClearanceNeverGoesBackTowardsTheOwnGoalLine) {
    const float line = -AI::FIELD_get().halfLength;
    MatchPlayer* p = place(0, 3, 700.0f, line + 500.0f);
    AI::BALL_get().position = p->body.position;
    place(1, 9, 650.0f, line + 700.0f); // close enough to make the clearance urgent
    const Vector3 corner{480.0f, 0.0f, line};
    for (const float turn : {0.0f, 0.05f, -0.05f, 0.1f}) {
        SCOPED_TRACE(turn);
        p->body.facing = GEOM_wrapTurns(AI::PASS_bearing(p->body.position, corner) + turn);
        float h = 99.0f;
        if (AI::PASS_findTouchlineClearance(p, 0.2778f, &h)) {
            EXPECT_LE(std::fabs(h), 0.25f);
        }
        Vector3 target{};
        int ticks = 0;
        ASSERT_TRUE(AI::PASS_isClearanceUrgent(p));
        AI::PASS_chooseClearance(p, 0.0f, &target, &ticks);
        EXPECT_GT(target.z, p->body.position.z) << "cleared away from his own goal line";
    }
}

TEST_F(PassTest, ClearanceUrgency) {
    // In his own area with no opponent anywhere near: no urgency.
    for (int i = 0; i < 11; ++i)
        place(1, i, -1500.0f + 300.0f * i, 2000.0f);
    MatchPlayer* p = place(0, 3, 0.0f, -2400.0f);
    AI::BALL_get().position = p->body.position;
    EXPECT_FALSE(AI::PASS_isClearanceUrgent(p));
    // An opponent arriving within 80 ticks (the ball in the area) makes it urgent.
    place(1, 9, 0.0f, -2100.0f);
    EXPECT_TRUE(AI::PASS_isClearanceUrgent(p));
    EXPECT_FLOAT_EQ(AI::PASS_getAttackHeading(p), 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(AI::PASS_getAttackHeading(player(1, 3))), 0.5f);
}

TEST_F(PassTest, FirstTouch) {
    MatchPlayer* p = place(0, 9, 0.0f, 0.0f);
    p->body.maxSpeed = 9.0f;
    AI::BALL_get().position = Vector3{0.0f, 0.0f, 20.0f};
    // A meeting point more than 240 away in front: no candidate distance, the short touch.
    AI::FirstTouchChoice c =
        AI::TOUCH_chooseFirstTouch(p, 0.0f, 0.0f, 5.0f, Vector3{0, 0, 300}, 4.0f, false);
    EXPECT_FLOAT_EQ(c.distance, 192.0f);
    EXPECT_FLOAT_EQ(c.ticks, 20.0f);
    EXPECT_FLOAT_EQ(c.rating, 2.25f); // straight ahead, 192 long
    // The meeting point behind him: two candidates at most; after a long delay neither gives a
    // fair ball speed, and the touch is D + 144 long.
    c = AI::TOUCH_chooseFirstTouch(p, 0.0f, 0.5f, 60.0f, Vector3{0, 0, -10}, 0.0f, false);
    EXPECT_FLOAT_EQ(c.distance, 10.0f + 144.0f);
    EXPECT_FLOAT_EQ(c.ticks, 60.0f);
    // A long touch is fixed.
    c = AI::TOUCH_chooseFirstTouch(p, 0.0f, 0.0f, 5.0f, Vector3{0, 0, 30}, 4.0f, true);
    EXPECT_FLOAT_EQ(c.distance, 384.0f);
    EXPECT_FLOAT_EQ(c.ticks, 60.0f);
    EXPECT_FLOAT_EQ(c.rating, 7.5f);
    // A near meeting point in stride: a touch ahead that he collects at a fair ball speed.
    c = AI::TOUCH_chooseFirstTouch(p, 0.0f, 0.0f, 2.0f, Vector3{0, 0, 30}, 6.0f, false);
    EXPECT_GE(c.distance, 240.0f);
    EXPECT_LE(c.distance / c.ticks, 15.0f + 1e-3f);
    EXPECT_GE(c.distance / c.ticks, 5.0f - 1e-3f);
}

TEST_F(PassTest, TouchPushRatingAndClearDirection) {
    struct Case {
        float angle, distance, rating;
    };
    const Case cases[] = {{0.0f, 100.0f, 0.0f}, {0.0f, 200.0f, 2.25f}, {0.1f, 200.0f, 1.5f},
                          {0.0f, 500.0f, 4.5f}, {-0.2f, 800.0f, 4.0f}, {0.45f, 800.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AI::TOUCH_rateForwardPush(c.angle, c.distance), c.rating) << c.angle;
    MatchPlayer* p = place(0, 9, 0.0f, 0.0f);
    float clearance = -1.0f;
    EXPECT_EQ(
        AI::TOUCH_findClearDirection(p, p->body.position, 0.1f, 0.05f, -0.05f, 0.1f, &clearance),
        0.0f);
    EXPECT_EQ(clearance, 0.0f);
    // Nobody near: the step nearest the preferred direction, with full clearance.
    EXPECT_NEAR(AI::TOUCH_findClearDirection(p, p->body.position, 0.0f, -1.0f / 16.0f, 1.0f / 16.0f,
                                             0.0f, &clearance),
                0.0f, 1.0f / 360.0f);
    EXPECT_EQ(clearance, 1.0f);
}

} // namespace

namespace {

TEST_F(PassTest, ThroughSearchFallsBackTowardsThePenaltySpot) {
    // A runner already by the byline: every ring point ahead of him lies beyond the pitch's
    // margin, so the three points towards the penalty spot are what is left.
    MatchPlayer* r = place(0, 9, 600.0f, 2650.0f);
    place(1, 0, 0.0f, 2740.0f);
    AI::BALL_get().owner = passer_;
    AI::BALL_get().position = passer_->body.position;
    Vector3 target{};
    int ticks = 0;
    bool poor = false;
    ASSERT_TRUE(AI::PASS_leadThroughTarget(passer_, r, &target, &ticks, &poor));
    const Vector3 spot{0.0f, 0.0f, 2756.0f - 576.0f};
    const float along = AI::PASS_planarDistance(r->body.position, target);
    EXPECT_TRUE(std::fabs(along - 240.0f) < 1.0f || std::fabs(along - 480.0f) < 1.0f ||
                std::fabs(along - 720.0f) < 1.0f)
        << along;
    EXPECT_NEAR(AI::PASS_bearing(r->body.position, target),
                AI::PASS_bearing(r->body.position, spot), 1e-4f);
    EXPECT_GE(ticks, 5);
}

} // namespace
