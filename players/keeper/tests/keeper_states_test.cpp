// The keeper's states at the moment of a save: a parry meets the ball a tick before the planned
// contact and sends it out round his nearer post, a catch holds it, and a keeper whose side is
// marked stupid stands still in open play; a ball at his feet is played, not stood on. A person
// punts, throws or drops the ball he holds; a keeper whose dive ends on the ground is down until
// he is up again; the alert a coming kick gives him ends when the ball leaves its owner.
#include "players/tests/scripted_team_ai.h"
#include "match/controller_record.h"
#include "players/kick_requests.h"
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
    // The keeper on his line with the ball in his hands, steered by a person.
    static void HoldInHands(AI::ControllerRecord* pad) {
        ReadyOnHisLine();
        MatchPlayer* k = keeper();
        k->controller = pad;
        AI::BALL_placeAt(Vector3{k->body.position.x, 60.0f, k->body.position.z}, false);
        AI::BALL_setOwner(k, true);
        AI::KEEPER_record(k).holding = 1;
        AI::BALL_holdByOwner(k);
        AI::PLAYER_setState(k, 20, false, 0, 0);
        Step();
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

// ---- A person's distribution ------------------------------------------------------------------

MatchPlayer* g_throwReceiver = nullptr;

TEST_F(KeeperStates, APersonPuntsThrowsOrDropsTheBallHeHolds) {
    AI::ControllerRecord pad{};
    MatchPlayer* k = keeper();
    // Team AI finds the throw's receiver (or none) in the keeper's heading.
    AI::KeeperTeamHooks hooks{};
    hooks.findReceiverInDirection = [](MatchPlayer* keeper, AI::KeeperDistributionPlan* plan,
                                       float) {
        if (!g_throwReceiver) return false;
        const Vector3& at = g_throwReceiver->body.position;
        *plan = AI::KeeperDistributionPlan{0, g_throwReceiver, at.x, at.z,
                                           AI::GEOM_groundDistance(keeper->body.position, at)};
        return true;
    };
    AI::KEEPER_setTeamHooks(&hooks);
    MatchPlayer* mate = &g_men[1][3];
    const struct Case {
        const char* what;
        void (*action)(MatchPlayer*, int);
        MatchPlayer* receiver;
        bool released; // the ball leaves his hands
        float least;   // at least this far from him 25 ticks after it left
    } cases[] = {
        {"a punt", &AI::KEEPER_userPunt, nullptr, true, 400.0f},
        {"a throw to the team-mate team AI finds", &AI::KEEPER_userThrow, mate, true, 300.0f},
        {"a throw with nobody to throw to", &AI::KEEPER_userThrow, nullptr, false, 0.0f},
        {"a drop to his feet", &AI::KEEPER_userDropBall, nullptr, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HoldInHands(&pad);
        g_throwReceiver = c.receiver;
        g_events.clear();
        c.action(k, 0);
        int left = -1;
        for (int t = 0; t < 60 && left < 0; ++t) {
            Step();
            if (AI::BALL_get().owner != k || !(AI::BALL_get().flags & AI::BALLF_HELD)) left = t;
        }
        EXPECT_EQ(left >= 0, c.released);
        EXPECT_EQ(AI::KEEPER_record(k).holding == 0, c.released);
        if (!c.released) {
            EXPECT_EQ(k->state, 20) << "he goes on holding it";
            continue;
        }
        const Vector3 from = k->body.position;
        if (c.action == &AI::KEEPER_userDropBall) {
            // He takes it at his feet and plays on with it in ball control.
            for (int t = 0; t < 100 && !(k->state == 27 && AI::BALL_get().owner == k); ++t)
                Step();
            EXPECT_EQ(k->state, 27);
            EXPECT_EQ(AI::BALL_get().owner, k);
            EXPECT_FALSE(AI::BALL_get().flags & AI::BALLF_HELD) << "not in his hands";
            continue;
        }
        for (int t = 0; t < 25; ++t)
            Step();
        const Vector3 ball = AI::BALL_get().position;
        EXPECT_NE(std::find(g_events.begin(), g_events.end(), 86), g_events.end()) << "kicked";
        EXPECT_GT(AI::GEOM_groundDistance(ball, from), c.least);
        EXPECT_LT(ball.z, from.z) << "up the pitch, away from his goal";
        if (c.receiver) {
            const float off = AI::GEOM_absAngleDiff(AI::GEOM_headingTo(from, ball) -
                                                    AI::GEOM_headingTo(from, mate->body.position));
            EXPECT_LT(off, 0.05f) << "towards the team-mate";
        }
    }
    g_throwReceiver = nullptr;
    k->controller = nullptr;
}

// Without the ball in his hands a person's punt, throw or drop does nothing.
TEST_F(KeeperStates, WithoutTheBallInHisHandsHeDistributesNothing) {
    AI::ControllerRecord pad{};
    MatchPlayer* k = keeper();
    ReadyOnHisLine();
    k->controller = &pad;
    for (auto action : {&AI::KEEPER_userPunt, &AI::KEEPER_userThrow, &AI::KEEPER_userDropBall}) {
        action(k, 0);
        EXPECT_EQ(k->state, 13);
        EXPECT_FALSE(AI::GOALIE_isControllerBusy(k)) << "no clip started";
    }
    AI::KEEPER_userPunt(nullptr, 0);
    k->controller = nullptr;
}

// Team AI keeps off a keeper who holds or is distributing the ball; an outfield player holding it
// (a throw-in) is no keeper.
TEST_F(KeeperStates, AKeeperHoldingOrDistributingTheBallIsDistributing) {
    const struct {
        const char* what;
        bool keeper;
        bool ownsInHands;
        int state;
        bool distributing;
    } cases[] = {
        {"in play without the ball", true, false, 13, false},
        {"ball in his hands", true, true, 13, true},
        {"holding state", true, false, 20, true},
        {"distributing state", true, false, 22, true},
        {"outfield player with the ball in his hands", false, true, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MatchPlayer* p = c.keeper ? keeper() : &g_men[1][2];
        AI::BALL_setOwner(nullptr, false);
        AI::BALL_get().owner = nullptr;
        AI::BALL_get().flags &= ~uint32_t(AI::BALLF_HELD);
        if (c.ownsInHands) AI::BALL_setOwner(p, true);
        p->state = c.state;
        EXPECT_EQ(AI::KEEPER_isDistributing(p), c.distributing);
        p->state = c.keeper ? 13 : 0;
    }
    EXPECT_FALSE(AI::KEEPER_isDistributing(nullptr));
}

// A dive that ends with him on the ground: he is down once it has met the ball, while he lies
// there and while he gets up, and not before or after; a save he makes on his feet never puts him
// down.
TEST_F(KeeperStates, AKeeperIsDownFromHisDivesContactUntilHeIsUp) {
    for (const char* lying : {"ON_LEFTSIDE", "STANDING"}) {
        SCOPED_TRACE(lying);
        ReadyOnHisLine();
        MatchPlayer* k = keeper();
        AI::KeeperRecord& r = PlanFor(AI::SAVE_PARRY, 12);
        r.getupPosition = lying;
        r.getupDelay = 20;
        const int contact = r.contactTick;
        bool downBefore = false, downAfter = true, gettingUp = false, gotUp = false,
             downWhenUp = false;
        for (int t = 0; t < 150 && !gotUp; ++t) {
            Step();
            const bool down = AI::PLAYER_isBodyDown(k);
            if (AI::MATCH_state().tick < contact - 1) downBefore |= down;
            if (k->state == 16 && AI::MATCH_state().tick >= contact) downAfter &= down;
            if (k->state == 23) {
                gettingUp = true;
                downAfter &= down;
            }
            if (k->state == 13 && AI::MATCH_state().tick > contact) {
                gotUp = true;
                downWhenUp = down;
            }
        }
        EXPECT_FALSE(downBefore) << "in the air, not yet down";
        EXPECT_EQ(downAfter, std::strcmp(lying, "STANDING") != 0);
        EXPECT_TRUE(gettingUp);
        EXPECT_TRUE(gotUp);
        EXPECT_FALSE(downWhenUp);
    }
    MatchPlayer* p = &g_men[1][2];
    AI::PLAYER_setState(p, 7, false, 10, 0);
    EXPECT_TRUE(AI::PLAYER_isBodyDown(p)) << "an outfield player falling";
    EXPECT_FALSE(AI::PLAYER_isBodyDown(nullptr));
}

// The opposing side's power bar alerts the keeper; the ball leaving its owner stands both down.
TEST_F(KeeperStates, TheBallLeavingItsOwnerClearsBothKeepersAlerts) {
    for (int side = 0; side < 2; ++side)
        AI::GOALIE_setAlert(&g_men[side][0], true);
    EXPECT_EQ(AI::KEEPER_record(keeper()).alert, 1);
    AI::BALL_setOwner(shooter(), false);
    AI::BALL_releaseOwner(shooter(), false, false);
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(AI::KEEPER_record(&g_men[side][0]).alert, 0) << side;
}

} // namespace
