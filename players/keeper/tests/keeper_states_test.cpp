// The keeper's states at the moment of a save: a parry meets the ball a tick before the planned
// contact and sends it out round his nearer post, a catch holds it, and a keeper whose side is
// marked stupid stands still in open play; a ball at his feet is played, not stood on.
#include "players/keeper/tests/keeper_fixture.h"

namespace {

using namespace keeper_test;

class KeeperStates : public KeeperMatch {
  protected:
    // A plan committed for the ball arriving at the keeper's hands in `ticks` ticks.
    static AI::KeeperRecord& PlanFor(uint32_t kind, int ticks) {
        MatchPlayer* k = keeper();
        const float hl = AI::FIELD_get().halfLength;
        const Vector3 hands{60.0f, 40.0f, hl - 60.0f};
        AI::BALL_placeAt(Vector3{60.0f, 40.0f, hl - 60.0f - 25.0f * float(ticks)}, false);
        AI::BALL_kickToTarget({shooter(), hands, ticks, 0.0f, 1, false, true});
        AI::KeeperRecord& r = AI::KEEPER_record(k);
        r.planActive = 1;
        r.saveCommitted = 1;
        r.saveKind = kind;
        r.savePoint = hands;
        r.contactTick = AI::MATCH_state().tick + ticks;
        r.planKickSerial = AI::BALL_get().flightSerial;
        r.saveAnimName = "KEEPER_DEFLECT_9L_1";
        AI::GOALIE_playClip(k, r.saveAnimName, 0.5f, 1.0f, 4.0f, false, true);
        AI::PLAYER_setState(k, 16, false, 0, 0);
        return r;
    }
};

TEST_F(KeeperStates, AParryMeetsTheBallATickEarlyAndSendsItAway) {
    AI::KeeperRecord& r = PlanFor(AI::SAVE_PARRY, 12);
    const int contact = r.contactTick;
    int touched = -1;
    for (int t = 0; t < 14 && touched < 0; ++t) {
        Step();
        if (std::find(g_events.begin(), g_events.end(), 133) != g_events.end())
            touched = AI::MATCH_state().tick;
    }
    EXPECT_EQ(touched, contact - 1);
    EXPECT_EQ(r.saveCommitted, 0u);
    EXPECT_EQ(AI::BALL_get().owner, nullptr) << "a parry is not held";
    EXPECT_GT(AI::BALL_getSpeed(), 1.0f);
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), 87), g_events.end());
}

// Where a parry sends the ball: out round the keeper's nearer post, wide of the goal and across
// the pitch, never between his posts nor back out in front of his goal, whichever way he faces
// and whatever clip he played.
struct ParryCase {
    const char* what;
    float x, depth, height; // the ball at the contact, in front of his line
    float vx, vz;           // its velocity (vz towards his goal)
    float facing;           // his facing (0.5 faces straight out of his goal)
    const char* clip;
};

const ParryCase kParries[] = {
    {"low at his body, straight on", 0.0f, 48.0f, 8.0f, 0.0f, 24.0f, 0.5f, "KEEPER_DEFLECT_1C_2"},
    {"hip high to his left", 90.0f, 50.0f, 30.0f, -3.0f, 26.0f, 0.5f, "KEEPER_DEFLECT_9L_1"},
    {"chest high to his right", -80.0f, 52.0f, 55.0f, 4.0f, 22.0f, 0.5f, "KEEPER_DEFLECT_9R_1"},
    {"low inside the near post, turned to the shooter", 170.0f, 40.0f, 8.0f, 6.0f, 20.0f, 0.58f,
     "KEEPER_DEFLECT_9L_1"},
    {"across him towards the far post", -30.0f, 60.0f, 30.0f, 14.0f, 18.0f, 0.42f,
     "KEEPER_DEFLECT_9R_1"},
    {"off his line, from an angle", 60.0f, 180.0f, 55.0f, -9.0f, 20.0f, 0.4f,
     "KEEPER_DEFLECT_1C_2"},
    {"on his line, a clip without a kick", 20.0f, 12.0f, 30.0f, 2.0f, 28.0f, 0.5f,
     "KEEPER_SAVE_6R_9"},
};

TEST_F(KeeperStates, TheBallGoesOutRoundHisNearerPostNotBackIntoTheBox) {
    const float hl = AI::FIELD_get().halfLength;
    const float post = AI::FIELD_get().goalHalfWidth;
    for (const ParryCase& c : kParries) {
        SCOPED_TRACE(c.what);
        MatchPlayer* k = keeper();
        k->body.facing = c.facing;
        AI::KEEPER_record(k).saveAnimName = c.clip;
        AI::BALL_placeAt(Vector3{c.x, c.height, hl - c.depth}, false);
        AI::BALL_kickWithVelocity(shooter(), Vector3{c.vx, 0.0f, c.vz}, 0.0f, 0.0f, 1, 0);
        AI::GOALIE_parryBall(k);

        // Sideways, no more than about 20 degrees out from the line of his goal.
        const Vector3 v = AI::BALL_get().velocity;
        const float out = -v.z; // towards the pitch
        EXPECT_LT(out, 0.4f * std::fabs(v.x)) << "out into his box";
        if (std::fabs(c.x) >= 8.0f) {
            EXPECT_GT(v.x * c.x, 0.0f) << "round the nearer post, not across the goal mouth";
        }
        // Its flight never enters his goal, and never comes out in front of it beyond his goal
        // area, where the shooter's team-mates wait for a rebound.
        for (int t = 1; t <= 120; ++t) {
            Vector3 p;
            AI::BALL_getPredictedPos(t, true, &p);
            if (p.z >= hl) {
                EXPECT_GT(std::fabs(p.x), post) << "into his own goal after " << t << " ticks";
                break;
            }
            if (std::fabs(p.x) < post) {
                EXPECT_LT(hl - p.z, AI::FIELD_get().goalAreaDepth)
                    << "back out in front of his goal after " << t << " ticks";
            }
        }
    }
}

TEST_F(KeeperStates, ACatchHoldsTheBallInHisHands) {
    AI::KeeperRecord& r = PlanFor(AI::SAVE_CATCH, 12);
    for (int t = 0; t < 13; ++t)
        Step();
    EXPECT_EQ(AI::BALL_get().owner, keeper());
    EXPECT_EQ(r.holding, 1u);
    EXPECT_FALSE(std::find(g_events.begin(), g_events.end(), 133) == g_events.end());
}

TEST_F(KeeperStates, ABallFarFromTheSavePointIsNotTouched) {
    AI::KeeperRecord& r = PlanFor(AI::SAVE_CATCH, 12);
    r.savePoint.x += 200.0f; // the dive goes the wrong way
    for (int t = 0; t < 13; ++t)
        Step();
    EXPECT_NE(AI::BALL_get().owner, keeper());
    EXPECT_EQ(std::find(g_events.begin(), g_events.end(), 133), g_events.end());
    EXPECT_EQ(r.planActive, 0u) << "the plan ends at its contact tick all the same";
}

// A free save is made from where its clip starts: the clip meets the ball at its contact point
// when he stands there, but a keeper kept from that start (in the traced match he stood behind his
// net, which held him while the clip ran) catches nothing out of his reach.
TEST_F(KeeperStates, AFreeSaveReachesTheBallOnlyFromWhereItsClipStarts) {
    const struct {
        const char* what;
        float short_; // how far behind the clip's start he stands
        bool caught;
    } cases[] = {
        {"at the clip's start", 0.0f, true},
        {"a little off it", 40.0f, true},
        {"held far behind it", 120.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadyOnHisLine();
        MatchPlayer* k = keeper();
        const float hl = AI::FIELD_get().halfLength;
        const int ticks = 12;
        const Vector3 hands{-17.0f, 133.0f, hl - 300.0f};
        const Vector3 start{-86.0f, 0.0f, hands.z + 100.0f};
        k->body.position = Vector3{start.x, 0.0f, start.z + c.short_};
        if (Animation::PlayerController* ctl = AI::PLAYER_animController(k))
            ctl->SetPosition(k->body.position);
        AI::BALL_placeAt(Vector3{hands.x, hands.y, hands.z - 25.0f * float(ticks)}, false);
        AI::BALL_kickToTarget({shooter(), hands, ticks, 0.0f, 1, false, true});
        AI::KeeperRecord& r = AI::KEEPER_record(k);
        r.planActive = r.saveCommitted = 1;
        r.freeSave = 0; // the clip has started
        r.saveKind = AI::SAVE_CATCH;
        r.savePoint = hands;
        r.freeSaveStart = start;
        r.freeSaveFrames = ticks;
        r.contactTick = AI::MATCH_state().tick + ticks;
        r.planKickSerial = AI::BALL_get().flightSerial;
        r.saveAnimName = "KEEPER_FREESAVE9_LEFT_L";
        AI::GOALIE_playClip(k, r.saveAnimName, 0.5f, 1.0f, float(ticks), false, true);
        AI::PLAYER_setState(k, 17, false, 0, 0);
        for (int t = 0; t < ticks + 1; ++t)
            Step();
        EXPECT_EQ(AI::BALL_get().owner == k, c.caught);
        EXPECT_EQ(std::find(g_events.begin(), g_events.end(), 133) != g_events.end(), c.caught);
        EXPECT_EQ(r.saveCommitted, 0u) << "the plan ends at its contact tick either way";
    }
}

// A keeper who owns the ball at his feet (a save without the hands, a back pass) plays it like any
// player on the ball; one with the ball in his hands holds it until he distributes it.
TEST_F(KeeperStates, ABallAtHisFeetIsPlayedNotStoodOn) {
    MatchPlayer* k = keeper();
    struct Case {
        const char* what;
        bool inHands;
        int state; // after a few ticks
    };
    for (const Case& c : {Case{"at his feet", false, 27}, Case{"in his hands", true, 20}}) {
        SCOPED_TRACE(c.what);
        const Vector3 at = k->body.position;
        AI::BALL_placeAt(Vector3{at.x, 0.0f, at.z - 24.0f}, false);
        AI::BALL_setOwner(k, c.inHands);
        AI::KeeperRecord& r = AI::KEEPER_record(k);
        r.holding = c.inHands ? 1 : 0;
        if (c.inHands) AI::BALL_holdByOwner(k);
        AI::PLAYER_setState(k, 20, false, 0, 0);
        for (int t = 0; t < 5; ++t)
            Step();
        EXPECT_EQ(k->state, c.state);
        EXPECT_EQ(AI::BALL_get().owner, k);
        AI::BALL_setOwner(nullptr, false);
        r.holding = 0;
        AI::PLAYER_setState(k, 13, false, 0, 0);
    }
}

TEST_F(KeeperStates, AStupidKeeperStandsStill) {
    SettingsDatabase::Instance().SetInt("STUPID_GOALIE", 2); // side 1's bit
    const float hl = AI::FIELD_get().halfLength;
    AI::BALL_placeAt(Vector3{900.0f, 0.0f, hl - 500.0f}, false);
    const Vector3 start = keeper()->body.position;
    for (int t = 0; t < 60; ++t)
        Step();
    EXPECT_NEAR(keeper()->body.position.x, start.x, 1.0f);
    EXPECT_NEAR(keeper()->body.position.z, start.z, 1.0f);
    // Without the bit he moves with the play.
    SettingsDatabase::Instance().SetInt("STUPID_GOALIE", 0);
    for (int t = 0; t < 60; ++t)
        Step();
    EXPECT_GT(std::fabs(keeper()->body.position.x - start.x), 5.0f);
}

} // namespace
