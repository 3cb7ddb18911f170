// Shot preparation and execution on the real ball: the request a shooter's attributes and the
// team AI answers give, the launch variant each case takes, the flight towards the aim point,
// the refused and shooter-less kicks, the keeper alignment, and the ratings team AI reads.
#include <cmath>
#include <cstring>

#include "gamedb/team_sheet.h"
#include "match/ball_flight.h"
#include "match/ball_tables.h"
#include "match/ball_path.h"
#include "match/difficulty.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_stats.h"
#include "match/shot.h"
#include "match/tests/kick_fixture.h"
#include "platform/maths.h"
#include "teamai/team_services.h"

namespace {

int gHumans[2];
float gPressure;
float gRatio = 1.0f;

const AI::MatchPeopleHooks& peopleHooks() {
    static AI::MatchPeopleHooks h{};
    h.humanControllers = [](int side) { return gHumans[side == 1 ? 1 : 0]; };
    return h;
}

const AI::BallWorldHooks& worldHooks() {
    static AI::BallWorldHooks h{};
    h.teamOf = [](const AI::MatchPlayer* p) { return p->side; };
    h.attackEnd = [](int team) { return team == 0 ? 1 : 0; };
    h.playerHandle = [](const AI::MatchPlayer* p) -> int32_t { return p->index; };
    h.positionOf = [](const AI::MatchPlayer* p, Vector3* out) {
        *out = p->body.position;
        return true;
    };
    return h;
}

class ShotExecuteTest : public kick_test::KickTest {
  protected:
    void SetUp() override {
        KickTest::SetUp();
        TEAMSHEET_resetForTests();
        AI::STATS_reset();
        AI::SHOT_reset();
        AI::SHOT_setHooks(nullptr);
        AI::KICK_setKeeperAlignHooks(nullptr);
        AI::BALL_setWorldHooks(&worldHooks());
        gHumans[0] = gHumans[1] = 0;
        gPressure = 0.0f;
        gRatio = 1.0f;
        AI::MATCH_setPeopleHooks(&peopleHooks());
        hl = AI::FIELD_get().halfLength;
        shooter = makePlayer(0, 9, 5001, {0.0f, 0.0f, hl - 1000.0f});
        setAttributes(0, 9, 60, 60, 60);
        keeper = makePlayer(1, 0, 6001, {0.0f, 0.0f, hl - 40.0f});
        keeper.role = 0;
        AI::MATCH_team(1).goalkeeper = &keeper;
        ballAtFeet();
    }
    void TearDown() override {
        AI::MATCH_setPeopleHooks(nullptr);
        AI::SHOT_setHooks(nullptr);
        AI::KICK_setKeeperAlignHooks(nullptr);
        AI::BALL_resetPhysicsOverride();
        AI::DIFFICULTY_reset();
        TEAMSHEET_resetForTests();
        KickTest::TearDown();
    }
    static AI::MatchPlayer makePlayer(int side, int index, int id, const Vector3& at) {
        AI::MatchPlayer p{};
        p.side = side;
        p.index = index;
        p.stamina = 1.0f;
        p.fitness = 1.0f;
        p.body.position = at;
        p.body.facing = side == 0 ? 0.0f : -0.5f;
        p.body.maxSpeed = 8.0f;
        TEAMSHEET_get()->teams[side].players[index].playerId = id;
        return p;
    }
    static void setAttributes(int side, int index, int accuracy, int power, int composure) {
        TeamSheetPlayer& slot = TEAMSHEET_get()->teams[side].players[index];
        slot.attributes[AI::ATTR_SHOT_ACCURACY] = uint8_t(accuracy);
        slot.attributes[AI::ATTR_SHOT_POWER] = uint8_t(power);
        slot.attributes[AI::ATTR_COMPOSURE] = uint8_t(composure);
        slot.attributes[AI::ATTR_BALANCE] = 50;
    }
    void ballAtFeet() {
        const Vector3& p = shooter.body.position;
        AI::BALL_placeAt(Vector3{p.x, 0.0f, p.z + 10.0f}, false);
    }
    // The x at which the predicted flight first reaches z (NaN when it does not within 200
    // ticks).
    static float crossingX(float z) {
        Vector3 prev = AI::BALL_get().position;
        for (int k = 1; k <= 200; ++k) {
            Vector3 p;
            AI::BALL_getPredictedPos(k, true, &p);
            if (p.z >= z) {
                const float t = (z - prev.z) / (p.z - prev.z);
                return prev.x + t * (p.x - prev.x);
            }
            prev = p;
        }
        return NAN;
    }

    float hl = 0.0f;
    AI::MatchPlayer shooter{};
    AI::MatchPlayer keeper{};
};

TEST_F(ShotExecuteTest, PrepareFillsTheRequestFromAttributesAndTeamAi) {
    setAttributes(0, 9, 95, 60, 95); // finesse: accuracy and composure both above 94
    AI::ShotHooks hooks{};
    hooks.pressure = [](const AI::MatchPlayer*, int32_t* band) {
        *band = 1;
        return 0.5f;
    };
    AI::SHOT_setHooks(&hooks);
    AI::SHOT_prepare(&shooter, 0.02f, 5.0f, false);
    const AI::ShotRequest& s = AI::SHOT_get();
    ASSERT_EQ(s.shooter, &shooter);
    EXPECT_FLOAT_EQ(s.accuracy, 0.95f);
    EXPECT_EQ(s.accuracyClass, AI::ATTRCLASS_EXCELLENT);
    EXPECT_EQ(s.finesse, 1);
    EXPECT_EQ(s.pressureBand, 1);
    EXPECT_EQ(s.duration, 22 + 6); // composure excellent: 0.5 x 0.6 x 20
    EXPECT_NEAR(s.distance, 1000.0f, 0.01f);
    EXPECT_NEAR(s.aimX, 1000.0f * MATH_tan(0.02f), 0.01f);
    float low, high;
    AI::SHOT_computePowerWindow(1000.0f, 0.95f, false, &low, &high);
    EXPECT_FLOAT_EQ(s.windowLow, low);
    EXPECT_EQ(AI::SHOT_getDuration(&shooter), 28);
    EXPECT_EQ(AI::SHOT_getDuration(&keeper), 22);

    // Without hooks: no pressure, band 2, the plain duration; a composure of 94 is no finesse.
    AI::SHOT_setHooks(nullptr);
    setAttributes(0, 9, 95, 60, 94);
    AI::SHOT_prepare(&shooter, 0.25f, 5.0f, false); // along the goal line: the fixed tangent
    EXPECT_EQ(AI::SHOT_get().finesse, 0);
    EXPECT_EQ(AI::SHOT_get().pressureBand, 2);
    EXPECT_EQ(AI::SHOT_get().duration, 22);
    EXPECT_TRUE(std::isfinite(AI::SHOT_get().aimX));

    // A high volley is aimed with the heading attribute at 0.7 and one class lower.
    TEAMSHEET_get()->teams[0].players[9].attributes[AI::ATTR_HEADING] = 80; // good
    AI::BALL_placeAt(Vector3{0.0f, 120.0f, hl - 990.0f}, false);
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, true);
    EXPECT_NEAR(AI::SHOT_get().accuracy, 0.56f, 1e-6f);
    EXPECT_EQ(AI::SHOT_get().accuracyClass, AI::ATTRCLASS_AVERAGE);
    EXPECT_EQ(AI::SHOT_get().finesse, 0);
}

TEST_F(ShotExecuteTest, ButtonTenMakesAnAssistedShotWithTheStickMagnitude) {
    AI::ControllerRecord pad{};
    pad.logicalButtons = 1u << 10;
    pad.magnitude = 0.4f;
    shooter.controller = &pad;
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    EXPECT_EQ(AI::SHOT_get().assisted, 1);
    EXPECT_FLOAT_EQ(AI::SHOT_get().stickMagnitude, 0.4f);
    EXPECT_EQ(AI::SHOT_get().chip, 0); // assisted shots never take the chip decision

    // The assisted shot's window is measured to the goalkeeper when he is nearer.
    keeper.body.position = {0.0f, 0.0f, hl - 1000.0f + 300.0f};
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    float low, high;
    AI::SHOT_computePowerWindow(300.0f, 0.6f, false, &low, &high);
    EXPECT_NEAR(AI::SHOT_get().windowLow, low, 1e-5f);
}

TEST_F(ShotExecuteTest, ChipDecisionEarlyAnswers) {
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    const AI::ShotRequest s = AI::SHOT_get();
    EXPECT_TRUE(AI::SHOT_chipDecision(s, false, 600.0f, 0.0f));   // closer than 672
    EXPECT_FALSE(AI::SHOT_chipDecision(s, true, 1000.0f, 0.0f));  // volley beyond 960
    EXPECT_FALSE(AI::SHOT_chipDecision(s, false, 1700.0f, 0.0f)); // too far out
    AI::BALL_placeAt(Vector3{0.0f, 70.0f, 0.0f}, false);
    EXPECT_FALSE(AI::SHOT_chipDecision(s, false, 600.0f, 0.0f)); // ball above 64
}

TEST_F(ShotExecuteTest, CurlNeedsSpeedRoomAndTheRightFoot) {
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    AI::ShotRequest s = AI::SHOT_get();
    s.accuracyClass = AI::ATTRCLASS_EXCELLENT;
    s.stickMagnitude = 0.5f;
    const float k = 0.045318604f;
    struct Case {
        const char* what;
        uint32_t flags;
        float speed;
        bool human;
        float curl;
    } cases[] = {
        {"right foot bends negative", 0x50, 30.0f, false, -k * 0.6f},
        {"not the way a right foot bends", 0x30, 30.0f, false, 0.0f},
        {"outside of the foot", 0x20, 30.0f, false, k * 0.66f * 0.6f},
        {"slow", 0x50, 23.0f, false, 0.0f},
        {"no curl asked", 0x10, 30.0f, false, 0.0f},
        {"human, excellent", 0x50, 30.0f, true, -k * (0.5f * 0.3f + 1.2f) * 1.25f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AI::SHOT_curl(s, c.speed, c.flags, c.human), c.curl, 1e-6f) << c.what;
    // Within 576 units of the aim point there is no curl.
    AI::BALL_placeAt(Vector3{s.aimX, 0.0f, hl - 500.0f}, false);
    EXPECT_EQ(AI::SHOT_curl(s, 30.0f, 0x50, false), 0.0f);
    // A left-footed shooter bends it the other way.
    TEAMSHEET_get()->teams[0].players[9].leftFooted = 1;
    ballAtFeet();
    EXPECT_NEAR(AI::SHOT_curl(s, 30.0f, 0x30, false), k * 0.6f, 1e-6f);
}

TEST_F(ShotExecuteTest, LaunchSpeedAndStandardElevationAtTheirEdges) {
    setAttributes(0, 9, 60, 90, 60); // excellent shot power
    shooter.body.position = {0.0f, 0.0f, hl - 1200.0f};
    ballAtFeet();
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    AI::ShotRequest s = AI::SHOT_get();
    s.chip = 0;
    float mn, mx;
    AI::SHOT_speedRange(s.distance, false, 0.0f, 0, &mn, &mx);
    const float pf = AI::SHOT_powerFactor(s, 0x10, false, s.windowLow, 0.0f);
    // Beyond 960 with no pressure, excellent power: the top speed + 8 percent; a bar exactly at
    // the window's low end already gives it.
    EXPECT_NEAR(AI::SHOT_launchSpeed(s, 0x10, s.windowLow), mx * 1.08f * pf, 1e-3f);
    EXPECT_LT(AI::SHOT_launchSpeed(s, 0x10, s.windowLow - 0.01f), mx * 1.08f * pf);
    s.pressure = 0.2f;
    EXPECT_NEAR(AI::SHOT_launchSpeed(s, 0x10, s.windowLow), mx * pf, 1e-3f);

    // At the low end the launch is the in-window one: a target height of 0 on the goal line.
    float e, h;
    s.distance = 900.0f; // not beyond 960: a low shot is flat
    EXPECT_TRUE(AI::SHOT_standardElevation(s, s.windowLow, &e, &h));
    EXPECT_EQ(h, 0.0f);
    EXPECT_FALSE(AI::SHOT_standardElevation(s, s.windowLow - 0.01f, &e, &h));
    EXPECT_EQ(e, 0.0f);
    // Above the window, a finesse shooter's height grows by 96 over the room above it.
    const float cb = AI::FIELD_get().crossbarHeight;
    s.windowHigh = 0.7f;
    s.finesse = 1;
    ASSERT_TRUE(AI::SHOT_standardElevation(s, 0.85f, &e, &h));
    EXPECT_NEAR(h, cb * 1.05f + 0.15f * 96.0f / 0.3f, 1e-3f);
    s.finesse = 0;
    ASSERT_TRUE(AI::SHOT_standardElevation(s, 0.85f, &e, &h));
    EXPECT_NEAR(h, cb * 1.05f + 0.15f * 192.0f / 0.3f, 1e-3f);
    // Far out the in-window launch is an elevation of up to 8 degrees.
    s.distance = 2000.0f;
    ASSERT_FALSE(AI::SHOT_standardElevation(s, s.windowLow + (0.7f - s.windowLow) / 2, &e, &h));
    EXPECT_NEAR(e, 4.0f / 360.0f, 1e-6f);
}

TEST_F(ShotExecuteTest, AFinesseShooterGetsTheLowerSpeedCap) {
    setAttributes(0, 9, 95, 60, 95);
    shooter.body.position = {0.0f, 0.0f, hl - 700.0f};
    ballAtFeet();
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    const AI::ShotRequest& s = AI::SHOT_get();
    ASSERT_EQ(s.finesse, 1);
    float mn, mx;
    AI::SHOT_speedRange(s.distance, false, 0.0f, 0, &mn, &mx); // not finesse: x 0.95 when near
    const float pf = AI::SHOT_powerFactor(s, 0x10, s.chip != 0, 1.0f, 0.0f);
    EXPECT_NEAR(AI::SHOT_launchSpeed(s, 0x10, 1.0f), mx / 0.95f * 0.96f * pf, 1e-3f);
}

TEST_F(ShotExecuteTest, AnExecutedShotFliesAtTheAimPointAndIsCounted) {
    shooter.body.position = {0.0f, 0.0f, hl - 600.0f}; // within 640: no miss roll
    ballAtFeet();
    AI::SHOT_prepare(&shooter, 0.03f, 5.0f, false);
    AI::ShotRequest& s = AI::SHOT_get();
    s.chip = 0;
    const float bar = s.windowLow + 0.5f * (s.windowHigh - s.windowLow);
    const int serialBefore = AI::BALL_get().flightSerial;
    int result = -1;
    AI::KICK_execute(&s, 0.03f, 0x10, bar, 0.0f, &result);
    ASSERT_EQ(result, AI::KICK_LAUNCHED);
    EXPECT_GT(AI::BALL_get().flightSerial, serialBefore);
    EXPECT_EQ(s.shooter, nullptr);
    EXPECT_EQ(AI::SHOT_getKickSerial(), AI::BALL_get().flightSerial);
    EXPECT_EQ(AI::BALL_get().lastKicker, &shooter);
    // Straight on the real flight: it crosses the goal line where it was aimed, under the bar.
    const float x = crossingX(hl);
    ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(x, s.aimX, 6.0f);
    EXPECT_TRUE(AI::BALLPATH_isGoalPredicted());
    EXPECT_EQ(AI::STATS_side(0).shotAttempts, 1);
    EXPECT_EQ(AI::STATS_side(0).shotsOnGoal, 1);
}

TEST_F(ShotExecuteTest, LaunchVariantPerCase) {
    AI::ControllerRecord pad{};
    struct Case {
        const char* what;
        bool assisted;
        int humans;
        uint32_t flags;
        bool override;
        int touchKind;
    } cases[] = {
        {"standard", false, 0, 0x10, true, 0x10},
        {"assisted: no override", true, 1, 0x10, false, 0x10},
        {"human drive", false, 1, 0x14, true, 8},
        {"0x04 without a human team is standard", false, 0, 0x14, true, 0x14},
    };
    for (const Case& c : cases) {
        ballAtFeet();
        AI::BALL_resetPhysicsOverride();
        AI::BALL_restorePhysics();
        gHumans[0] = c.humans;
        pad.logicalButtons = c.assisted ? 1u << 10 : 0u;
        pad.magnitude = 0.0f;
        shooter.controller = c.assisted ? &pad : nullptr;
        AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
        AI::ShotRequest& s = AI::SHOT_get();
        s.chip = 0;
        int result = -1;
        const bool overridden = AI::KICK_execute(&s, 0.0f, c.flags, 0.6f, 0.0f, &result);
        ASSERT_EQ(result, AI::KICK_LAUNCHED) << c.what;
        EXPECT_EQ(overridden, c.override) << c.what;
        EXPECT_EQ(AI::BALL_get().touchKind, c.touchKind) << c.what;
        if (c.assisted) {
            EXPECT_FLOAT_EQ(AI::BALL_get().backspin, 0.2f) << c.what;
        }
        if (c.touchKind == 8) {
            const Vector3& v = AI::BALL_get().path.launchVelocity;
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            EXPECT_GE(speed, 16.0f - 1e-3f) << c.what;
            EXPECT_LE(speed, 27.0f + 1e-3f) << c.what;
            EXPECT_FLOAT_EQ(AI::BALL_get().spin, 0.04f) << c.what;
        }
    }
}

TEST_F(ShotExecuteTest, NoShooterOrNoSolvedLaunchLeavesTheBallAlone) {
    AI::SHOT_reset();
    const int serial = AI::BALL_get().flightSerial;
    int result = -1;
    EXPECT_FALSE(AI::KICK_execute(&AI::SHOT_get(), 0.0f, 0x10, 0.5f, 0.0f, &result));
    EXPECT_EQ(result, AI::KICK_NO_PLAYER);
    EXPECT_EQ(AI::BALL_get().flightSerial, serial);

    // An assisted lob the solver cannot find (a world without gravity has no apex to solve
    // for): reported, and the ball stays as it was.
    SettingsDatabase::Instance().SetFloat("BALL_GRAVITY", 0.0f);
    AI::BALL_restorePhysics();
    AI::ControllerRecord pad{};
    pad.logicalButtons = 1u << 10;
    shooter.controller = &pad;
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    AI::ShotRequest& s = AI::SHOT_get();
    ASSERT_EQ(s.assisted, 1);
    const int before = AI::BALL_get().flightSerial;
    const Vector3 at = AI::BALL_get().position;
    const float bar = (s.windowLow + s.windowHigh) / 2.0f;
    EXPECT_FALSE(AI::KICK_execute(&s, 0.0f, 0x10, bar, 0.0f, &result));
    EXPECT_EQ(result, AI::KICK_REFUSED);
    EXPECT_EQ(AI::BALL_get().flightSerial, before);
    EXPECT_EQ(AI::BALL_get().position.z, at.z);
    EXPECT_EQ(AI::BALL_get().path.launchVelocity.z, 0.0f);
    EXPECT_EQ(AI::STATS_side(0).shotAttempts, 0);
    EXPECT_EQ(s.shooter, nullptr);
}

TEST_F(ShotExecuteTest, StyleBits) {
    AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
    AI::SHOT_get().chip = 0;
    const uint32_t plain = AI::SHOT_chooseStyle(0.5f, false);
    EXPECT_EQ(plain & ~0x0cu, 160u + 128u); // right foot, no curl
    TEAMSHEET_get()->teams[0].players[9].leftFooted = 1;
    AI::SHOT_get().chip = 1;
    const uint32_t left = AI::SHOT_chooseStyle(0.5f, false);
    EXPECT_EQ(left & ~0x0cu, 160u + 128u - 16u + 64u);
    EXPECT_EQ(AI::SHOT_chooseStyle(0.5f, false) & AI::SHOTSTYLE_SOFT, 0u); // 1000 out, no rush
    AI::ShotHooks hooks{};
    hooks.keeperRushing = [](const AI::MatchPlayer*) { return true; };
    AI::SHOT_setHooks(&hooks);
    EXPECT_NE(AI::SHOT_chooseStyle(0.5f, false) & AI::SHOTSTYLE_SOFT, 0u);
}

// --- Keeper alignment -------------------------------------------------------------------------

struct AlignCalls {
    int planned, stamped, cleared, alerted;
    int saveKind;
    bool overBar;
    Vector3 point;
    int tick;
    bool chooses;
};
AlignCalls gAlign;

const AI::KeeperAlignHooks& alignHooks() {
    static AI::KeeperAlignHooks h{};
    h.clearTransient = [](AI::MatchPlayer*) { ++gAlign.cleared; };
    h.saveChoice = [](AI::MatchPlayer*) { return gAlign.chooses; };
    h.planSave = [](AI::MatchPlayer*, int kind, float, bool overBar, int, int, Vector3* point,
                    int* tick) {
        ++gAlign.planned;
        gAlign.saveKind = kind;
        gAlign.overBar = overBar;
        *point = gAlign.point;
        *tick = gAlign.tick;
        return true;
    };
    h.stampPlan = [](AI::MatchPlayer*, int32_t) { ++gAlign.stamped; };
    return h;
}

class AlignTest : public ShotExecuteTest {
  protected:
    void SetUp() override {
        ShotExecuteTest::SetUp();
        gAlign = AlignCalls{};
        gAlign.chooses = true;
        gAlign.tick = 37;
    }
    // A shot from 600 out straight at the goal the keeper guards.
    void shoot(float vy) { launch(Vector3{0.0f, 0.0f, hl - 600.0f}, Vector3{0.0f, vy, 28.0f}); }
};

TEST_F(AlignTest, TheLaunchMeetsTheKeepersPlan) {
    AI::KICK_setKeeperAlignHooks(&alignHooks());
    struct Case {
        const char* what;
        float vy;
        int kind;
        Vector3 point;
        bool toPoint;  // launchToPoint (first bounce at the point) rather than kickToTarget
        bool grounded; // the point put on the ground
    } cases[] = {
        {"low contact of kind 2", 3.0f, 2, {20.0f, 10.0f, 0.0f}, true, false},
        {"flat ground shot", 0.0f, 0x10, {-30.0f, 20.0f, 0.0f}, true, true},
        {"in the air", 3.0f, 0x10, {25.0f, 100.0f, 0.0f}, false, false},
    };
    for (const Case& c : cases) {
        shoot(c.vy);
        gAlign.point = c.point;
        gAlign.point.z = hl - 60.0f;
        const int serial = AI::BALL_get().flightSerial;
        AI::BALL_alignShotWithKeeper(&shooter, 0.0f, c.kind, 0, 0);
        ASSERT_EQ(gAlign.planned, 1) << c.what;
        gAlign.planned = 0;
        EXPECT_EQ(gAlign.saveKind, 0) << c.what;
        EXPECT_GT(AI::BALL_get().flightSerial, serial) << c.what;
        EXPECT_EQ(AI::BALL_get().touchKind, AI::KICK_TOUCH_SUPPRESS) << c.what;
        const AI::BallState& b = AI::BALL_get();
        EXPECT_EQ(b.firstBounceTick == gAlign.tick && b.firstBouncePoint.x == c.point.x, c.toPoint)
            << c.what;
        if (!c.toPoint) {
            Vector3 at;
            AI::BALL_getPredictedPos(gAlign.tick, true, &at);
            EXPECT_NEAR(at.x, c.point.x, 4.0f) << c.what;
            EXPECT_NEAR(at.z, gAlign.point.z, 4.0f) << c.what;
        }
        if (c.grounded) {
            EXPECT_EQ(AI::BALL_get().spin, 0.0f) << c.what;
        }
    }
    EXPECT_EQ(gAlign.stamped, 3);
}

// A shot on target stays on target in the statistics whether or not the keeper's plan turns the
// flight into his hands.
TEST_F(AlignTest, AShotTheKeeperStopsIsStillCountedOnTarget) {
    AI::KICK_setKeeperAlignHooks(&alignHooks());
    struct Case {
        const char* what;
        bool chooses;
        bool relaunched; // the flight is sent to meet his hands
    } cases[] = {
        {"the keeper saves: the flight is sent to his hands", true, true},
        {"the keeper is beaten: the flight keeps its course", false, false},
    };
    for (const Case& c : cases) {
        // Each shot on its own: a shot left unresolved is off target once another is struck.
        AI::STATS_reset();
        shooter.body.position = {0.0f, 0.0f, hl - 600.0f};
        ballAtFeet();
        gAlign.chooses = c.chooses;
        // His hands inside the near post: the flight sent there would run on wide of it.
        gAlign.point = {-150.0f, 60.0f, hl - 200.0f};
        gAlign.tick = 15;
        AI::SHOT_prepare(&shooter, 0.03f, 5.0f, false);
        AI::ShotRequest& s = AI::SHOT_get();
        s.chip = 0;
        const float bar = s.windowLow + 0.5f * (s.windowHigh - s.windowLow);
        int result = -1;
        AI::KICK_execute(&s, 0.03f, 0x10, bar, 0.0f, &result);
        ASSERT_EQ(result, AI::KICK_LAUNCHED) << c.what;
        Vector3 at;
        AI::BALL_getPredictedPos(gAlign.tick, true, &at);
        const bool meets =
            std::fabs(at.x - gAlign.point.x) < 4.0f && std::fabs(at.z - gAlign.point.z) < 4.0f;
        EXPECT_EQ(meets, c.relaunched) << c.what;
        EXPECT_EQ(AI::STATS_side(0).shotAttempts, 1) << c.what;
        EXPECT_EQ(AI::STATS_side(0).shotsOnGoal, 1) << c.what;
    }
}

TEST_F(AlignTest, AnOverrideAskedForIsSolvedWithItsOwnTablesAndTheTablesComeBack) {
    AI::KICK_setKeeperAlignHooks(&alignHooks());
    shoot(3.0f);
    // Asked for but not flying yet: the solve must use tables built for the override.
    AI::BALL_setPhysicsOverride(AI::BALL_get().tuning.airResistanceY * 2.0f,
                                AI::BALL_get().tuning.airResistanceXZ * 0.4f,
                                AI::BALL_get().tuning.gravity * 0.8f);
    AI::BALL_restorePhysics();
    ASSERT_TRUE(AI::BALL_isPhysicsOverrideRequested());
    ASSERT_FALSE(AI::BALL_isPhysicsOverrideActive());
    const AI::BallTables before = AI::BALL_tables();
    gAlign.point = {25.0f, 100.0f, hl - 60.0f};
    gAlign.tick = 40;
    AI::BALL_alignShotWithKeeper(&shooter, 0.0f, 0x10, 0, 0);
    ASSERT_EQ(gAlign.planned, 1);
    EXPECT_TRUE(AI::BALL_isPhysicsOverrideActive());
    EXPECT_EQ(std::memcmp(&before, &AI::BALL_tables(), sizeof(before)), 0);
    Vector3 at;
    AI::BALL_getPredictedPos(gAlign.tick, true, &at);
    EXPECT_NEAR(at.x, gAlign.point.x, 4.0f);
    EXPECT_NEAR(at.z, gAlign.point.z, 4.0f);

    // The rebuilt rows are those a whole build under the override gives.
    AI::BALL_rebuildFlightRows(41);
    const AI::BallTables partial = AI::BALL_tables();
    AI::BALL_buildTables();
    EXPECT_EQ(std::memcmp(partial.travel, AI::BALL_tables().travel, 41 * sizeof(uint16_t)), 0);
    EXPECT_EQ(std::memcmp(partial.curve, AI::BALL_tables().curve, 41 * sizeof(uint16_t)), 0);
    EXPECT_NE(std::memcmp(partial.travel, before.travel, 41 * sizeof(uint16_t)), 0);
    AI::BALL_clearPhysicsOverride();
    AI::BALL_restorePhysics();
    AI::BALL_tables() = before;
}

TEST_F(AlignTest, NothingIsRelaunchedWithoutAPlanOrForAMissKind) {
    // No hooks: nothing happens.
    shoot(3.0f);
    int serial = AI::BALL_get().flightSerial;
    AI::BALL_alignShotWithKeeper(&shooter, 0.0f, 0x10, 0, 0);
    EXPECT_EQ(AI::BALL_get().flightSerial, serial);

    AI::KICK_setKeeperAlignHooks(&alignHooks());
    // The keeper who fails his save choice plans a miss (kind 1; 2 in penalty kinds): the plan is
    // stamped but the ball is not moved.
    gAlign.chooses = false;
    gAlign.point = {0.0f, 50.0f, hl - 60.0f};
    struct {
        int kind, saveKind;
        bool relaunched;
    } cases[] = {{0x10, 1, false}, {4, 2, true}};
    for (const auto& c : cases) {
        shoot(3.0f);
        serial = AI::BALL_get().flightSerial;
        AI::BALL_alignShotWithKeeper(&shooter, 0.0f, c.kind, 0, 0);
        EXPECT_EQ(gAlign.saveKind, c.saveKind) << c.kind;
        EXPECT_EQ(AI::BALL_get().flightSerial > serial, c.relaunched) << c.kind;
    }
    EXPECT_EQ(gAlign.stamped, 2);

    // A keeper outside his area, or of a team marked in possession, is left alone.
    gAlign = AlignCalls{};
    gAlign.chooses = true;
    keeper.body.position.z = hl - 1200.0f;
    shoot(3.0f);
    AI::BALL_alignShotWithKeeper(&shooter, 0.0f, 0x10, 0, 0);
    keeper.body.position.z = hl - 40.0f;
    AI::MATCH_team(1).possessionMark = 1;
    shoot(3.0f);
    AI::BALL_alignShotWithKeeper(&shooter, 0.0f, 0x10, 0, 0);
    AI::MATCH_team(1).possessionMark = 0;
    EXPECT_EQ(gAlign.planned, 0);
    EXPECT_EQ(gAlign.cleared, 0);
}

// A shot running wide of the post is left to go out unless it comes at him: his dive may not
// turn a ball bound for a goal kick onto his hands.
TEST_F(AlignTest, AShotGoingWideAwayFromHimIsLeftToRunOut) {
    AI::KICK_setKeeperAlignHooks(&alignHooks());
    struct Case {
        const char* what;
        float keeperX;
        int kind;
        int saveKind;
        bool relaunched;
    } cases[] = {
        {"wide of the far post, keeper central", 0.0f, 0x10, 1, false},
        {"wide, keeper standing in its path", 210.0f, 0x10, 0, true},
        {"a penalty kick is saved as before", 0.0f, 4, 0, true},
    };
    for (const Case& c : cases) {
        gAlign = AlignCalls{};
        gAlign.chooses = true;
        gAlign.tick = 20;
        gAlign.point = {c.keeperX, 40.0f, hl - 60.0f};
        keeper.body.position = {c.keeperX, 0.0f, hl - 40.0f};
        // From 600 out, crossing the goal line about 225 from the middle: outside the post.
        launch(Vector3{0.0f, 0.0f, hl - 600.0f}, Vector3{10.5f, 0.0f, 28.0f});
        const float x = crossingX(hl);
        ASSERT_GT(x, AI::FIELD_get().goalHalfWidth) << c.what;
        ASSERT_LT(x, AI::FIELD_get().goalHalfWidth + 64.0f) << c.what;
        const int serial = AI::BALL_get().flightSerial;
        AI::BALL_alignShotWithKeeper(&shooter, 0.0f, c.kind, 0, 0);
        ASSERT_EQ(gAlign.planned, 1) << c.what;
        EXPECT_EQ(gAlign.saveKind, c.saveKind) << c.what;
        EXPECT_EQ(AI::BALL_get().flightSerial > serial, c.relaunched) << c.what;
    }
}

// --- Ratings ----------------------------------------------------------------------------------

class RatingTest : public ShotExecuteTest {
  protected:
    void SetUp() override {
        ShotExecuteTest::SetUp();
        TeamSheetPlayer& k = TEAMSHEET_get()->teams[1].players[0];
        k.attributes[AI::ATTR_REFLEXES] = 50;
        k.attributes[3] = 50;
        AI::DIFFICULTY_reset();
        cpuSkill(50);
        // The human keeper's value differs between matches with and without a CPU team.
        for (int row = 0; row < AI::DIFFICULTY_PROFILES; ++row)
            AI::DIFFICULTY_get().profiles[row][AI::DIFFKEY_HUMAN_GOALIE_SKILL] = row < 5 ? 40 : 50;
        AI::MATCH_state().periodLength = 2700;
    }
    static void cpuSkill(int v) {
        for (int row = 0; row < AI::DIFFICULTY_PROFILES; ++row)
            AI::DIFFICULTY_get().profiles[row][AI::DIFFKEY_CPU_GOALIE_SKILL] = v;
    }
    static void goals(int n) { AI::STATS_get().goalCount = n; }
    // The rating before the shot steps.
    float base() const { return 50.0f * 1.6f * (1.15f - 0.15f) * (1.05f - 0.05f); }
};

TEST_F(RatingTest, SaveRatingSteps) {
    // No shot pending: the rating as it stands, unclamped.
    EXPECT_NEAR(AI::SHOT_getSaveRating(&keeper), base(), 1e-3f);
    const float shooterTerm = 1.2f - 0.003f * 60.0f;
    struct Case {
        const char* what;
        int goals;
        int practice;
        bool chip;
        float shooterX, shooterZ; // from the goal line
        float ballKeeperDistance;
        int tick; // with a period of 60 seconds (3000 ticks)
        float factor;
    } cases[] = {
        {"a, c early, d, e: no goal yet", 0, 0, false, 0.0f, 1000.0f, 1000.0f, 0, 0.9f * 0.8f},
        {"a, c late, e: no goal late on", 0, 0, false, 0.0f, 1000.0f, 1000.0f, 3001, 0.9f * 0.7f},
        {"a, c late, e: outside the cone", 0, 0, false, 1500.0f, 300.0f, 1000.0f, 3001,
         0.9f * 0.7f * 0.65f},
        {"a, b, d: chipped", 1, 0, true, 0.0f, 1000.0f, 1000.0f, 0, 0.9f * 0.65f},
        {"a, c, d, e: outside the cone", 2, 0, false, 1500.0f, 300.0f, 1000.0f, 0,
         0.9f * 0.8f * 0.65f},
        {"a, b near the keeper, d, e", 2, 0, false, 0.0f, 1000.0f, 500.0f, 0, 0.9f},
        {"a in practice, d with 3 goals, f", 3, 1, true, 0.0f, 1000.0f, 1000.0f, 0, 0.9f * 0.8f},
        {"b then f: near the keeper", 3, 0, false, 1500.0f, 300.0f, 500.0f, 0, 1.0f},
        {"c then f: many goals far out", 5, 0, false, 1500.0f, 300.0f, 1000.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        goals(c.goals);
        AI::MATCH_state().practiceMode = c.practice;
        AI::MATCH_state().periodLength = 60;
        AI::MATCH_state().tick = c.tick;
        shooter.body.position = {c.shooterX, 0.0f, hl - c.shooterZ};
        AI::SHOT_prepare(&shooter, 0.0f, 5.0f, false);
        AI::SHOT_get().chip = c.chip ? 1 : 0;
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, keeper.body.position.z - c.ballKeeperDistance}, false);
        EXPECT_NEAR(AI::SHOT_getSaveRating(&keeper), base() * shooterTerm * c.factor, 1e-3f)
            << c.what;
    }
    // f: clamped to 1..99.
    cpuSkill(200);
    EXPECT_EQ(AI::SHOT_getSaveRating(&keeper), 99.0f);
    cpuSkill(0);
    EXPECT_EQ(AI::SHOT_getSaveRating(&keeper), 1.0f);
}

TEST_F(RatingTest, SaveRatingBaseForHumanKeepersAndTheStrengthRatio) {
    AI::ShotHooks hooks{};
    hooks.strengthRatio = [](int) { return gRatio; };
    AI::SHOT_setHooks(&hooks);
    const float attrs = (1.15f - 0.15f) * (1.05f - 0.05f);
    gRatio = 5.0f; // clamped to 2
    EXPECT_NEAR(AI::SHOT_getSaveRating(&keeper), (50.0f * 1.6f + 20.0f) * attrs, 1e-3f);
    // A human keeper against a CPU team leading by 2: the human profile value x (0.4 + 0.2 r).
    gRatio = 1.0f;
    gHumans[1] = 1;
    AI::STATS_get().goals[0] = 2;
    EXPECT_NEAR(AI::SHOT_getSaveRating(&keeper), 40.0f * 0.6f * attrs, 1e-3f);
    gHumans[0] = 1; // both human: the other profile set's value alone
    EXPECT_NEAR(AI::SHOT_getSaveRating(&keeper), 50.0f * attrs, 1e-3f);
}

TEST_F(RatingTest, SaveRatingRisesWithTheKeepersReflexes) {
    // No shot pending, so the rating is the base times the keeper's two attribute terms.
    const struct {
        int reflexes;
        float term;
    } cases[] = {{20, 0.91f}, {50, 1.0f}, {90, 1.12f}};
    float previous = 0.0f;
    for (const auto& c : cases) {
        TEAMSHEET_get()->teams[1].players[0].attributes[AI::ATTR_REFLEXES] = uint8_t(c.reflexes);
        const float rating = AI::SHOT_getSaveRating(&keeper);
        EXPECT_NEAR(rating, 50.0f * 1.6f * c.term * (1.05f - 0.05f), 1e-3f) << c.reflexes;
        EXPECT_GT(rating, previous) << "reflexes " << c.reflexes << " save no more";
        previous = rating;
    }
}

// A kick at goal that never went through shot preparation (a computer's aimed shot) is judged by
// the keeper as that kicker's shot: the shooter's terms and the 1..99 clamp apply, and a
// power-bar shot still pending is left as it is.
TEST_F(RatingTest, AKickWithoutAPreparedShotIsRatedAsTheKickersShot) {
    static float seenRating;
    static const AI::MatchPlayer* seenShooter;
    AI::KeeperAlignHooks hooks{};
    hooks.saveChoice = [](AI::MatchPlayer* k) {
        seenRating = AI::SHOT_getSaveRating(k);
        seenShooter = AI::SHOT_get().shooter;
        return true;
    };
    hooks.planSave = [](AI::MatchPlayer*, int, float, bool, int, int, Vector3*, int*) {
        return false;
    };
    AI::KICK_setKeeperAlignHooks(&hooks);
    AI::MatchPlayer other = makePlayer(0, 8, 5002, {300.0f, 0.0f, hl - 900.0f});
    setAttributes(0, 8, 60, 60, 60);
    const float shooterTerm = 1.2f - 0.003f * 60.0f;
    const struct {
        const char* what;
        int skill;
        bool pending;         // a power-bar shot of another player is pending
        Vector3 from, toward; // the kicker's place and the flight's ground direction
        float rating;
    } cases[] = {
        // Within 800 of the keeper, in the cone, no goal yet: only step a's 0.9.
        {"the kicker's own terms",
         50,
         false,
         {0.0f, 0.0f, -600.0f},
         {0.0f, 0.0f, 1.0f},
         base() * shooterTerm * 0.9f},
        {"clamped to 99", 200, false, {0.0f, 0.0f, -600.0f}, {0.0f, 0.0f, 1.0f}, 99.0f},
        // From far out beside the goal: steps a, c (early, no goal) and e (outside the cone).
        {"from wide and far",
         50,
         false,
         {1500.0f, 0.0f, -300.0f},
         {-0.98f, 0.0f, 0.196f},
         base() * shooterTerm * 0.9f * 0.8f * 0.65f},
        {"a pending shot stays",
         50,
         true,
         {0.0f, 0.0f, -600.0f},
         {0.0f, 0.0f, 1.0f},
         base() * shooterTerm * 0.9f},
    };
    for (const auto& c : cases) {
        cpuSkill(c.skill);
        AI::SHOT_reset();
        if (c.pending) {
            AI::SHOT_prepare(&other, 0.0f, 5.0f, false);
            AI::SHOT_get().chip = 0;
        }
        seenRating = 0.0f;
        seenShooter = nullptr;
        shooter.body.position = {c.from.x, 0.0f, hl + c.from.z};
        launch(shooter.body.position, Vector3{c.toward.x * 28.0f, 3.0f, c.toward.z * 28.0f});
        AI::BALL_alignShotWithKeeper(&shooter, 0.0f, 0x10, 0, 0);
        EXPECT_NEAR(seenRating, c.rating, 1e-3f) << c.what;
        EXPECT_EQ(seenShooter, c.pending ? &other : &shooter) << c.what;
        EXPECT_EQ(AI::SHOT_get().shooter, c.pending ? &other : nullptr) << c.what;
    }
}

// Seeds the generator so that the next roll 0..100 is v.
void seedForRoll(uint32_t v) {
    for (uint32_t seed = 1;; ++seed) {
        GAMERAND_seed(seed);
        if (GAMERAND_range(0, 100) == v) {
            GAMERAND_seed(seed);
            return;
        }
    }
}

TEST_F(RatingTest, RollsEarlyAnswersAndChances) {
    // Long shot: too quick (q > 15) never, slow and close always, without a draw.
    GAMERAND_seed(9);
    const GameRandomState before = *GAMERAND_state();
    EXPECT_FALSE(AI::SHOT_rollLongShot(0, 800.0f, 50, 10.0f));
    EXPECT_TRUE(AI::SHOT_rollLongShot(0, 90.0f, 50, 10.0f));
    EXPECT_TRUE(AI::SHOT_rollLongShot(0, 0.0f, 0, 10.0f)); // n 0 counts as 1
    EXPECT_FALSE(AI::SHOT_rollPowerShot(300.0f, 90.0f, 50.0f, 10, 1.0f, 1.0f));
    EXPECT_FALSE(AI::SHOT_rollPowerShot(300.0f, 500.0f, 50.0f, 51, 1.0f, 1.0f));
    EXPECT_FALSE(AI::SHOT_rollPowerShot(300.0f, 500.0f, 50.0f, 10, 1.0f, 0.5f));
    EXPECT_EQ(std::memcmp(&before, GAMERAND_state(), sizeof(before)), 0);

    // Long shot chance: min(G x 10, 50) x e^4 (+10 when the allowance is exceeded, x 0.25 when
    // unused). Allowance 2 (4 goals) with 3 goals: neither.
    AI::DIFFICULTY_get().goalAllowance = 2;
    goals(3);
    seedForRoll(29);
    EXPECT_TRUE(AI::SHOT_rollLongShot(0, 400.0f, 40, 39.0f)); // e = 1: chance 30
    seedForRoll(30);
    EXPECT_FALSE(AI::SHOT_rollLongShot(0, 400.0f, 40, 39.0f));
    seedForRoll(1);
    EXPECT_TRUE(AI::SHOT_rollLongShot(0, 400.0f, 40, 79.0f)); // e = 0.5: chance 1.875
    seedForRoll(2);
    EXPECT_FALSE(AI::SHOT_rollLongShot(0, 400.0f, 40, 79.0f));

    // Power shot: (125 - c) x (f + 0.2) x (d / a) x e / (n + 1) in 2..25.
    // (125 - 25) x 1.0 x 1 x 1 / 10 = 10.
    seedForRoll(9);
    EXPECT_TRUE(AI::SHOT_rollPowerShot(500.0f, 500.0f, 25.0f, 9, 1.0f, 0.8f));
    seedForRoll(10);
    EXPECT_FALSE(AI::SHOT_rollPowerShot(500.0f, 500.0f, 25.0f, 9, 1.0f, 0.8f));
    // At least 2, at most 25.
    seedForRoll(1);
    EXPECT_TRUE(AI::SHOT_rollPowerShot(500.0f, 500.0f, 100.0f, 50, 0.01f, 0.6f));
    seedForRoll(24);
    EXPECT_TRUE(AI::SHOT_rollPowerShot(10.0f, 500.0f, 0.0f, 0, 1.0f, 1.0f));
    seedForRoll(25);
    EXPECT_FALSE(AI::SHOT_rollPowerShot(10.0f, 500.0f, 0.0f, 0, 1.0f, 1.0f));
    // Exceeded allowance: x 0.25 (25 -> 6.25).
    goals(4);
    seedForRoll(7);
    EXPECT_FALSE(AI::SHOT_rollPowerShot(10.0f, 500.0f, 0.0f, 0, 1.0f, 1.0f));
}

TEST_F(RatingTest, RepeatedSpot) {
    AI::STATS_recordGoal(0, 5001, false, false, 0, nullptr);
    AI::StatsGoalEntry& g = AI::STATS_get().goalList[0];
    g.position[0] = 100.0f;
    g.position[2] = hl - 500.0f;
    g.minute = 0;
    struct Case {
        const char* what;
        float x, z;
        int practice;
        int expected;
    } cases[] = {
        {"same spot, recent", 200.0f, hl - 300.0f, 0, 1},
        {"144 across is too far", 244.0f, hl - 500.0f, 0, 0},
        {"240 along is too far", 100.0f, hl - 260.0f, 0, 0},
        {"practice", 100.0f, hl - 500.0f, 1, 0},
    };
    for (const Case& c : cases) {
        AI::MATCH_state().practiceMode = c.practice;
        AI::BALL_placeAt(Vector3{c.x, 0.0f, c.z}, false);
        EXPECT_EQ(AI::SHOT_isRepeatedSpot(), c.expected) << c.what;
    }
}

} // namespace
