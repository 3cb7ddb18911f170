// The camera manager and its records: the neutral answers without a manager, the options it
// reads at a match's start, the record stack, the view clamps, the transitions, the follow
// stiffness, the goal-kick cross-fade, the schemes' choice of paths and the match events that
// steer the camera.
#include "audio/sound_events.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "pres/camera.h"
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/camera_view.h"
#include "pres/match_pres_services.h"
#include "system/settings_database.h"
#include "tools/lib/camera_path_writer.h"

#include "pres/director/pres_scripts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture for the tests below. It puts the shared settings, event bus, match state, ball and
// render values back to known ones, but makes no manager: a test calls CAMERA_create itself, so it
// can set options first. Path data comes after that call, then an event or a custom shot chooses
// what the record shows, and an update or a step works out the view.
class CameraManager : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        AI::BALL_reset();
        CAMERA_destroy();
        // These values are shared by the whole process and the timed transition test overwrites
        // f[0], so they are put back here before each test.
        CAMERA_renderGlobals() = {-130, {-15000.0f, 5000.0f, 0.6f, 100.0f}};
    }
    void TearDown() override { CAMERA_destroy(); }

    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    // Adds paths to the camera's path data (made with the manager).
    static void camAddPaths(const std::vector<Tools::CameraPathEntry>& paths) {
        const std::vector<uint8_t> file = Tools::buildCameraPathFile(paths);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // go on without its paths.
        ASSERT_TRUE(CameraPathData::Instance()->AddFile("camera.dat", file.data(), file.size()));
    }
    // A path whose eye and target are both absolute, so the followed point does not move it. Tests
    // give paths different lenses to tell from the lens alone which path, or which mix of two, is
    // shown.
    static Tools::CameraPathEntry camFixed(const char* name, float lens, float eyeY = 500.0f) {
        Tools::CameraPathEntry e;
        e.name = name;
        e.eyeAbsolute = e.targetAbsolute = 1;
        e.eye[1] = eyeY;
        e.eye[2] = 1000.0f;
        e.lens = lens;
        return e;
    }
};

TEST_F(CameraManager, WithoutAManagerEveryCallAnswersNeutrally) {
    // The neutral answers differ by call: 5 for the scheme, -1 for the levels, null for pointers,
    // and true for the open-play question. Callers can therefore ask before a match has a camera.
    EXPECT_EQ(CAMERA_getScheme(), 5);
    EXPECT_EQ(CAMERA_getHeight(), -1);
    EXPECT_EQ(CAMERA_getZoom(), -1);
    EXPECT_EQ(CAMERA_getView(), nullptr);
    EXPECT_EQ(CAMERA_getRecord(), nullptr);
    EXPECT_TRUE(CAMERA_isOpenPlayShot());
    EXPECT_FALSE(CAMERA_push());
    EXPECT_FALSE(CAMERA_pop());
    EXPECT_FALSE(CAMERA_onEvent(0, 0));
    EXPECT_FALSE(CAMERA_setParam(1, 3));
    EXPECT_EQ(CAMERA_getParam(1), 0);
    EXPECT_EQ(CAMERA_getViewHeading(), 0.0f);
    CAMERA_update(0.02f); // nothing to do, nothing to crash
}

TEST_F(CameraManager, MatchStartReadsTheSchemeHeightAndZoom) {
    const struct {
        int scheme;     // "CAMERA_SCHEME", -99 absent
        int options[3]; // "OPTIONS/CAMERA", "_HEIGHT", "_ZOOM"
        // Options run to 100 and levels from 0 to 10. The rows sit on the edges: 8 gives 0 but 9
        // gives 1, 19 gives 2, 99 and 100 both give 10, and -50 is held at 0.
        int expect[3];  // scheme, height, zoom
    } cases[] = {
        {10, {3, 100, 100}, {0, 5, 5}}, // the key wins and the options' levels are not read
        {-1, {3, 100, 100}, {0, 5, 5}},  {7, {3, 0, 0}, {7, 5, 5}},
        {-99, {3, 8, 9}, {3, 0, 1}},     {-99, {1, 19, 100}, {1, 2, 10}},
        {-99, {2, -50, 99}, {2, 0, 10}},
    };
    for (const auto& c : cases) {
        // Clears the key an earlier case set. An absent key and a key of -1 are different cases:
        // absent lets the options decide, while -1 gives scheme 0 with both levels at 5.
        db().ResetForTests();
        if (c.scheme != -99) db().SetInt("CAMERA_SCHEME", c.scheme);
        db().SetInt("OPTIONS/CAMERA", c.options[0]);
        db().SetInt("OPTIONS/CAMERA_HEIGHT", c.options[1]);
        db().SetInt("OPTIONS/CAMERA_ZOOM", c.options[2]);
        // The options are read when the manager is made, so each case needs a new one.
        CAMERA_destroy();
        ASSERT_TRUE(CAMERA_create());
        EXPECT_EQ(CAMERA_getScheme(), c.expect[0]) << c.scheme << "/" << c.options[0];
        EXPECT_EQ(CAMERA_getHeight(), c.expect[1]) << c.options[1];
        EXPECT_EQ(CAMERA_getZoom(), c.expect[2]) << c.options[2];
    }
    // The setters hold their values to the same 0 to 10 as the start does: 99 becomes 10 and -3
    // becomes 0.
    CAMERA_setHeight(99);
    CAMERA_setZoom(-3);
    EXPECT_EQ(CAMERA_getHeight(), 10);
    EXPECT_EQ(CAMERA_getZoom(), 0);
}

// Param 17 serves as a marker: 11 is written to the first record and 22 to the pushed copy, so the
// value read back tells which of the two is active.
TEST_F(CameraManager, PushedCopyRunsAloneAndPopBringsTheFirstBack) {
    ASSERT_TRUE(CAMERA_create());
    CAMERA_setParam(17, 11);
    EXPECT_TRUE(CAMERA_push());
    CAMERA_setParam(17, 22);
    EXPECT_FALSE(CAMERA_push()) << "only two deep";
    EXPECT_EQ(CAMERA_getParam(17), 22) << "the second push copied nothing over the copy";
    EXPECT_TRUE(CAMERA_pop());
    EXPECT_FALSE(CAMERA_pop());
    EXPECT_EQ(CAMERA_getParam(17), 11);
    // An index outside the params is refused when written and reads as 0.
    EXPECT_FALSE(CAMERA_setParam(27, 1));
    EXPECT_EQ(CAMERA_getParam(-1), 0);
}

TEST_F(CameraManager, ViewAnglesProjectionAndThePublishedClamps) {
    // The eye stands straight above the target, so the flat direction between them has no length
    // and the heading must still come out as 0. The pitch of 4.712389 is three quarters of a full
    // turn, which is straight down.
    CameraView v = CameraView::Fresh();
    v.eye[0] = 3.0f;
    v.eye[1] = 500.0f;
    v.eye[2] = -7.0f;
    v.target[0] = 3.0f;
    v.target[1] = 0.0f;
    v.target[2] = -7.0f;
    v.ComputeAngles();
    EXPECT_EQ(v.heading, 0.0f);
    EXPECT_NEAR(v.pitch, 4.712389f, 1e-6f);

    const CameraView fresh = CameraView::Fresh();
    float x = 1, y = 1;
    // A view's own target projects to the middle of the picture, which is (0, 0).
    ASSERT_TRUE(CAMERA_projectPoint(fresh, fresh.target, 4.0f / 3.0f, &x, &y));
    EXPECT_NEAR(x, 0.0f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
    const float behind[3] = {0.0f, 200.0f, 200.0f};
    EXPECT_FALSE(CAMERA_projectPoint(fresh, behind, 4.0f / 3.0f, &x, &y));
    const float right[3] = {30.0f, 0.0f, 0.0f}; // +x lies to the right seen from +z
    ASSERT_TRUE(CAMERA_projectPoint(fresh, right, 4.0f / 3.0f, &x, &y));
    EXPECT_GT(x, 0.0f);

    // A path with planes and lens too small and the eye under the ground is published drawable.
    ASSERT_TRUE(CAMERA_create());
    Tools::CameraPathEntry bad = camFixed("Bad", 0.0f, -10.0f);
    bad.nearPlane = 2.0f;
    bad.farPlane = 3.0f;
    camAddPaths({bad, camFixed("Other", 0.5f)});
    ASSERT_TRUE(CAMERA_applyCustomShot(0, 0, 0, 0, 0, 0, 0, 2, "Bad", nullptr, 0, 0, 0));
    CAMERA_update(0.02f);
    const CameraView* out = CAMERA_getView();
    // Near 2 is raised to 5 and far 3 to 6, so the far plane stays beyond the near one. The lens
    // of 0 and the eye height of -10 both come out as 0.0001, just above zero.
    EXPECT_EQ(out->nearPlane, 5.0f);
    EXPECT_EQ(out->farPlane, 6.0f);
    EXPECT_FLOAT_EQ(out->lens, 0.0001f);
    EXPECT_FLOAT_EQ(out->eye[1], 0.0001f);
}

// Game audio places its sounds from the eye of the camera's view; without a view, from the
// gantry beside the halfway line.
TEST_F(CameraManager, SoundsAreHeardFromTheCamerasEye) {
    int32_t direction = 0, distance = 0;
    AUDIO_soundPosition(0.0f, 0.0f, &direction, &distance);
    EXPECT_EQ(distance, 4500);
    ASSERT_TRUE(CAMERA_create());
    camAddPaths({camFixed("Fixed", 0.5f)});
    ASSERT_TRUE(CAMERA_applyCustomShot(0, 0, 0, 0, 0, 0, 0, 2, "Fixed", nullptr, 0, 0, 0));
    CAMERA_update(0.02f);
    const CameraView* view = CAMERA_getView();
    ASSERT_NE(view, nullptr);
    // The distance is measured flat. The eye is 500 above the ground, so a distance that counted
    // height would be about 583 instead of 300.
    AUDIO_soundPosition(view->eye[0] + 300.0f, view->eye[2], &direction, &distance);
    EXPECT_EQ(distance, 300);
    EXPECT_EQ(direction, 256 * 64) << "straight along +x from the eye";
}

TEST_F(CameraManager, NudgedOrbitStaysInItsRanges) {
    ASSERT_TRUE(CAMERA_create());
    CAMERA_nudgeOrbit(5, -100000, 100000);
    EXPECT_EQ(CAMERA_getParam(18), 5);
    EXPECT_EQ(CAMERA_getParam(19), 1000);
    EXPECT_EQ(CAMERA_getParam(20), 16384);
    // The second nudge starts from the held values, not from the sums asked for: 1000 + 100000
    // stops at 16383, and 16384 - 100000 stops at 1450.
    CAMERA_nudgeOrbit(0, 100000, -100000);
    EXPECT_EQ(CAMERA_getParam(19), 16383);
    EXPECT_EQ(CAMERA_getParam(20), 1450);
}

// A timed transition blends the start's render values with the desired ones by smoothstep of the
// time left (or linearly): the start weighs 0.5 halfway and 0.84375 a quarter of the way.
TEST_F(CameraManager, TimedTransitionWeighsTheStartBySmoothstepOrLinearly) {
    const struct {
        int linear;
        float quarter, half;
    } cases[] = {{0, 843.75f, 500.0f}, {1, 750.0f, 500.0f}};
    for (const auto& c : cases) {
        CameraRecord r;
        r.Reset();
        r.shotId = 34; // the desired view is kept as it is
        // Slot 1 is the length in tenths of a second, so 40 is 4 s. It must be set before
        // SetMotion, which starts the transition and takes the current render values as its start.
        r.slots[1] = 40;
        r.slots[2] = c.linear;
        CAMERA_renderGlobals().f[0] = 1000.0f; // the start's values
        r.SetMotion(2, 2, 0, 0);
        CAMERA_renderGlobals().f[0] = 0.0f; // what the camera carries from now on
        r.Step(1.0f);                       // 4 s -> 3 s left
        // A step of no length publishes the blend for the time now left and uses up none of it.
        // With 3 of 4 s left, smoothstep of 0.75 is 0.84375, which gives 843.75 of the start's
        // 1000.
        r.Step(0.0f);
        EXPECT_FLOAT_EQ(r.publishedRender.f[0], c.quarter) << c.linear;
        r.Step(1.0f);
        r.Step(0.0f);
        EXPECT_FLOAT_EQ(r.publishedRender.f[0], c.half) << c.linear;
        r.Step(2.0f);
        r.Step(0.0f);
        EXPECT_FLOAT_EQ(r.publishedRender.f[0], 0.0f) << "the transition has run out";
    }
    // Mode 1 with the motion unchanged neither cuts nor restarts, but stops the transition.
    CameraRecord r;
    r.Reset();
    r.slots[1] = 40;
    r.SetMotion(2, 2, 0, 0);
    EXPECT_GT(r.timedRemaining, 0.0f);
    // Cleared by hand so that the checks below show only what the mode 1 calls do to it.
    r.cutPending = 0;
    r.SetMotion(1, 2, 0, 0);
    EXPECT_EQ(r.timedRemaining, 0.0f);
    EXPECT_EQ(r.cutPending, 0);
    r.SetMotion(1, 1, 0, 0);
    EXPECT_EQ(r.cutPending, 1) << "a changed motion in mode 1 cuts";
}

TEST_F(CameraManager, FollowStiffnessDropsForANewOwnerAndRecoversIn152Steps) {
    CameraRecord r;
    r.Reset();
    r.SetTargetSource(0, 19, 0, 0);
    r.SetMotion(0, 2, 0, 0);
    AI::MatchPlayer owner{};
    owner.body.position = {100.0f, 0.0f, 50.0f};
    AI::BALL_get().position = {110.0f, 0.0f, 50.0f};
    AI::BALL_get().owner = &owner;
    r.Step(0.02f);
    EXPECT_NEAR(r.rawPoint[0], 100.0f, 1e-4f) << "the owner near the ball is followed";
    // Starts at 1 because the step above already counts. The limit of 1000 ends the loop if the
    // stiffness never recovers; 152 steps of 0.02 s are about 3 s.
    int steps = 1;
    while (r.stiffness < 10.0f - 1e-3f && steps < 1000) {
        r.Step(0.02f);
        ++steps;
    }
    EXPECT_EQ(steps, 152);
    r.Step(0.02f);
    EXPECT_NEAR(r.stiffness, 10.0f, 1e-3f) << "the same owner keeps the stiffness";
    // The ball outlives this test while the owner is a local, so the pointer must not stay behind.
    AI::BALL_get().owner = nullptr;
}

// Shot 10: path 1 alone for slot 6 tenths, then a smoothstep cross-fade to path 2 over slot 7
// tenths; the goal kick's event sent again during the goal kick does not restart it.
TEST_F(CameraManager, GoalKickShotHoldsThenCrossFades) {
    ASSERT_TRUE(CAMERA_create());
    camAddPaths(
        {camFixed("Goalkick Left High Near", 0.2f), camFixed("Goalkick Left Low Near", 1.2f)});
    // The phase has to be set before the event: it is what marks the event sent again later as a
    // repeat within the same goal kick.
    AI::MATCH_state().phase = AI::PHASE_GOAL_KICK;
    ASSERT_TRUE(CAMERA_onEvent(4, 0));
    CameraRecord* r = CAMERA_getRecord();
    // The event itself fills the slots: 0.5 s of holding, then 2.5 s of fading, so the fade ends
    // at 3.0 s. At 1.75 s it is halfway, and the lens is the mean of 0.2 and 1.2.
    EXPECT_EQ(r->slots[6], 5);
    EXPECT_EQ(r->slots[7], 25);
    const struct { float until, lens; } checks[] = {{0.4f, 0.2f}, {1.75f, 0.7f}, {3.0f, 1.2f}};
    float clock = 0.0f;
    for (const auto& c : checks) {
        // The small slack absorbs the rounding of the summed clock, which could otherwise cause
        // one update too many.
        while (clock < c.until - 1e-4f) {
            CAMERA_update(0.05f);
            clock += 0.05f;
        }
        EXPECT_NEAR(r->desired.lens, c.lens, 2e-3f) << "at " << c.until << " s";
        // A restart here would show at the last check: only 1.25 s would have passed by 3.0 s, and
        // the lens would be near 0.42 instead of 1.2.
        if (c.until == 1.75f) CAMERA_onEvent(4, 0); // during the goal kick: no restart
    }
}

TEST_F(CameraManager, SchemesChooseTheirShotsAndPaths) {
    const struct {
        int scheme, event;
        int source, filter, filterArg, shot;
        const char* name;
        const char* waypoint;
    } cases[] = {
        {1, 2, 15, 5, 0, 4, "Broadcast Pos", ""},
        {1, 0, 19, 5, 0, 4, "Broadcast Pos", ""},
        {0, 33, 16, 5, 0, 7, "Corner Action", ""}, // no override: the common handler's
        {2, 22, 16, 5, 0, 2, "Indirect FK End", ""},
        {2, 0, 19, 5, 0, 3, "End to End Pos", ""},
        {1, 32, 16, 5, 0, 4, "Walk Cam Broad", "Mid Walk Cam Broad"},
        {4, 32, 16, 5, 0, 4, "Walk Cam", "Mid Walk Cam"},
        {8, 3, 15, 5, 0, 4, "Tele Pos", ""},
        {10, 0, 19, 3, 48, 15, nullptr, ""},
        {10, 2, 15, 0, 0, 31, "Throwin Near", ""}, // the free scheme leaves event 2 alone
        {3, 29, 1, 0, 0, 3, "Kickoff Pos", ""},
    };
    for (const auto& c : cases) {
        db().SetInt("CAMERA_SCHEME", 0);
        CAMERA_destroy();
        ASSERT_TRUE(CAMERA_create());
        db().SetInt("ALLOW_DEBUG_FREE_CAM", 0);
        CameraRecord* r = CAMERA_getRecord();
        // Written straight into the record because the start does not accept each of these
        // schemes: a key of 10 gives scheme 0, for example.
        r->scheme = c.scheme;
        ASSERT_TRUE(CAMERA_onEvent(c.event, 0));
        const std::string at =
            "scheme " + std::to_string(c.scheme) + ", event " + std::to_string(c.event);
        EXPECT_EQ(r->sourceKind, c.source) << at;
        EXPECT_EQ(r->filterKind, c.filter) << at;
        EXPECT_EQ(r->filterArgs[0], c.filterArg) << at;
        EXPECT_EQ(r->shotId, c.shot) << at;
        // EXPECT_STREQ takes null pointers and calls them equal only when both are null, so the
        // row without a path name expects a null name, not an empty one.
        EXPECT_STREQ(r->names[0], c.name) << at;
        EXPECT_STREQ(r->waypointName, c.waypoint) << at;
        EXPECT_EQ(CAMERA_getLastEvent(), c.event) << at;
    }
    // "IS_XBOX_ONLINE" turns the broadcast scheme into the tele one.
    db().SetInt("IS_XBOX_ONLINE", 1);
    // The key is read when the scheme is set, so the manager need not be made again.
    CAMERA_setScheme(1);
    EXPECT_EQ(CAMERA_getScheme(), 8);
}

TEST_F(CameraManager, CustomShotsAndUnknownEventsChangeOnlyWhatTheyName) {
    ASSERT_TRUE(CAMERA_create());
    CameraRecord* r = CAMERA_getRecord();
    CAMERA_onEvent(0, 0);
    const int shot = r->shotId;
    const char* name = r->names[0];
    // A shot of -1 keeps the shot and its names, so "Ignored" is not stored. The source (17), the
    // filter (3) and the motion (2) are replaced, and the call is recorded as event 26.
    ASSERT_TRUE(CAMERA_applyCustomShot(0, 17, 0, 0, 3, 48, 0, -1, "Ignored", nullptr, 2, 0, 0));
    EXPECT_EQ(r->sourceKind, 17);
    EXPECT_EQ(r->filterKind, 3);
    EXPECT_EQ(r->motionKind, 2);
    EXPECT_EQ(r->shotId, shot);
    EXPECT_EQ(r->names[0], name);
    EXPECT_EQ(CAMERA_getLastEvent(), 26);

    // An event without a handler changes only the last event. The shot is still the one event 0
    // chose, yet the camera no longer counts as being in open play.
    CAMERA_onEvent(40, 0);
    EXPECT_EQ(r->sourceKind, 17);
    EXPECT_EQ(r->shotId, shot);
    EXPECT_EQ(CAMERA_getLastEvent(), 40);
    EXPECT_FALSE(CAMERA_isOpenPlayShot());
}

TEST_F(CameraManager, DispatchStepsAtOnceOnlyWithTwoPaths) {
    ASSERT_TRUE(CAMERA_create());
    CAMERA_setZoom(5); // neutral: the lens as the path gives it
    CameraRecord* r = CAMERA_getRecord();
    // The value is a marker: a dispatch that does not step leaves 0.5 in place, while an immediate
    // step has length 0 and overwrites it.
    r->stepLength = 0.5f;
    CAMERA_onEvent(0, 0);
    EXPECT_EQ(r->stepLength, 0.5f) << "no paths: no immediate step";
    camAddPaths({camFixed("Player Pos", 0.4f), camFixed("Other", 0.4f)});
    CAMERA_onEvent(0, 0);
    EXPECT_EQ(r->stepLength, 0.0f);
    EXPECT_NEAR(r->published.lens, 0.4f, 1e-5f) << "the new shot's view exists at once";
}

TEST_F(CameraManager, MatchEventsSteerTheCamera) {
    ASSERT_TRUE(CAMERA_create());
    // The second word of the payload ends up in param 1 and the first in param 2.
    const int32_t pass[2] = {0, 30};
    MatchEventBus::Fire(178, pass, int(sizeof pass));
    EXPECT_EQ(CAMERA_getParam(1), 30);
    EXPECT_EQ(CAMERA_getParam(2), 0);
    EXPECT_EQ(CAMERA_getLastEvent(), 32);
    // This event sets param 26, the held point. Event 175 then brings a new target source through
    // camera event 23, which clears it again.
    MatchEventBus::Fire(176);
    EXPECT_EQ(CAMERA_getParam(26), 1);
    MatchEventBus::Fire(175);
    EXPECT_EQ(CAMERA_getLastEvent(), 23);
    EXPECT_EQ(CAMERA_getParam(26), 0) << "a new target source drops the held point";
    const int32_t back[2] = {0, 12};
    MatchEventBus::Fire(179, back, int(sizeof back));
    EXPECT_EQ(CAMERA_getParam(1), 12);
    EXPECT_EQ(CAMERA_getLastEvent(), 0);
    MatchEventBus::Fire(177);
    EXPECT_EQ(CAMERA_getLastEvent(), 0);
}

TEST_F(CameraManager, ZoomingInBroadcastNarrowsTheLensAndMovesOnlyTheTarget) {
    ASSERT_TRUE(CAMERA_create());
    camAddPaths({camFixed("Broadcast Pos", 0.5f), camFixed("Other", 0.5f)});
    // Level 10 is five above the neutral 5. It takes a tenth off the lens, 0.5 to 0.45, and draws
    // the target four tenths of the way from the path's own target at the origin to the ball: 160
    // and 80.
    CAMERA_setZoom(10);
    CAMERA_setScheme(1);
    CameraRecord* r = CAMERA_getRecord();
    AI::BALL_get().position = {400.0f, 0.0f, 200.0f};
    // Must come after CAMERA_setScheme, which chooses the scheme's own filter. With filter 0 a
    // single step of no length is enough to bring the point to the ball.
    r->SetTargetFilter(0, 0, 0, 0); // the ball as it is
    r->Step(0.0f);
    EXPECT_NEAR(r->desired.lens, 0.45f, 1e-5f);
    // Nobody has touched the ball, so shot 4 shows the path mirrored: the eye at -z, unmoved.
    EXPECT_NEAR(r->desired.eye[0], 0.0f, 1e-3f) << "the eye stays";
    EXPECT_NEAR(r->desired.eye[2], -1000.0f, 1e-3f) << "the eye stays";
    EXPECT_NEAR(r->desired.target[0], 0.4f * 400.0f, 1e-2f);
    EXPECT_NEAR(r->desired.target[2], 0.4f * 200.0f, 1e-2f);
}

TEST_F(CameraManager, RestartsSendTheirSituationsCameraEvent) {
    AI::MatchState& s = AI::MATCH_state();
    const struct {
        int phase;
        // The sign of the restart point's x picks the side: a throw-in sends 2 or 3 and a goal
        // kick 4 or 6. Kick-off, penalty and open play are tried at x 0 only.
        float x;
        int event;
    } cases[] = {
        {AI::PHASE_KICK_OFF, 0.0f, 29},   {AI::PHASE_THROW_IN, 900.0f, 2},
        {AI::PHASE_THROW_IN, -900.0f, 3}, {AI::PHASE_CORNER, 900.0f, 33},
        {AI::PHASE_GOAL_KICK, 400.0f, 4}, {AI::PHASE_GOAL_KICK, -400.0f, 6},
        {AI::PHASE_PENALTY, 0.0f, 23},    {AI::PHASE_IN_PLAY, 0.0f, 0},
        {AI::PHASE_DEAD_BALL, 0.0f, -1},
    };
    ASSERT_TRUE(CAMERA_create());
    const PRES::Step restartCamera{PRES::STEP_RESTART_CAMERA, 0, 0, 0};
    for (const auto& c : cases) {
        s.phase = c.phase;
        s.restartPoint[0] = c.x;
        EXPECT_EQ(PRES_restartCameraEvent(), c.event) << c.phase << " at x " << c.x;
        int32_t ticks = 0, state = 0;
        // The script step returns 1 in the dead-ball phase too, where there is no event to send,
        // so a script does not wait on it.
        EXPECT_EQ(PRES::runStep(restartCamera, PRES::StepContext{ticks, state}, 0), 1);
        // With no event to send, the last event is still that of the case before, so there is
        // nothing to compare.
        if (c.event >= 0) {
            EXPECT_EQ(CAMERA_getLastEvent(), c.event) << c.phase;
        }
    }
}

} // namespace
