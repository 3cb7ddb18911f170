// The limbs of the default animations as a match plays them: a running player's shown pose
// swings its legs and arms with his stride, the legs against each other and the arms against
// the legs, his feet point the way he runs, while the body the match measures contacts on stays
// upright; a standing player keeps his limbs still.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/tests/default_anim_data.h"
#include "platform/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Animation;

namespace {

constexpr int kLimbLeftKnee = 18, kLimbLeftAnkle = 19, kLimbLeftBall = 20;
constexpr int kLimbRightKnee = 22, kLimbRightAnkle = 23;
constexpr int kLimbLeftElbow = 9, kLimbLeftShoulder = 7;

Vector3 limbAt(const Matrix44* m, int bone) {
    return {m[bone].m[3][0], m[bone].m[3][1], m[bone].m[3][2]};
}

// How far bone b lies ahead of bone a along the horizontal direction d.
float limbAhead(const Matrix44* m, int a, int b, float dx, float dz) {
    const Vector3 p = limbAt(m, a), q = limbAt(m, b);
    return (q.x - p.x) * dx + (q.z - p.z) * dz;
}

struct LimbTrace {
    std::vector<float> leftFoot, rightFoot, leftHand, bodyFoot;
};

class LimbMotion : public ::testing::Test {
  protected:
    // The data set's animations are made once for the suite.
    static void SetUpTestSuite() {
        data_ = new anim_data::DefaultAnimations;
        started_ = data_->Start();
    }
    static void TearDownTestSuite() {
        data_->Stop();
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started_) << "the default animations could not start"; }

    static void Step(PlayerController* p) {
        p->BeginStep(1.0f);
        p->Update(p->TimeLeft(), true);
        p->Update(p->Overshoot(), false);
    }

    // Runs (or stands) for `warm` steps, then traces each foot's and the left hand's reach
    // ahead of its joint over `steps` steps, along the way the player travels.
    LimbTrace Trace(float speed, float heading, int warm, int steps) {
        PlayerController p(0, MainBank());
        p.FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
        p.TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
        const float dx = MATH_sin(heading), dz = MATH_cos(heading);
        p.SetFacing(heading);
        p.SetTargetPosition({dx * 1e6f, 0.0f, dz * 1e6f}, 0);
        p.SetDesiredSpeed(speed);
        if (speed == 0.0f) p.SetTargetPosition(p.GetPosition(), 1);
        for (int i = 0; i < warm; ++i)
            Step(&p);
        LimbTrace t;
        for (int i = 0; i < steps; ++i) {
            Step(&p);
            const Matrix44* shown = p.GetShownBoneMatrices();
            t.leftFoot.push_back(limbAhead(shown, kLimbLeftKnee, kLimbLeftAnkle, dx, dz));
            t.rightFoot.push_back(limbAhead(shown, kLimbRightKnee, kLimbRightAnkle, dx, dz));
            t.leftHand.push_back(limbAhead(shown, kLimbLeftShoulder, kLimbLeftElbow, dx, dz));
            t.bodyFoot.push_back(
                limbAhead(p.GetBoneMatrices(), kLimbLeftKnee, kLimbLeftAnkle, dx, dz));
            if (i == 0 && speed > 0.0f) {
                // The foot points the way he runs, in the shown pose and the match's body.
                EXPECT_GT(limbAhead(shown, kLimbLeftAnkle, kLimbLeftBall, dx, dz), 3.0f);
                EXPECT_GT(limbAhead(p.GetBoneMatrices(), kLimbLeftAnkle, kLimbLeftBall, dx, dz),
                          3.0f);
            }
        }
        return t;
    }

    static float Range(const std::vector<float>& v) {
        float lo = v[0], hi = v[0];
        for (float x : v)
            lo = std::fmin(lo, x), hi = std::fmax(hi, x);
        return hi - lo;
    }
    static float Correlation(const std::vector<float>& a, const std::vector<float>& b) {
        float ma = 0, mb = 0;
        for (size_t i = 0; i < a.size(); ++i)
            ma += a[i], mb += b[i];
        ma /= float(a.size()), mb /= float(b.size());
        float ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0f;
    }

    static anim_data::DefaultAnimations* data_;
    static bool started_;
};
anim_data::DefaultAnimations* LimbMotion::data_ = nullptr;
bool LimbMotion::started_ = false;

TEST_F(LimbMotion, ARunnersLimbsSwingWithHisStrideWhileTheMatchBodyStaysUpright) {
    // Several headings and speeds, each traced over two strides and more.
    for (const float heading : {0.0f, 0.3f, -0.2f})
        for (const float speed : {5.0f, 9.0f}) {
            SCOPED_TRACE(testing::Message() << "heading " << heading << " speed " << speed);
            const LimbTrace t = Trace(speed, heading, 60, 50);
            EXPECT_GT(Range(t.leftFoot), 8.0f) << "the shin swings";
            EXPECT_GT(Range(t.leftHand), 2.0f) << "the arm swings";
            EXPECT_LT(Correlation(t.leftFoot, t.rightFoot), -0.5f) << "one leg against the other";
            EXPECT_LT(Correlation(t.leftFoot, t.leftHand), -0.3f) << "the arm against its leg";
            EXPECT_LT(Range(t.bodyFoot), 1e-3f) << "contacts are measured on the upright body";
        }
}

TEST_F(LimbMotion, AStandingPlayerKeepsHisLimbsStill) {
    const LimbTrace t = Trace(0.0f, 0.1f, 120, 40);
    EXPECT_LT(Range(t.leftFoot), 1.0f);
    EXPECT_LT(Range(t.rightFoot), 1.0f);
}

// A kick draws the kicking leg back before the ball: the right leg, and the left when the clip
// plays mirrored.
TEST_F(LimbMotion, AMirroredKickDrawsBackTheOtherLeg) {
    const Sequence* s = MainBank()->FindByName("0SP_CLOSE_VOLLEY_SHOT_CP");
    ASSERT_NE(s, nullptr);
    const auto* clip = static_cast<const ClipSequence*>(s);
    for (const bool mirror : {false, true}) {
        Controller c(3);
        // Five frames before the contact at frame 12: the leg is drawn back.
        c.Play(MakeInstance<ClipInstance>(clip, 1.0f, 7.0f, mirror), 0.0f, 0.0f);
        const Matrix44* m = c.GetShownBoneMatrices();
        // How far each foot lies behind its knee, along the way the player faces.
        const float left = -limbAhead(m, kLimbLeftKnee, kLimbLeftAnkle, 0.0f, 1.0f);
        const float right = -limbAhead(m, kLimbRightKnee, kLimbRightAnkle, 0.0f, 1.0f);
        EXPECT_GT(mirror ? left : right, 10.0f) << "mirror " << mirror;
        EXPECT_LT(mirror ? right : left, 8.0f) << "mirror " << mirror;
    }
}

} // namespace
