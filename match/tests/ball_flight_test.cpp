#include <cmath>
#include <string>

#include "match/tests/ball_fixture.h"

namespace {

using namespace ball_test;
using AI::BallPathEntry;

constexpr float kUnitsPerMetre = 48.0f / 0.9144f;
constexpr float kTicksPerSecond = 50.0f;
float metresPerSecond(float mps) {
    return mps * kUnitsPerMetre / kTicksPerSecond;
}

using BallFlightTest = BallTest;

// A ball dropped with some forward speed bounces a few times, each lower than the last, then
// rolls and stops; the path's flags say so in that order, and every bounce posts 71 then 68.
TEST_F(BallFlightTest, DroppedBallBouncesRollsAndStops) {
    launch({0, 105, 0}, {0, 0, 2.0f});
    std::vector<int> bounceTicks;
    int rollTick = -1, stopTick = -1;
    float lastApex = 105.0f, apexSinceBounce = 0.0f;
    for (int t = 1; t <= 2000 && stopTick < 0; ++t) {
        step();
        const uint32_t f = ball().stepFlags;
        apexSinceBounce = std::max(apexSinceBounce, ball().position.y);
        if (f & AI::BPF_BOUNCE) {
            if (!bounceTicks.empty()) {
                EXPECT_LT(apexSinceBounce, lastApex) << "each bounce lower than the one before";
                lastApex = apexSinceBounce;
            }
            apexSinceBounce = 0.0f;
            bounceTicks.push_back(t);
        }
        if (rollTick < 0 && (f & AI::BPF_ON_GROUND) && !(f & AI::BPF_STOPPED)) rollTick = t;
        if (f & AI::BPF_STOPPED) stopTick = t;
    }
    ASSERT_GE(bounceTicks.size(), 2u);
    ASSERT_GT(rollTick, bounceTicks.front());
    ASSERT_GT(stopTick, rollTick);
    EXPECT_EQ(ball().position.y, 0.0f);
    EXPECT_GT(ball().position.z, 0.0f);

    // Every bounce posted 71 then 68, carrying the position.
    int n71 = 0, n68 = 0;
    for (size_t i = 0; i < posted().size(); ++i) {
        if (posted()[i].id == 71) {
            ++n71;
            ASSERT_LT(i + 1, posted().size());
            EXPECT_EQ(posted()[i + 1].id, 68);
        }
        if (posted()[i].id == 68) ++n68;
    }
    EXPECT_EQ(n71, static_cast<int>(bounceTicks.size()));
    EXPECT_EQ(n68, n71);

    // At rest it stays at rest: same position, stopped and on the ground, no further events.
    const Vector3 rest = ball().position;
    posted().clear();
    step(600);
    EXPECT_EQ(ball().position.x, rest.x);
    EXPECT_EQ(ball().position.y, 0.0f);
    EXPECT_EQ(ball().position.z, rest.z);
    EXPECT_TRUE(ball().stepFlags & AI::BPF_STOPPED);
    EXPECT_TRUE(ball().stepFlags & AI::BPF_ON_GROUND);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(AI::BALL_getSpeed(), 0.0f);
}

// Physical sanity of the default tuning, dry and wet.
class BallSanityTest : public BallTest, public ::testing::WithParamInterface<int> {
  protected:
    void ExtraSettings() override {
        SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", GetParam());
    }
};

TEST_P(BallSanityTest, DropFromTwoMetresReboundsToAThirdToTwoThirds) {
    const float h = 2.0f * kUnitsPerMetre;
    launch({0, h, 0}, {0, 0, 0});
    bool bounced = false;
    float top = 0.0f;
    for (int t = 0; t < 200; ++t) {
        step();
        if (ball().stepFlags & AI::BPF_BOUNCE) {
            if (bounced) break;
            bounced = true;
        } else if (bounced) {
            top = std::max(top, ball().position.y);
        }
    }
    ASSERT_TRUE(bounced);
    EXPECT_GT(top, h / 3.0f);
    EXPECT_LT(top, h * 2.0f / 3.0f);
}

TEST_P(BallSanityTest, DrivenPassOfThirtyMetresArrivesInOneToTwoAndAHalfSeconds) {
    // A firm pass along the ground at 20 m/s (72 km/h).
    const float start = -1500.0f;
    launch({0, 0, start}, {0, 0, metresPerSecond(20.0f)});
    int arrival = -1;
    for (int t = 1; t <= 400 && arrival < 0; ++t) {
        step();
        if (ball().position.z - start >= 30.0f * kUnitsPerMetre) arrival = t;
    }
    ASSERT_GT(arrival, 0) << "the pass never covered 30 m";
    EXPECT_GE(arrival / kTicksPerSecond, 1.0f);
    EXPECT_LE(arrival / kTicksPerSecond, 2.5f);
}

TEST_P(BallSanityTest, RollingBallStopsWithinAPlausibleDistance) {
    // Rolled at 8 m/s, a ball on grass runs some tens of metres (on a dry, short-cut pitch or a wet
    // one up to about 60), not the length of the pitch.
    const float start = -2600.0f;
    launch({0, 0, start}, {0, 0, metresPerSecond(8.0f)});
    int t = 0;
    while (!(ball().stepFlags & AI::BPF_STOPPED) && t < 3000) {
        step();
        ++t;
    }
    ASSERT_TRUE(ball().stepFlags & AI::BPF_STOPPED);
    const float metres = (ball().position.z - start) / kUnitsPerMetre;
    EXPECT_GT(metres, 10.0f);
    EXPECT_LT(metres, 60.0f);
}

INSTANTIATE_TEST_SUITE_P(Weather, BallSanityTest, ::testing::Values(0, 1));

// The vertical rebound rule, with the spin and rolling helpers, on a hand-made tuning.
TEST_F(BallFlightTest, ReboundRollingAndSpinFollowTheirRules) {
    AI::BallState b = ball();
    b.tuning.nlBounceDampingSpeed = 2.0f;
    b.tuning.lBounceDamping = 0.5f;
    b.tuning.bounceDamping = 3.0f;
    struct Case {
        float vy, expected;
    } cases[] = {
        {-2.0f, 1.0f},                                 // at the threshold: the low-speed factor
        {-6.0f, 6.0f * (6.0f / 9.0f) * (6.0f / 9.0f)}, // above: (v / (v + D))^2
        {-0.09f, 0.0f},                                // a rebound under 0.05 is none
    };
    for (const Case& c : cases) {
        float y = -3.0f, vy = c.vy;
        AI::BALL_bounceVertical(b, &y, &vy);
        EXPECT_EQ(y, 0.0f);
        EXPECT_FLOAT_EQ(vy, c.expected) << "vy " << c.vy;
    }

    // Spin curves the horizontal velocity (new vx feeds the vz update) and decays by 0.976.
    b.tuning.airResistanceXZ = 0.0f;
    float vx = 0.0f, vz = 10.0f, spin = 0.01f;
    AI::BALL_applyAirAndSpin(b, &vx, &vz, &spin);
    const float d = 0.01f * 0.152587890625f;
    EXPECT_FLOAT_EQ(vx, d * 10.0f);
    EXPECT_FLOAT_EQ(vz, 10.0f - d * vx);
    EXPECT_FLOAT_EQ(spin, 0.01f * 0.976f);
    spin = 1e-6f;
    AI::BALL_applyAirAndSpin(b, &vx, &vz, &spin);
    EXPECT_EQ(spin, 0.0f);

    // Rolling friction stops a slow ball outright.
    b.tuning.rollingCoeff = 0.99f;
    vx = 0.06f;
    vz = 0.06f;
    AI::BALL_applyRolling(b, &vx, &vz);
    EXPECT_EQ(vx, 0.0f);
    EXPECT_EQ(vz, 0.0f);
}

// Backspin bites once, at the first real bounce, and is then spent.
TEST_F(BallFlightTest, BackspinBitesAtTheFirstBounceOnly) {
    auto horizontalAfterBounces = [&](float backspin) {
        launch({0, 0, 0}, {0, 7.0f, 10.0f}, 0.0f, backspin);
        std::vector<float> speeds;
        for (int t = 0; t < 300 && speeds.size() < 2; ++t) {
            step();
            if (ball().stepFlags & AI::BPF_BOUNCE) {
                Vector3 v;
                AI::BALL_getPredictedVelocity(1, true, &v);
                speeds.push_back(v.z);
            }
        }
        return speeds;
    };
    const std::vector<float> plain = horizontalAfterBounces(0.0f);
    const std::vector<float> cut = horizontalAfterBounces(0.3f);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_NEAR(cut[0] / plain[0], 0.7f, 0.01f);
    // The second bounce loses no more than a plain one does.
    EXPECT_NEAR(cut[1] / cut[0], plain[1] / plain[0], 0.01f);
    EXPECT_EQ(ball().path.backspin, 0.0f);
}

// A literal reading of the bounce rules lets a ball with a lively slow-impact restitution hop for
// ever: one tick of gravity (0.206) renews a rebound that stays between 0.05 and 0.1. The ground
// now takes such a rebound, so the ball comes to rest.
TEST_F(BallFlightTest, LivelyGroundStillLetsTheBallComeToRest) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetFloat("BALL_L_BOUNCE_DAMPING", 0.6f);
    s.SetFloat("BALL_NL_BOUNCE_DAMPING_SPEED", 5.0f);
    AI::BALL_loadTuning(&ball(), 0);
    launch({0, 3.0f, 0}, {0, 0, 0});
    step(200);
    EXPECT_EQ(ball().position.y, 0.0f);
    EXPECT_TRUE(ball().stepFlags & AI::BPF_STOPPED);
    for (int t = 0; t < 100; ++t) {
        step();
        ASSERT_EQ(ball().position.y, 0.0f) << "the ball hopped again at tick " << t;
    }
}

// Rain uses the RAIN_ keys; the drag and gravity keys are bound to the record.
TEST_F(BallFlightTest, WeatherSelectsTheRainKeysAndDragFollowsItsKey) {
    AI::BALL_loadTuning(&ball(), 1);
    SettingsDatabase& s = SettingsDatabase::Instance();
    EXPECT_EQ(ball().tuning.rollingCoeff, s.GetFloat("RAIN_BALL_ROLLING_COEFF"));
    EXPECT_EQ(ball().tuning.bounceCoeffXZ, s.GetFloat("RAIN_BALL_BOUNCE_COEFF_XZ"));
    EXPECT_NE(ball().tuning.rollingCoeff, s.GetFloat("BALL_ROLLING_COEFF"));
    s.SetFloat("BALL_GRAVITY", -0.5f);
    EXPECT_EQ(ball().tuning.gravity, -0.5f);
}

// A value the flight cannot run with is refused with a message naming the key, and the default
// is played: a sign slip in the gravity, drag that speeds the ball up, a ball that never stops
// rolling, a bounce that gives back more than it took, text.
TEST_F(BallFlightTest, PhysicsValuesTheFlightCannotRunWithAreRefused) {
    const struct {
        const char* key;
        float value;
        float AI::BallTuning::*field;
        float expected;
    } cases[] = {
        {"BALL_GRAVITY", 0.206f, &AI::BallTuning::gravity, -0.206f},
        {"BALL_GRAVITY", 0.0f, &AI::BallTuning::gravity, -0.206f},
        {"BALL_AIR_RESISTANCE_XZ", -0.1f, &AI::BallTuning::airResistanceXZ, 0.006f},
        {"BALL_ROLLING_COEFF", 1.0f, &AI::BallTuning::rollingCoeff, 0.997f},
        {"BALL_L_BOUNCE_DAMPING", 1.5f, &AI::BallTuning::lBounceDamping, 0.35f},
        {"BALL_GRAVITY", std::nanf(""), &AI::BallTuning::gravity, -0.206f},
        {"BALL_GRAVITY", -0.3f, &AI::BallTuning::gravity, -0.3f}, // a heavier world plays
    };
    SettingsDatabase& s = SettingsDatabase::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
        s.SetFloat(c.key, c.value);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        AI::BALL_init();
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_FLOAT_EQ(ball().tuning.*c.field, c.expected);
        EXPECT_EQ(said.find(c.key) != std::string::npos, c.expected != c.value) << said;
        s.SetFloat(c.key, c.expected);
    }
    s.SetString("BALL_BOUNCE_COEFF_XZ", "0,75");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    AI::BALL_init();
    const std::string said =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"BALL_BOUNCE_COEFF_XZ\" \"0,75\" is not a number"), std::string::npos)
        << said;
    EXPECT_FLOAT_EQ(ball().tuning.bounceCoeffXZ, 0.75f);
}

class BeachBallTest : public BallTest {
  protected:
    void ExtraSettings() override {
        SettingsDatabase::Instance().SetInt("AI_UNLOCK/BEACH_BALL", 1);
    }
};

// The beach ball: large, and a fall comes back up at the speed it landed with.
TEST_F(BeachBallTest, FallingBallReboundsAtTheSameVerticalSpeed) {
    EXPECT_EQ(AI::BALL_getRadius(), 20.25f);
    EXPECT_EQ(ball().tuning.lBounceDamping, 0.0f);
    AI::BallState b = ball();
    for (float v : {-0.5f, -3.0f, -12.0f}) {
        float y = -1.0f, vy = v;
        AI::BALL_bounceVertical(b, &y, &vy);
        EXPECT_EQ(vy, -v);
    }
}

// A physics override holds for the flight until its first event, then the settings values return.
TEST_F(BallFlightTest, PhysicsOverrideLastsUntilTheFirstBounce) {
    const float gravity = ball().tuning.gravity;
    AI::BALL_setPhysicsOverride(0.0f, 0.0f, -0.05f);
    AI::BALL_placeAt({0, 0, 0}, false);
    AI::BALL_kick(&ball().path, {0, 3.0f, 5.0f}, 0, 0, 0, AI::BALL_NO_FACING);
    EXPECT_TRUE(AI::BALL_isPhysicsOverrideActive());
    Vector3 p;
    AI::BALL_getPredictedPos(400, true, &p);
    EXPECT_FALSE(AI::BALL_isPhysicsOverrideActive());
    EXPECT_EQ(ball().tuning.gravity, gravity);
    // Still requested: the next launch flies with the override again.
    AI::BALL_kick(&ball().path, {0, 3.0f, 5.0f}, 0, 0, 0, AI::BALL_NO_FACING);
    EXPECT_EQ(ball().tuning.gravity, -0.05f);
    AI::BALL_clearPhysicsOverride();
    AI::BALL_kick(&ball().path, {0, 3.0f, 5.0f}, 0, 0, 0, AI::BALL_NO_FACING);
    EXPECT_EQ(ball().tuning.gravity, gravity);
}

} // namespace
