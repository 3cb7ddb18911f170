// The free camera flown by keyboard and mouse, and the first-person view out of the eyes of the
// human ball carrier.
#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "port/input/input_device.h"
#include "pres/camera/first_person.h"
#include "pres/camera_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class FreeCamera : public ::testing::Test {
  protected:
    void SetUp() override { port::input::open(true); }
    void TearDown() override { port::input::close(); }

    static float freeMoved(int key, unsigned mouseButtons = 0, int mouseDx = 0, int mouseDy = 0) {
        if (key) port::input::script::setKey(key, true);
        port::input::script::moveMouse(mouseDx, mouseDy, 0, mouseButtons);
        CameraView v = CameraView::Fresh();
        const float before[3] = {v.eye[0], v.eye[1], v.eye[2]};
        CAMERA_freeCamera(&v);
        if (key) port::input::script::setKey(key, false);
        port::input::script::moveMouse(0, 0, 0, 0);
        const float dx = v.eye[0] - before[0], dy = v.eye[1] - before[1], dz = v.eye[2] - before[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

TEST_F(FreeCamera, ArrowsFlyFastKeysCrawl) {
    const struct {
        int scan;
        float moved;
    } cases[] = {
        {0xC8, 306.0f}, // up arrow: 1.2 x 255 along the look
        {0xCB, 306.0f}, // left arrow: across it
        {0x11, 1.0f},   // W
        {0x20, 1.0f},   // D
        {0x2D, 5.0f},   // X: up
        {0, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(freeMoved(c.scan), c.moved, 1e-3f) << std::hex << c.scan;
}

TEST_F(FreeCamera, MouseLooksUnlessTheLeftButtonDragsTheCamera) {
    CameraView v = CameraView::Fresh();
    const float heading = v.heading;
    port::input::script::moveMouse(100, 0, 0, 0);
    CAMERA_freeCamera(&v);
    EXPECT_NEAR(v.heading, heading - 150 * 0.0008f, 1e-5f) << "mouse steps count one and a half";
    EXPECT_NEAR(v.eye[2], 100.0f, 1e-4f) << "looking does not move";

    EXPECT_NEAR(freeMoved(0, 1u, 20, 0), 1.2f * 30.0f, 1e-3f) << "dragging moves across";
    CameraView w = CameraView::Fresh();
    port::input::script::moveMouse(100, 0, 0, 1u);
    CAMERA_freeCamera(&w);
    EXPECT_NEAR(w.heading, CameraView::Fresh().heading, 1e-6f) << "and does not look";
}

class FirstPersonView : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        AI::MATCH_resetState();
        AI::BALL_reset();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    }
    void TearDown() override {
        for (int side = 0; side < 2; ++side) {
            AI::MATCH_team(side).count = 0;
            AI::MATCH_team(side).humanCount = 0;
        }
        AI::BALL_get().owner = nullptr;
    }
    // A human-controlled player on a side, on the pitch at (x, 0, z).
    void fpPlace(int side, AI::MatchPlayer* p, AI::ControllerRecord* c, float x, float z) {
        p->side = side;
        p->controller = c;
        p->body.position = {x, 0.0f, z};
        AI::TeamRecord& team = AI::MATCH_team(side);
        team.players[0] = p;
        team.count = 1;
        team.humanCount = 1;
    }
};

TEST_F(FirstPersonView, LooksOutOfTheCarriersEyesWhileHeHasTheBall) {
    AI::MatchPlayer home{}, away{};
    AI::ControllerRecord homePad{}, awayPad{};
    fpPlace(0, &home, &homePad, 100.0f, 0.0f);
    fpPlace(1, &away, &awayPad, -300.0f, 50.0f);
    const CameraView shots = CameraView::Fresh();

    // Two human sides: side 1's player is followed, so side 0's carrier does not take the view.
    AI::BALL_get().owner = &home;
    CameraView v = shots;
    CAMERA_firstPersonView(&v);
    EXPECT_EQ(CAMERA_firstPersonState().active, 0);
    EXPECT_EQ(v.eye[0], shots.eye[0]);

    AI::BALL_get().owner = &away;
    CAMERA_firstPersonView(&v);
    EXPECT_EQ(CAMERA_firstPersonState().active, 1);
    EXPECT_FLOAT_EQ(v.eye[0], -300.0f);
    EXPECT_FLOAT_EQ(v.eye[1], 96.0f);
    EXPECT_NEAR(v.lens, 1.0471976f, 1e-6f);

    // A new owner at a kick-off looks along -x, level.
    CAMERA_firstPersonState().pitch = 0.7f;
    AI::MATCH_state().phase = AI::PHASE_KICK_OFF;
    CAMERA_resetFirstPerson(&away);
    EXPECT_FLOAT_EQ(CAMERA_firstPersonState().yaw, -1.5707964f);
    EXPECT_EQ(CAMERA_firstPersonState().pitch, 0.0f);
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;

    // The ball lost: the shots' view is left as it is.
    AI::BALL_get().owner = nullptr;
    CameraView w = shots;
    CAMERA_firstPersonView(&w);
    EXPECT_EQ(CAMERA_firstPersonState().active, 0);
    EXPECT_EQ(w.eye[0], shots.eye[0]);
}

} // namespace
