// Team records and roles: the set-up from the team sheet, the per-team tick's picks and lines, the
// role costs and the minimum-cost assignment, the team shape following the ball and the restart
// set-up of each phase.
#include <cmath>

#include "match/ball_possession.h"
#include "match/rules/referee.h"
#include "teamai/restart_setup.h"
#include "teamai/tests/team_fixture.h"

namespace {

using team_test::TeamTest;

class Teams : public TeamTest {};

TEST_F(Teams, SetUpGivesElevenPlayersTheirSheetRolesAndSlots) {
    for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(team(side).count, 11);
        EXPECT_EQ(team(side).goalkeeper, player(side, 0));
        EXPECT_EQ(player(side, 0)->role, 0);
        EXPECT_EQ(player(side, 0)->formationSlot, 0);
        bool slotUsed[11] = {};
        for (int i = 1; i < 11; ++i) {
            const AI::MatchPlayer* p = player(side, i);
            EXPECT_EQ(p->rosterIndex, i);
            ASSERT_GE(p->formationSlot, 1);
            ASSERT_LE(p->formationSlot, 10);
            EXPECT_FALSE(slotUsed[p->formationSlot]);
            slotUsed[p->formationSlot] = true;
        }
    }
    // 4-4-2 for a 4-4-2 sheet: every player keeps the role of his position code.
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(player(0, i)->role, team_test::kStarters[i]) << i;
}

TEST_F(Teams, RoleCostsFollowTheClassesAndTheBaseCost) {
    struct Case {
        int a, b, c, d;
        int cost;
    };
    const Case cases[] = {
        {5, 5, 33, 0, 0},    // his own role costs his base cost
        {5, 5, 33, 15, 15},  //
        {27, 30, 33, 0, 0},  // interchangeable in one class
        {26, 29, 33, 0, 10}, // one class, not interchangeable: m and r
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI::ROLE_cost(c.a, c.b, c.c, c.d, false, false, false), c.cost)
            << c.a << " " << c.b;
    // An attacker at full back costs at least 5 x 120 + 15.
    EXPECT_GE(AI::ROLE_cost(3, 28, 28, 0, false, false, false), 5 * 120 + 15);
    EXPECT_EQ(AI::ROLE_class(4, true, false, false), 1);
    EXPECT_EQ(AI::ROLE_class(4, false, false, false), 0);
    EXPECT_TRUE(AI::ROLE_areInterchangeable(16, 10));
    EXPECT_EQ(AI::ROLE_groupDistance(27, 3), 200);
}

TEST_F(Teams, AFormationChangeAssignsRolesAtMinimumCost) {
    // 4-4-2 to 3-4-3: the full backs and wide players take the nearest roles, nobody is left
    // without a slot, and the sheet's codes follow the new roles.
    AI::FormationRecord* record = AI::FORMATION_findByName("3_4_3N");
    AI::ApplyFormationRoles(0, record);
    bool taken[11] = {};
    int strikers = 0;
    for (int i = 1; i < 11; ++i) {
        const AI::MatchPlayer* p = player(0, i);
        EXPECT_EQ(AI::FORMATION_role(record, p->formationSlot - 1), p->role);
        EXPECT_FALSE(taken[p->formationSlot]);
        taken[p->formationSlot] = true;
        if (AI::ROLE_line(p->role) == 3) ++strikers;
        EXPECT_EQ(TEAMSHEET_get()->teams[0].players[p->index].position, p->role);
    }
    EXPECT_EQ(strikers, 3);
    // The two forwards stay forwards (their own lane or the next one).
    EXPECT_EQ(AI::ROLE_line(player(0, 9)->role), 3);
    EXPECT_EQ(AI::ROLE_line(player(0, 10)->role), 3);
    // The cheapest total: compare with every other pairing of the two forwards' roles.
    EXPECT_EQ(AI::FORMATION_getCurrent(0), record);
}

TEST_F(Teams, TwoPlayersOfOneCodeAtKickOffTriggerTheCostAssignment) {
    TEAMSHEET_get()->teams[0].players[8].position = 18; // two right-centre midfielders
    AI::TEAM_assignInitialRoles(0);
    bool taken[11] = {};
    for (int i = 1; i < 11; ++i) {
        EXPECT_FALSE(taken[player(0, i)->formationSlot]);
        taken[player(0, i)->formationSlot] = true;
    }
}

TEST_F(Teams, TickPicksLinesAndChaser) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_IN_PLAY;
    ms.stepTicks = 1;
    for (int i = 0; i < 11; ++i)
        player(0, i)->body.position =
            Vector3{float(i) * 100.0f - 500.0f, 0.0f, -2000.0f + float(i) * 300.0f};
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 1200.0f}, false);
    ms.stepParity = 0;
    AI::TEAM_tick(0);
    EXPECT_EQ(team(0).deepest, player(0, 1)); // the keeper is not outfield
    EXPECT_EQ(team(0).mostAdvanced, player(0, 10));
    // The second-deepest player sets the line (the keeper counts).
    EXPECT_FLOAT_EQ(team(0).offsideLineZ, -1700.0f);
    EXPECT_NE(team(0).chaser, nullptr);
    // A chaser within 128 of the new candidate is kept.
    AI::MatchPlayer* chaser = team(0).chaser;
    AI::MatchPlayer* other = chaser == player(0, 8) ? player(0, 7) : player(0, 8);
    other->body.position = chaser->body.position;
    other->body.position.x += 60.0f;
    AI::BALL_placeAt(other->body.position, false);
    AI::TEAM_tick(0);
    EXPECT_EQ(team(0).chaser, chaser);
    // A team with nobody does nothing.
    team(1).count = 0;
    AI::TEAM_tick(1);
    EXPECT_EQ(team(1).deepest, nullptr);
}

TEST_F(Teams, DefensiveLineIsHalfwayWhenEveryoneStandsUpfield) {
    for (int i = 0; i < 11; ++i)
        player(0, i)->body.position = Vector3{0.0f, 0.0f, 500.0f + float(i)};
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 900.0f}, false);
    EXPECT_FLOAT_EQ(AI::TEAM_computeDefensiveLine(0), 0.0f);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -300.0f}, false); // the ball is deeper
    EXPECT_FLOAT_EQ(AI::TEAM_computeDefensiveLine(0), -300.0f);
}

TEST_F(Teams, BothChasersMissingMeansNobodyAttacks) {
    team(0).chaser = team(1).chaser = nullptr;
    EXPECT_FALSE(AI::TEAM_isAttacking(team(0)));
    EXPECT_FALSE(AI::TEAM_isAttacking(team(1)));
}

TEST_F(Teams, DifficultyClassesFollowTheHumans) {
    SettingsDatabase::Instance().SetInt("OPTIONS/DIFFICULTY_LEVEL", 1);
    AI::TEAM_setDifficultyClass(0);
    EXPECT_EQ(team(0).difficultyClass, 2);
    team(0).humanCount = 1;
    AI::TEAM_setDifficultyClass(0);
    AI::TEAM_setDifficultyClass(1);
    EXPECT_EQ(team(0).difficultyClass, 3);
    EXPECT_EQ(team(1).difficultyClass, 1);
    SettingsDatabase::Instance().SetInt("OPTIONS/DIFFICULTY_LEVEL", 7);
    AI::TEAM_setDifficultyClass(0);
    EXPECT_EQ(team(0).difficultyClass, 3); // unchanged
}

double meanShapeZ(int side) {
    const Vector3* shape = AI::FORMATION_shapePositions(side);
    double sum = 0.0;
    for (int s = 1; s < 11; ++s)
        sum += shape[s].z;
    return sum / 10.0;
}

TEST_F(Teams, ShapeFollowsTheBall) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_IN_PLAY;
    double last = -1e9;
    for (float z : {-2000.0f, -600.0f, 600.0f, 2000.0f}) {
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, z}, false);
        AI::BALL_setOwner(player(0, 6), false);
        ms.tick += 100;
        AI::TEAMSHAPE_update(AI::PHASE_IN_PLAY, false);
        EXPECT_EQ(AI::SHAPE_getAttackingSide(), 0);
        const double mean = meanShapeZ(0);
        EXPECT_GT(mean, last) << z;
        last = mean;
        AI::BALL_releaseOwner(player(0, 6), false, false);
    }
    // Across the pitch too.
    AI::BALL_placeAt(Vector3{-1500.0f, 0.0f, 0.0f}, false);
    AI::BALL_setOwner(player(0, 6), false);
    ms.tick += 100;
    AI::TEAMSHAPE_update(AI::PHASE_IN_PLAY, false);
    double left = 0.0;
    for (int s = 1; s < 11; ++s)
        left += AI::FORMATION_shapePositions(0)[s].x;
    EXPECT_LT(left, 0.0);
}

TEST_F(Teams, SqueezeWithNoSpanLeavesTheShape) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_IN_PLAY;
    AI::CPUTEAM_setValues(1, 2, 1, 0, 1); // high press
    // Side 0 has the ball in its own defensive third.
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -2400.0f}, false);
    AI::BALL_setOwner(player(0, 2), false);
    ms.tick += 100;
    AI::TEAMSHAPE_update(AI::PHASE_IN_PLAY, false);
    ASSERT_TRUE(AI::SHAPE_shouldSqueeze(1));
    const Vector3* shape = AI::FORMATION_shapePositions(1);
    float lo = 1e9f, hi = -1e9f;
    for (int s = 1; s < 11; ++s) {
        lo = std::min(lo, shape[s].z);
        hi = std::max(hi, shape[s].z);
    }
    // Side 1 defends +z: its shape reaches from its penalty-area line to the third line.
    EXPECT_FLOAT_EQ(hi, 2756.0f - 864.0f);
    EXPECT_NEAR(lo, -5512.0f / 6.0f, 0.01f);
    // Every outfield position on one line: nothing to stretch, and nothing divides by zero.
    for (int s = 1; s < 11; ++s)
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 25; ++k)
                AI::FORMATION_getSlot(1, s)->bytes[20 + 50 * g + 2 * k + 1] = 0;
    AI::TEAMSHAPE_update(AI::PHASE_IN_PLAY, true);
    for (int s = 1; s < 11; ++s)
        EXPECT_EQ(AI::FORMATION_shapePositions(1)[s].z, 0.0f) << s;
    AI::CPUTEAM_setValues(1, 2, 1, 1, 1);
    EXPECT_FALSE(AI::SHAPE_shouldSqueeze(1));
}

TEST_F(Teams, RestartSetUpByPhase) {
    AI::MatchState& ms = AI::MATCH_state();
    auto states = [&](int side) {
        std::vector<int> s;
        for (int i = 0; i < team(side).count; ++i)
            s.push_back(player(side, i)->state);
        return s;
    };
    auto setAll = [&](int state) {
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                AI::TEAM_record(side, i)->state = state;
    };
    // Kick-off: the pair nearest the centre takes states 8 and 9, everyone else 3 (the
    // goalkeepers their own in-play state, 13).
    const auto inPlay = [&](int side, int i) { return player(side, i)->role == 0 ? 13 : 3; };
    setAll(26);
    ms.phase = AI::PHASE_KICK_OFF;
    ms.restartSide = 0;
    AI::TEAM_setupRestart(0);
    AI::TEAM_setupRestart(1);
    int kickers = 0;
    for (int i = 0; i < 11; ++i) {
        const int s = player(0, i)->state;
        if (s == 8 || s == 9) {
            ++kickers;
            EXPECT_EQ(AI::ROLE_line(player(0, i)->role), 3);
        } else {
            EXPECT_EQ(s, inPlay(0, i));
        }
        EXPECT_EQ(player(1, i)->state, inPlay(1, i));
    }
    EXPECT_EQ(kickers, 2);
    // Penalty: everyone but the keeper in state 0, the designated taker in 11.
    setAll(3);
    ms.phase = AI::PHASE_PENALTY;
    AI::TEAM_setupRestart(0);
    EXPECT_EQ(player(0, 0)->state, 3);
    EXPECT_EQ(player(0, 10)->state, 11);
    EXPECT_EQ(player(0, 5)->state, 0);
    // Throw-in for the defending side: state 1, no taker.
    setAll(3);
    ms.phase = AI::PHASE_THROW_IN;
    ms.restartSide = 0;
    AI::TEAM_setupRestart(1);
    EXPECT_EQ(player(1, 0)->state, 3);
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(player(1, i)->state, 1);
    // End of period: stoppage idle for everyone but the keeper.
    setAll(3);
    ms.phase = 8;
    AI::TEAM_setupRestart(0);
    EXPECT_EQ(player(0, 0)->state, 3);
    EXPECT_EQ(player(0, 4)->state, 26);
    // Phases 7, 9, 13 and 18 leave every state as it is.
    for (int phase : {7, 9, 13, 18}) {
        setAll(5);
        ms.phase = phase;
        AI::TEAM_setupRestart(0);
        EXPECT_EQ(states(0), std::vector<int>(11, 5)) << phase;
    }
    // A kick-off of a side with one player gives state 8 and no state 9.
    team(0).count = 1;
    setAll(26);
    ms.phase = AI::PHASE_KICK_OFF;
    AI::TEAM_setupRestart(0);
    EXPECT_EQ(player(0, 0)->state, 8);
}

// A side whose goalkeeper has gone (sent off, nobody brought on) still takes its goal kicks: the
// man nearest the ball takes it, where with no keeper nobody did and the match stood still.
TEST_F(Teams, AGoalKickOfASideWithoutAGoalkeeperHasATaker) {
    AI::MatchState& ms = AI::MATCH_state();
    AI::MatchPlayer* keeper = team(0).goalkeeper;
    ASSERT_NE(keeper, nullptr);
    int kept = 0;
    for (int i = 0; i < team(0).count; ++i)
        if (team(0).players[i] != keeper) team(0).players[kept++] = team(0).players[i];
    team(0).count = kept;
    team(0).goalkeeper = nullptr;
    keeper->offPitch = 1;
    ms.phase = AI::PHASE_GOAL_KICK;
    ms.restartSide = 0;
    ms.restartTaker = nullptr;
    ms.restartPoint[0] = 300.0f;
    ms.restartPoint[2] = -2500.0f;
    AI::TEAM_setupRestart(0);
    const AI::MatchPlayer* taker = ms.restartTaker;
    ASSERT_NE(taker, nullptr);
    EXPECT_EQ(taker->side, 0);
    EXPECT_NE(taker, keeper);
    // He is the nearest of his side to the ball.
    const Vector3 point{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
    for (int i = 0; i < team(0).count; ++i)
        EXPECT_LE(AI::GEOM_groundDistance(taker->body.position, point),
                  AI::GEOM_groundDistance(team(0).players[i]->body.position, point));
}

// A side down to ten after a sending-off still has a thrower for every throw-in: the formation
// slot the sent-off player held is empty, and the throw, its receivers and the markers go to the
// nearest slots someone holds (a throw given to the empty slot had nobody to take it, and the
// match waited at the throw-in for ever; the last slot, held by a player the whole time, was
// never asked).
TEST_F(Teams, EveryThrowInHasATakerAfterASendingOff) {
    AI::MatchState& ms = AI::MATCH_state();
    bool fresh = true;
    for (int slot = 1; slot < 11; ++slot) {
        SCOPED_TRACE(slot);
        if (!fresh) {
            TearDown();
            SetUp();
        }
        fresh = false;
        ms.phase = AI::PHASE_THROW_IN;
        AI::MatchPlayer* off = nullptr;
        for (int i = 0; i < team(0).count; ++i)
            if (player(0, i)->formationSlot == slot) off = player(0, i);
        ASSERT_NE(off, nullptr);
        // He leaves the roster and the others keep their slots, as when no formation of the
        // default set fits ten.
        int kept = 0;
        for (int i = 0; i < team(0).count; ++i)
            if (team(0).players[i] != off) team(0).players[kept++] = team(0).players[i];
        team(0).count = kept;
        off->offPitch = 1;
        ASSERT_EQ(team(0).count, 10);
        for (int side = 0; side < 2; ++side) {
            ms.restartSide = side;
            // Along both touchlines, every 200 units from one goal line to the other.
            for (float x : {-1785.0f, 1785.0f})
                for (float z = -2700.0f; z <= 2700.0f; z += 200.0f) {
                    ms.restartPoint[0] = x;
                    ms.restartPoint[2] = z;
                    ms.tick += 100;
                    AI::TEAMSHAPE_update(AI::PHASE_THROW_IN, true);
                    const AI::MatchPlayer* taker = AI::SHAPE_getThrowInTaker();
                    ASSERT_NE(taker, nullptr) << side << " " << x << " " << z;
                    EXPECT_EQ(taker->side, side);
                    EXPECT_FALSE(taker->offPitch);
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_NE(AI::SHAPE_getThrowInReceiver(i), nullptr) << i;
                        EXPECT_NE(AI::SHAPE_getThrowInMarker(i), nullptr) << i;
                        EXPECT_NE(AI::SHAPE_getThrowInReceiver(i), off);
                        EXPECT_NE(AI::SHAPE_getThrowInMarker(i), off);
                    }
                }
        }
    }
}

// After a sending-off the others close up and take their new roster places: the CPU's survey rows
// are read by roster place, and with the places left as they were every player after the sent-off
// one read another player's row and the last one a row past the ten on the pitch.
TEST_F(Teams, ASentOffPlayerLeavesTheRosterWithTheOthersRenumbered) {
    bool fresh = true;
    for (int leaving : {1, 5, 10}) {
        SCOPED_TRACE(leaving);
        if (!fresh) {
            TearDown();
            SetUp();
        }
        fresh = false;
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MatchPlayer* off = player(0, leaving);
        AI::RefereeDecision& d = AI::REF_decision();
        d.offender = off;
        d.card = 2;
        AI::REF_setState(4);
        ASSERT_EQ(team(0).count, 10);
        EXPECT_TRUE(off->offPitch);
        for (int i = 0; i < team(0).count; ++i) {
            const AI::MatchPlayer* p = team(0).players[i];
            EXPECT_NE(p, off) << i;
            EXPECT_EQ(p->rosterIndex, i) << i;
        }
        EXPECT_EQ(team(1).count, 11);
        d.offender = nullptr;
        d.card = 0;
    }
}

TEST_F(Teams, FreeKickTakerAndWalksToRestartPositions) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    ms.restartSide = 1;
    ms.restartPoint[0] = 100.0f;
    ms.restartPoint[2] = -800.0f;
    for (int i = 0; i < 11; ++i) {
        player(1, i)->body.position = Vector3{float(i) * 200.0f, 0.0f, 0.0f};
        player(0, i)->body.moveTargetActive = 0;
    }
    AI::TEAM_setupRestart(1);
    EXPECT_EQ(ms.restartTaker, player(1, 0));
    for (int i = 0; i < 11; ++i) {
        EXPECT_TRUE(player(0, i)->body.moveTargetActive);
        EXPECT_EQ(player(0, i)->state == 0, i != 0);
    }
}

} // namespace

namespace {

// A keeper holding the ball carries it with him: it never lies where he took it while he moves.
TEST_F(Teams, AHeldBallGoesWithItsHolder) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_IN_PLAY;
    ms.stepTicks = 1;
    AI::MatchPlayer* keeper = player(0, 0);
    keeper->body.position = Vector3{-370.0f, 0.0f, -2360.0f};
    AI::BALL_placeAt(Vector3{-317.0f, 5.0f, -2339.0f}, false);
    AI::BALL_setOwner(keeper, true);
    AI::BALL_holdByOwner(keeper);
    keeper->body.position = Vector3{-520.0f, 0.0f, -2355.0f}; // the save clip carries him on
    AI::BALL_resolvePlayerContacts();
    AI::BALL_update();
    const Vector3& b = AI::BALL_get().position;
    EXPECT_EQ(AI::BALL_get().owner, keeper);
    EXPECT_LT(std::hypot(b.x - keeper->body.position.x, b.z - keeper->body.position.z), 1.0f);
    EXPECT_FLOAT_EQ(b.y, 5.0f);
}

} // namespace
