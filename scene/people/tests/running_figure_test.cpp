// A player of the default data set as a match runs him, drawn offscreen: his animation controller
// on the default animations feeds the player renderer's pose, and the picture shows his limbs
// moving through the stride while a standing player's stay still.
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/tests/default_anim_data.h"
#include "scene/people/tests/player_model_scene.h"
#include "system/game_allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kRunningWidth = 128, kRunningHeight = 128;
constexpr int kRunningFrames = 20;

using RunningPose = std::vector<Matrix44>;
// The poses of one run: the first moment and each step after it.
struct RunningTake {
    float heading, speed;
    int warm;
    std::vector<RunningPose> poses;
};

// A player run (or stood) by his animation controller on the default animations, his shown
// poses kept step by step.
RunningTake runningTake(float heading, float speed, int warm) {
    RunningTake take{heading, speed, warm, {}};
    Animation::PlayerController p(0, Animation::MainBank());
    p.FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
    p.TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
    p.SetFacing(heading);
    if (speed > 0.0f)
        p.SetTargetPosition({MATH_sin(heading) * 1e6f, 0.0f, MATH_cos(heading) * 1e6f}, 0);
    else
        p.SetTargetPosition(p.GetPosition(), 1);
    p.SetDesiredSpeed(speed);
    for (int i = 0; i <= warm + kRunningFrames; ++i) {
        p.BeginStep(1.0f);
        p.Update(p.TimeLeft(), true);
        p.Update(p.Overshoot(), false);
        if (i < warm) continue;
        // Relative to his place, as the match hands poses to the renderer.
        const Matrix44* m = p.GetShownBoneMatrices();
        take.poses.emplace_back(m, m + Animation::Controller::kBones);
        const Vector3 at = p.GetPosition();
        for (Matrix44& b : take.poses.back()) {
            b.m[3][0] -= at.x;
            b.m[3][1] -= at.y;
            b.m[3][2] -= at.z;
        }
    }
    return take;
}

const RunningPose* gRunningPose = nullptr;
bool runningHookPose(int, float* matrices, int bones) {
    if (!gRunningPose) return false;
    for (int b = 0; b < bones && b < Animation::Controller::kBones; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                matrices[b * 12 + r * 3 + c] = (*gRunningPose)[size_t(b)].m[r][c];
    return true;
}
class RunningFigure : public people_test::PlayerModelScene {
  protected:
    // The runs are taken once, with the animation system, before any picture is drawn: in
    // profile, running either way, at a jog and flat out, each from another moment of its run;
    // and a player standing.
    static void SetUpTestSuite() {
        takes_ = new std::vector<RunningTake>;
        // The memory instance the animations start goes with them: the scene's tests reset the
        // memory classes it lives in.
        const bool memoryStarted = System::TufaMemory::IsStarted();
        anim_data::DefaultAnimations animations;
        const bool started = animations.Start();
        int warm = 47;
        for (const float heading : {0.0f, 0.5f})
            for (const float speed : {5.0f, 9.0f})
                if (started) takes_->push_back(runningTake(heading, speed, warm += 7));
        if (started) takes_->push_back(runningTake(0.0f, 0.0f, 80));
        animations.Stop();
        if (!memoryStarted) System::TufaMemory::Shutdown();
    }
    static void TearDownTestSuite() {
        delete takes_;
        takes_ = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(takes_->size(), 5u) << "the default animations could not start";
        ASSERT_NO_FATAL_FAILURE(StartPlayerScene("running", kRunningWidth, kRunningHeight));
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(BuildPosedPerson(&hooks_, &runningHookPose));
    }
    void TearDown() override {
        RMPLAYER_setHooks(nullptr);
        gRunningPose = nullptr;
        StopPlayerScene([] {});
    }

    // The body from its side, at the origin: the world renews his transform every frame.
    std::vector<uint32_t> Frame(const RunningPose& pose) {
        gRunningPose = &pose;
        MATRIX_identity(&gWVWorld.player[0].transform);
        return CaptureSideView();
    }
    // The most pixels any later frame of the take differs from its first by.
    int MostChange(const RunningTake& take) {
        const std::vector<uint32_t> first = Frame(take.poses[0]);
        EXPECT_GT(LitPixels(first), 300) << "the figure is in view";
        int most = 0;
        for (size_t i = 1; i < take.poses.size(); ++i) {
            const std::vector<uint32_t> now = Frame(take.poses[i]);
            int n = 0;
            for (size_t k = 0; k < now.size() && k < first.size(); ++k)
                n += now[k] != first[k];
            most = n > most ? n : most;
        }
        return most;
    }

    static std::vector<RunningTake>* takes_;
    PlayerRenderHooks hooks_{};
};
std::vector<RunningTake>* RunningFigure::takes_ = nullptr;

TEST_F(RunningFigure, ARunnersLimbsMoveInThePictureThroughHisStrideAndAStandersDoNot) {
    int least = 1 << 30;
    for (size_t t = 0; t + 1 < takes_->size(); ++t) {
        const RunningTake& take = (*takes_)[t];
        SCOPED_TRACE(testing::Message() << "heading " << take.heading << " speed " << take.speed
                                        << " from step " << take.warm);
        const int change = MostChange(take);
        EXPECT_GT(change, 150) << "the limbs move through the stride";
        least = change < least ? change : least;
    }
    EXPECT_LT(MostChange(takes_->back()) * 5, least) << "standing, the limbs stay still";
}

} // namespace
