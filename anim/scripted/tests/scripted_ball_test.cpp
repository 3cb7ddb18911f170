// The ball of scripted scenes: exact launches, rolling and bouncing on the ground, impacts and
// deflections of the track's tags (the beach-ball unlock included), holds and placements read
// from a ball track over the frames the scene passes.
#include "anim/bank/sequence.h"
#include "anim/scripted/scripted_ball.h"
#include "anim/tests/anim_test_support.h"
#include "system/settings_database.h"

#include <cmath>
#include <memory>

using namespace anim_test;
using Animation::BallFlight;
using Animation::ScriptedBall;

namespace {

constexpr float kDragA = 0.01f, kDragB = 0.005f, kGravity = -0.15f, kFriction = 0.02f;

Tools::BankTag Impact(uint16_t code, int frame, Vector3 n, Vector3 s, float h, float e, float m,
                      float g = 0.0f, bool turn = false) {
    Tools::BankTag t(code, frame);
    t.U32(0).U16(0).U16(0);
    t.F32(n.x).F32(n.y).F32(n.z).F32(s.x).F32(s.y).F32(s.z);
    t.F32(h).F32(e).F32(m).F32(g).U32(turn ? 1 : 0);
    return t;
}

float length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

class ScriptedBalls : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        Animation::SetBallFlightConstants(kDragA, kDragB, kGravity, kFriction, 0.152587890625f,
                                          0.976f);
        flight_ = std::make_unique<BallFlight>();
        flight_->Reset();
        ball_ = std::make_unique<ScriptedBall>();
        ball_->Reset();
    }
    void TearDown() override {
        SettingsDatabase::Instance().ResetForTests();
        AnimTest::TearDown();
    }
    const Animation::BallTrackSequence* Track(const std::vector<Tools::BankBallEntry>& entries,
                                              const std::vector<Tools::BankTag>& tags) {
        Tools::BankDesc desc;
        desc.sequences.push_back(clip("SCENE", 100));
        Tools::BankSequence s;
        s.type = 2;
        s.name = "SCENE_BALL";
        s.ballEntries = entries;
        s.trackTags = tags;
        desc.sequences.push_back(s);
        Animation::SequenceBank* bank = Load(desc);
        EXPECT_TRUE(bank->IsLoaded());
        return static_cast<const Animation::BallTrackSequence*>(bank->FindByName("SCENE_BALL"));
    }
    // A ball moving at the velocity from (0, 40, 0), spin given.
    void Moving(const Vector3& v, float spin = 0.0f) {
        flight_->SetPosition({0.0f, 40.0f, 0.0f});
        flight_->Launch({0.0f, 40.0f, 0.0f}, -1.0f, spin); // stores the spin only
        flight_->SetVelocity(v);
    }
    const Animation::SequenceTag* OneTag(const Tools::BankTag& tag) {
        const auto* track = Track({}, {tag});
        return track ? track->TrackTag(0) : nullptr;
    }

    std::unique_ptr<BallFlight> flight_;
    std::unique_ptr<ScriptedBall> ball_;
};

TEST_F(ScriptedBalls, LaunchReachesItsTargetAfterTheFramesGiven) {
    struct Case {
        Vector3 target;
        float frames;
    } cases[] = {{{300.0f, 50.0f, 400.0f}, 30.0f},
                 {{-120.0f, 10.0f, 40.0f}, 12.0f},
                 {{0.0f, 200.0f, -900.0f}, 60.0f}};
    for (const Case& c : cases) {
        flight_->Reset();
        flight_->SetPosition({0.0f, 1.0f, 0.0f});
        flight_->Launch(c.target, c.frames, 0.0f);
        const int n = int(c.frames);
        for (int i = 1; i <= n; ++i)
            ASSERT_GT(flight_->PathStep(i)[1], 0.0f) << "stays in the air";
        const float* step = flight_->PathStep(n);
        EXPECT_NEAR(step[0], c.target.x, 0.05f);
        EXPECT_NEAR(step[1], c.target.y, 0.05f);
        EXPECT_NEAR(step[2], c.target.z, 0.05f);
        for (int i = 0; i < n; ++i)
            flight_->Advance(1.0f);
        EXPECT_NEAR(flight_->Position().x, c.target.x, 0.05f);
        EXPECT_NEAR(flight_->Position().z, c.target.z, 0.05f);
    }
}

TEST_F(ScriptedBalls, LaunchesWithoutDragOrFramesStayFinite) {
    // Without drag the plain sums take over from the logarithmic solutions.
    Animation::SetBallFlightConstants(0.0f, 0.0f, kGravity, 0.0f, 0.15f, 0.976f);
    flight_->SetPosition({0.0f, 1.0f, 0.0f});
    flight_->Launch({100.0f, 20.0f, 50.0f}, 10.0f, 0.0f);
    EXPECT_NEAR(flight_->PathStep(10)[0], 100.0f, 1e-3f);
    EXPECT_NEAR(flight_->PathStep(10)[1], 20.0f, 1e-3f);
    // No frames at all: the ball is at the target.
    flight_->Launch({7.0f, 3.0f, 9.0f}, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(flight_->Position().x, 7.0f);
    EXPECT_FLOAT_EQ(flight_->Position().z, 9.0f);
    EXPECT_FLOAT_EQ(flight_->GetSpeed(), 0.0f);
}

TEST_F(ScriptedBalls, AGroundedBallStopsBouncingAndRollsWithFriction) {
    flight_->SetPosition({0.0f, 0.0f, 0.0f});
    flight_->SetVelocity({0.0f, 0.04f, 6.0f});
    // A hop of 0.04 is lost at the first contact; then the ball rolls, slowing by the friction.
    for (int i = 3; i < 40; ++i) {
        const float* step = flight_->PathStep(i);
        EXPECT_FLOAT_EQ(step[1], 0.0f) << i;
        EXPECT_FLOAT_EQ(step[4], 0.0f) << i;
        EXPECT_FLOAT_EQ(flight_->PathStep(2)[1], 0.0f);
        EXPECT_NEAR(step[5], flight_->PathStep(i - 1)[5] * (1.0f - kFriction), 1e-4f) << i;
    }
    // A roll over n frames ends at its target.
    flight_->Reset();
    flight_->Roll({0.0f, 0.0f, 200.0f}, 50.0f);
    EXPECT_NEAR(flight_->PathStep(50)[2], 200.0f, 0.05f);
}

TEST_F(ScriptedBalls, ImpactsReflectRubAndSpinWithinBounds) {
    const Vector3 up = {0.0f, 1.0f, 0.0f};
    const Vector3 still = {0.0f, 0.0f, 0.0f};
    // Straight down onto the ground with restitution 0.5: the vertical speed halves and turns up.
    Moving({0.0f, -4.0f, 0.0f});
    flight_->Bounce(OneTag(Impact(52, 0, up, still, 1.0f, 0.5f, 1.0f)));
    EXPECT_NEAR(flight_->GetVelocity().y, 2.0f, 1e-4f);
    // Moving away from the surface: nothing changes, spin included.
    Moving({3.0f, 2.0f, 0.0f}, 0.004f);
    flight_->Bounce(OneTag(Impact(52, 0, up, still, 1.0f, 0.5f, 0.2f)));
    EXPECT_NEAR(flight_->GetVelocity().x, 3.0f, 1e-5f);
    EXPECT_NEAR(flight_->GetVelocity().y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(flight_->Spin(), 0.004f);
    // A glancing blow with friction spins the ball, never beyond 0.01.
    Moving({-30.0f, 0.0f, 40.0f});
    flight_->Bounce(OneTag(Impact(52, 0, {1.0f, 0.0f, 0.0f}, still, 1.0f, 0.5f, 0.0f)));
    EXPECT_GT(std::fabs(flight_->Spin()), 0.0f);
    EXPECT_LE(std::fabs(flight_->Spin()), 0.01f);
    // The turn flag gives the outgoing velocity the tag's heading, its lengths kept.
    Moving({0.0f, -4.0f, 3.0f});
    flight_->Bounce(OneTag(Impact(52, 0, up, still, 1.0f, 0.5f, 1.0f, 0.25f, true)));
    EXPECT_NEAR(flight_->GetVelocity().x, 3.0f, 1e-4f);
    EXPECT_NEAR(flight_->GetVelocity().z, 0.0f, 1e-4f);
    EXPECT_NEAR(flight_->GetVelocity().y, 2.0f, 1e-4f);
}

TEST_F(ScriptedBalls, TheBeachBallKeepsItsSpeedAndSpin) {
    SettingsDatabase::Instance().SetInt("AI_UNLOCK/BEACH_BALL", 1);
    const Vector3 v = {5.0f, -4.0f, 2.0f};
    Moving(v, 0.003f);
    flight_->Bounce(
        OneTag(Impact(52, 0, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, 0.1f, 0.1f)));
    EXPECT_NEAR(length(flight_->GetVelocity()), length(v), 1e-4f);
    EXPECT_NEAR(flight_->GetVelocity().y, 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(flight_->Spin(), 0.003f);
}

TEST_F(ScriptedBalls, ADeflectionTakesTheSurfacesHorizontalVelocity) {
    for (const Vector3& v : {Vector3{20.0f, -3.0f, 0.0f}, Vector3{0.0f, -3.0f, -1.0f}}) {
        Moving(v);
        flight_->Deflect(
            OneTag(Impact(53, 0, {0.0f, 1.0f, 0.0f}, {2.0f, 0.0f, 4.0f}, 1.5f, 0.5f, 1.0f)));
        EXPECT_NEAR(flight_->GetVelocity().x, 3.0f, 1e-4f);
        EXPECT_NEAR(flight_->GetVelocity().z, 6.0f, 1e-4f);
        EXPECT_NEAR(flight_->GetVelocity().y, 1.5f, 1e-4f);
    }
}

TEST_F(ScriptedBalls, TheTrackPlacesLaunchesAndHoldsTheBall) {
    // Frame 0 places the ball 100 ahead of the origin (facing +x), frame 2 throws it 300 further
    // over 20 frames; a hold from 30 to 40 is met late (the scene jumps from 28 to 35).
    const auto* track =
        Track({{0, 0, 100.0f, 0.0f, 0.0f, 0.0f, 0}, {2, 22, 400.0f, 0.0f, 0.0f, 0.0f, 0}},
              {Tools::BankTag(51, 30).U16(40)});
    ASSERT_NE(track, nullptr);
    ball_->Init(track, 0.25f, {10.0f, 0.0f, 20.0f}, false, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f);
    ball_->Update(1.0f, nullptr);
    EXPECT_NEAR(ball_->Position().x, 110.0f, 1e-3f);
    EXPECT_NEAR(ball_->Position().z, 20.0f, 1e-3f);
    ball_->Update(1.0f, nullptr);
    ball_->Update(1.0f, nullptr); // frame 2: launched
    for (int i = 0; i < 19; ++i)
        ball_->Update(1.0f, nullptr);
    EXPECT_NEAR(ball_->Position().x, 410.0f, 0.1f);
    EXPECT_NEAR(ball_->Position().y, 0.0f, 0.1f);
    ball_->Update(6.0f, nullptr);
    ball_->Update(7.0f, nullptr); // window [28, 35) holds the tag of frame 30
    EXPECT_EQ(ball_->GetMode(), ScriptedBall::MODE_HOLD);
    EXPECT_FLOAT_EQ(ball_->HoldFramesLeft(), 40.0f - 34.0f);
    // Mirrored, the same entry goes the other way.
    ball_->Reset();
    ball_->Init(track, 0.25f, {10.0f, 0.0f, 20.0f}, true, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f);
    ball_->Update(1.0f, nullptr);
    EXPECT_NEAR(ball_->Position().x, 110.0f, 1e-3f); // direction 0: the mirror changes nothing
}

} // namespace
