#include <cmath>

#include "teamai/human/tests/human_fixture.h"

namespace human_test {
namespace {

struct PolarCase {
    int v, h;
    float angle, magnitude;
};
TEST(ControllerStick, PolarHasASquareGateAndADeadZone) {
    const PolarCase cases[] = {
        {2, 3, 0.0f, 0.0f},          // resting below the dead zone
        {127, 127, 0.125f, 1.0f},    // full diagonal reads 1, not 1.41
        {64, 64, 0.125f, 0.503937f}, // half-way diagonal
        {0, 128, 0.0f, 1.0f},        // a digital pad's 1 x 128 clamps to 1
        {127, 0, 0.25f, 1.0f},       // pushed up: a quarter turn
        {0, -127, 0.5f, 1.0f},       // pushed left
    };
    for (const PolarCase& c : cases) {
        float angle = -1.0f, magnitude = -1.0f;
        AI::CONTROL_stickToPolar(c.v, c.h, &angle, &magnitude);
        EXPECT_NEAR(std::fabs(angle), c.angle, 1e-4f) << c.v << "," << c.h;
        EXPECT_NEAR(magnitude, c.magnitude, 1e-4f) << c.v << "," << c.h;
    }
}

struct ReadCase {
    int device, channel, value;
    int button;
    bool has;
};
TEST(ControllerChannels, ReadsFollowTheDeviceKindRow) {
    const ReadCase cases[] = {
        {4, 0, -90, -1, true},   // full range: the sign
        {4, 7, 1, 1, true},      // a level button: the value
        {0, 7, 5, 1, true},      // on/off: positive is 1
        {4, 22, 0x300, 3, true}, // packed: the high byte
        {4, 14, 1, 0, false},    // absent on an analogue pad
        {3, 0, 1, 1, true},      // a unit channel: the value
        {9, 7, 1, 0, false},     // no row: everything absent
        {-1, 7, 1, 0, false},
    };
    for (const ReadCase& c : cases) {
        AI::ControllerRecord record{};
        record.state[0][23] = int16_t(c.device);
        record.state[0][c.channel] = int16_t(c.value);
        EXPECT_EQ(AI::CONTROL_readButton(&record, c.channel), c.button)
            << "device " << c.device << " channel " << c.channel;
        EXPECT_EQ(AI::CONTROL_hasChannel(&record, c.channel), c.has);
    }
}

TEST_F(HumanTest, StatesArriveThroughTheCommandStreamAndEdgesCompareThem) {
    step(Pad());
    step(Pad().press(7));
    EXPECT_TRUE(AI::CONTROL_wasPressed(pad, 7));
    step(Pad().press(7));
    EXPECT_FALSE(AI::CONTROL_wasPressed(pad, 7));
    step(Pad());
    EXPECT_TRUE(AI::CONTROL_wasReleased(pad, 7));
    // Code 19 flips and fills record 19; codes from 20 up never touch a record.
    AI::ControllerRecord* last = AI::CONTROL_get(19);
    const int before = last->current;
    int16_t payload[48] = {};
    payload[(before ^ 1) * 24 + 7] = 1;
    payload[(before ^ 1) * 24 + 23] = 4;
    AI::AICMD_execute(19, payload, 96);
    EXPECT_NE(last->current, before);
    EXPECT_EQ(AI::CONTROL_readButton(last, 7), 1);
    EXPECT_EQ(AI::CONTROL_get(20), nullptr);
}

TEST_F(HumanTest, StickMovesAreCameraRelativeAndSkipUnboundSlots) {
    Pad p = Pad().stick(127, 0);
    p.ch[22] = 256; // camera turned a quarter
    step(p);
    EXPECT_FLOAT_EQ(pad->magnitude, 1.0f);
    EXPECT_NEAR(pad->rawAngle, 0.0f, 1e-6f);
    EXPECT_NEAR(pad->direction, 0.25f, 1e-6f);
    // A slot without a player is left alone even when its states change.
    feed(3, Pad().stick(127, 0));
    AI::USERCTL_updateControllers();
    EXPECT_EQ(AI::CONTROL_get(3)->magnitude, 0.0f);
}

TEST_F(HumanTest, SmoothingSnapsReversalsAndTurnsSlowlyInsideTheTolerance) {
    SettingsDatabase::Instance().SetInt("DIGITAL_SNAPTOANGLE", 60);
    me->body.facing = 0.0f;
    step(Pad().stick(127, 0)); // heading 0
    EXPECT_NEAR(pad->smoothedDirection, 0.0f, 1e-6f);
    // 40 degrees within a 60-degree tolerance: one degree a tick.
    const float d40 = 40.0f / 360.0f;
    const int h = int(std::lround(127.0f * std::cos(d40 * 6.2831853f)));
    const int v = int(std::lround(127.0f * std::sin(d40 * 6.2831853f)));
    step(Pad().stick(h, v));
    const float first = pad->smoothedDirection;
    EXPECT_NEAR(first, 1.0f / 360.0f, 1e-5f);
    step(Pad().stick(h, v));
    EXPECT_NEAR(pad->smoothedDirection, 2.0f / 360.0f, 1e-5f);
    // A reversal is taken at once.
    step(Pad().stick(-h, -v));
    EXPECT_NEAR(pad->smoothedDirection, pad->direction, 1e-6f);
    // A centred stick follows the facing.
    me->body.facing = 0.3f;
    step(Pad());
    EXPECT_FLOAT_EQ(pad->smoothedDirection, 0.3f);
    SettingsDatabase::Instance().SetInt("DIGITAL_SNAPTOANGLE", 0);
}

TEST_F(HumanTest, RightStickFlickActsWhileHeldAndThreeTicksAfter) {
    giveBall(me);
    me->state = 27;
    int touches = 0;
    for (int t = 0; t < 3; ++t) {
        step(Pad().right(127, 0));
        touches = count(Request::TOUCH);
        EXPECT_EQ(touches, t + 1);
        EXPECT_EQ(pad->flickCount, t + 1);
    }
    for (int t = 0; t < 5; ++t)
        step(Pad());
    EXPECT_EQ(count(Request::TOUCH), 3 + 3) << "three more ticks after the release";
    EXPECT_EQ(pad->flickCount, 0);
}

} // namespace
} // namespace human_test
