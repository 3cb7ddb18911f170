// One full animation step of the 26 animated characters of a match (22 players, referee, two
// linesmen, touchline manager): each controller's step protocol (BeginStep, Update to the end of
// its instance, Update by the rest of the step, the players steering their running toward their
// targets) and its 26 bone matrices, with clips starting and cross-fading as in play. The
// animation system starts as a match starts it, on the default data set's animation content, so
// the poses are sampled by the graphics library's evaluators. The baseline turns 26 bind poses
// into bone matrices, the arithmetic alone. Prints the microseconds of one step and the ratio to
// the baseline.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose.h"
#include "anim/tests/default_anim_data.h"
#include "bench/median_reporter.h"
#include "platform/maths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace anim_step_bench {

using namespace Animation;

constexpr int kCharacters = 26;
constexpr int kPlayers = 22;

// A point on a ring round the centre spot, different for each player and each lap.
Vector3 targetFor(int player, int lap) {
    const float a = float(player) / float(kPlayers) + float(lap) * 0.37f;
    return {MATH_sin(a) * 1500.0f, 0.0f, MATH_cos(a) * 2500.0f};
}

anim_data::DefaultAnimations gData;
std::vector<const ClipSequence*> gClips;

bool setUp() {
    if (!gData.Start() || !AnimationManager::Instance()->HasEvaluatorGraph()) return false;
    SequenceBank* main = MainBank();
    for (int i = 0; i < main->Count(); ++i) {
        const ClipSequence* clip = nullptr;
        if (main->GetClip(&clip, uint32_t(i)) && clip && clip->Duration() > 4.0f)
            gClips.push_back(clip);
    }
    return !gClips.empty();
}

// 22 players who run to points round the pitch, turn and now and then start a clip; the referee,
// the linesmen and the manager playing clips.
void AnimationStep(benchmark::State& state) {
    std::vector<std::unique_ptr<Controller>> people;
    std::vector<int> laps(kPlayers, 0);
    for (int i = 0; i < kCharacters; ++i) {
        if (i < kPlayers) {
            auto p = std::make_unique<PlayerController>(i, MainBank());
            p->FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
            p->TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
            p->SetPosition({float(i - 11) * 80.0f, 0.0f, 0.0f});
            p->SetTargetPosition(targetFor(i, 0), 1);
            p->SetDesiredSpeed(float(3 + i % 3 * 3));
            people.push_back(std::move(p));
        } else {
            people.push_back(std::make_unique<Controller>(i));
            people.back()->SetPosition({float(i) * 40.0f, 0.0f, 2000.0f});
            people.back()->Play(MakeInstance<ClipInstance>(gClips[size_t(i) % gClips.size()], 1.0f,
                                                           0.0f, i % 2 == 1),
                                0.0f, 0.0f);
        }
    }
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (auto _ : state) {
        for (auto& p : people) {
            p->BeginStep(1.0f);
            p->Update(p->TimeLeft(), true);
        }
        for (int i = 0; i < kCharacters; ++i) {
            Controller& c = *people[size_t(i)];
            if (i < kPlayers) {
                auto& p = static_cast<PlayerController&>(c);
                const Vector3 at = p.GetPosition(), to = targetFor(i, laps[size_t(i)]);
                if ((to.x - at.x) * (to.x - at.x) + (to.z - at.z) * (to.z - at.z) < 40000.0f) {
                    p.SetTargetPosition(targetFor(i, ++laps[size_t(i)]), 1);
                    p.FacePoint(targetFor(i, laps[size_t(i)]));
                }
            }
            // State work starts a new clip with a fade now and then.
            if (next() % 61 == 0) {
                const ClipSequence* clip = gClips[next() % gClips.size()];
                const float facing = float(next() % 100) / 100.0f - 0.5f;
                if (i < kPlayers)
                    static_cast<PlayerController&>(c).PlayClip(clip, facing, 1.0f, 0.0f, 6.0f,
                                                               next() % 2 == 0);
                else
                    c.Play(MakeInstance<ClipInstance>(clip, 1.0f, 0.0f, next() % 2 == 0), facing,
                           6.0f);
            }
            c.Update(c.Overshoot(), false);
            benchmark::DoNotOptimize(c.GetBoneMatrices());
        }
    }
}
BENCHMARK(AnimationStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BindPoseMatrices(benchmark::State& state) {
    Pose pose;
    AnimationManager::Instance()->ResetPoseToBindPose(&pose);
    Matrix44 bones[kCharacters][Pose::kBones];
    for (auto _ : state) {
        for (int i = 0; i < kCharacters; ++i)
            Pose::ToBoneMatrices(&pose, {float(i), 0.0f, 0.0f}, bones[i]);
        benchmark::DoNotOptimize(bones);
    }
}
BENCHMARK(BindPoseMatrices)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace anim_step_bench

int main(int argc, char** argv) {
    if (!anim_step_bench::setUp()) {
        std::fprintf(stderr, "anim_step_bench: the animation bank could not be built\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double step = 0.0, baseline = 0.0;
    if (reporter.medianTime("AnimationStep", &step) &&
        reporter.medianTime("BindPoseMatrices", &baseline)) {
        std::printf("Animation step, 26 characters: %.1f microseconds (median)\n", step);
        std::printf("ratio to 26 bind-pose matrix sets: %.1f\n", step / baseline);
    }
    anim_step_bench::gData.Stop();
    return 0;
}
