// The debug override camera: its default pose, the poses settings give it, the forward direction,
// and the view matrix built from three angles and an eye.
#include "scene/core/debug_camera.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the debug camera in two halves: the pose it takes on when initialised, and the view
// matrix made from angles and an eye. The pose tests write settings first and call DEBUGCAM_init
// afterwards, then read the result through the getters and through the USE_DEBUG_CAMERA setting
// that goes with it. The settings database is one shared instance, so it is reset before each pose
// test. The matrix tests use no settings; they send points through the matrix and compare where
// they land.
class DebugCameraPose : public ::testing::Test {
  protected:
    void SetUp() override { SettingsDatabase::Instance().ResetForTests(); }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    // Only writes settings; the camera shows them after the next DEBUGCAM_init.
    static void setOverridePose() {
        db().SetInt("CAMERA/OVERRIDE", 1);
        db().SetFloat("CAMERA/PITCH", 30.0f);
        db().SetFloat("CAMERA/HEADING", 45.0f);
        db().SetFloat("CAMERA/LENSANGLE", 40.0f);
        db().SetFloat("CAMERA/X", 100.0f);
        db().SetFloat("CAMERA/Z", -50.0f); // Y absent: 0
    }
};

TEST_F(DebugCameraPose, DefaultPoseInRadiansWithTheSignReversed) {
    DEBUGCAM_init();
    float pitch, heading, roll, x, y, z;
    DEBUGCAM_getPose(&pitch, &heading, &roll, &x, &y, &z);
    // The camera holds degrees, while DEBUGCAM_getPose gives radians with the sign turned: 15.56
    // degrees comes out as -0.27157.
    EXPECT_NEAR(pitch, -0.27157f, 1e-5f);
    EXPECT_NEAR(heading, 2.89550f, 1e-5f);
    EXPECT_EQ(roll, -0.0f);
    EXPECT_EQ(x, 0.75f);
    EXPECT_EQ(y, 2.01f);
    EXPECT_EQ(z, 0.16f);
    float lens = 0, nearPlane = 0, farPlane = 0;
    DEBUGCAM_getLens(&lens, &nearPlane, &farPlane);
    // The lens angle is also turned into radians but keeps its sign: 60 degrees gives 1.0471976.
    EXPECT_NEAR(lens, 1.0471976f, 1e-6f);
    EXPECT_EQ(nearPlane, 20.0f);
    EXPECT_EQ(farPlane, 17500.0f);
    DEBUGCAM_getLens(nullptr, nullptr, nullptr); // each output optional
    EXPECT_EQ(db().GetInt("USE_DEBUG_CAMERA"), 0);
}

TEST_F(DebugCameraPose, OverrideOneTakesThePoseFromSettingsOtherValuesAreIgnored) {
    setOverridePose();
    DEBUGCAM_init();
    const DebugCamera& c = DEBUGCAM_get();
    EXPECT_EQ(c.pitch, 30.0f);
    EXPECT_EQ(c.heading, 45.0f);
    EXPECT_EQ(c.lens, 40.0f);
    EXPECT_EQ(c.position[0], 100.0f);
    EXPECT_EQ(c.position[1], 0.0f);
    EXPECT_EQ(c.position[2], -50.0f);
    EXPECT_EQ(db().GetInt("USE_DEBUG_CAMERA"), 1);
    // The forward direction is a unit vector rebuilt from pitch and heading.
    const float length = std::sqrt(c.forward[0] * c.forward[0] + c.forward[1] * c.forward[1] +
                                   c.forward[2] * c.forward[2]);
    EXPECT_NEAR(length, 1.0f, 1e-6f);
    EXPECT_NEAR(c.forward[1], -std::sin(30.0f * 3.14159265f / 180.0f), 1e-6f);

    // The pose settings are written again after the reset, so only the override value differs from
    // the first half. Pitch 30 is on offer, yet the default 15.56 must come back.
    db().ResetForTests();
    setOverridePose();
    db().SetInt("CAMERA/OVERRIDE", 2);
    DEBUGCAM_init();
    EXPECT_EQ(DEBUGCAM_get().pitch, 15.56f);
    EXPECT_EQ(db().GetInt("USE_DEBUG_CAMERA"), 0);
}

// Both settings are present here, and none of the override's numbers may show through.
TEST_F(DebugCameraPose, PitchShadowCaptureWinsOverTheOverride) {
    setOverridePose();
    db().SetInt("PITCH_SHADOW_CAPTURE", 1);
    DEBUGCAM_init();
    const DebugCamera& c = DEBUGCAM_get();
    EXPECT_EQ(c.pitch, 90.0f);
    EXPECT_EQ(c.heading, -90.0f);
    EXPECT_EQ(c.lens, 90.0f);
    EXPECT_EQ(c.position[0], 0.0f);
    EXPECT_EQ(c.position[1], 3400.0f);
    EXPECT_EQ(c.position[2], 0.0f);
    // Looking straight down.
    EXPECT_NEAR(c.forward[0], 0.0f, 1e-6f);
    EXPECT_NEAR(c.forward[1], -1.0f, 1e-6f);
    EXPECT_NEAR(c.forward[2], 0.0f, 1e-6f);
    EXPECT_EQ(db().GetInt("USE_DEBUG_CAMERA"), 1);
}

// Multiplies a row vector by the matrix with w taken as 1, so the translation is read from row 3.
// The fourth column is not used.
Vector3 apply(const Matrix44& m, float x, float y, float z) {
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}

TEST(ViewMatrix, ZeroAnglesAndEyeGiveTheIdentity) {
    Matrix44 m;
    CAMERA_buildViewMatrix(&m, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
}

TEST(ViewMatrix, PointsAreTranslatedThenTurnedByHeadingPitchAndRoll) {
    struct Case {
        float pitch, heading, roll;
        float eye[3];
        float point[3];
        float expected[3];
    } cases[] = {
        {0, 0, 0, {1, 2, 3}, {1, 2, 3}, {0, 0, 0}},   // the eye goes to the origin
        {0, 0, 0, {1, 2, 3}, {2, 2, 3}, {1, 0, 0}},   // translation only
        {0, 90, 0, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}}, // heading about y
        {90, 0, 0, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // pitch about x
        {0, 0, 90, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},  // roll about z
        {0, 90, 0, {5, 0, 0}, {6, 0, 0}, {0, 0, -1}}, // translated first, then turned
        {90, 90, 0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, // heading, then pitch
    };
    // The last two rows pin the order. Turning before translating would send (6,0,0) to (-5,0,-6)
    // instead of (0,0,-1). With both angles at 90, heading takes (1,0,0) to (0,0,-1) and pitch
    // takes that to (0,1,0); pitch first would end at (0,0,-1).
    for (const Case& c : cases) {
        Matrix44 m;
        CAMERA_buildViewMatrix(&m, c.pitch, c.heading, c.roll, c.eye[0], c.eye[1], c.eye[2]);
        const Vector3 p = apply(m, c.point[0], c.point[1], c.point[2]);
        EXPECT_NEAR(p.x, c.expected[0], 1e-5f) << c.pitch << " " << c.heading << " " << c.roll;
        EXPECT_NEAR(p.y, c.expected[1], 1e-5f) << c.pitch << " " << c.heading << " " << c.roll;
        EXPECT_NEAR(p.z, c.expected[2], 1e-5f) << c.pitch << " " << c.heading << " " << c.roll;
    }
}

} // namespace
