// One controller step of the 22 players of a match while they run: each player's step protocol
// (BeginStep, Update to the end of its instance, the closing Update with steering toward its
// target, walk and run group switches, transition-clip choice and the move group's advance), no
// pose. Targets move on when a player nears his, so everyone keeps running and turning. The
// baseline steps 22 plain character controllers playing a clip. Prints the microseconds of one
// step and the ratio to the baseline.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "bench/anim_bench_setup.h"
#include "bench/median_reporter.h"
#include "platform/maths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace player_controller_bench {

using namespace Animation;

constexpr int kPlayers = 22;

ProceduralMotionLibrary gMotions;

bool setUp() {
    return anim_bench_setup::loadDefaultAnimations(&gMotions);
}

// A point on a ring round the centre spot, different for each player and each lap.
Vector3 targetFor(int player, int lap) {
    const float a = float(player) / float(kPlayers) + float(lap) * 0.37f;
    return {MATH_sin(a) * 1500.0f, 0.0f, MATH_cos(a) * 2500.0f};
}

void PlayerStep(benchmark::State& state) {
    std::vector<std::unique_ptr<PlayerController>> players;
    std::vector<int> laps(kPlayers, 0);
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(std::make_unique<PlayerController>(i, MainBank()));
        PlayerController& p = *players.back();
        p.FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
        p.TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
        p.SetPosition({float(i - 11) * 80.0f, 0.0f, 0.0f});
        p.SetTargetPosition(targetFor(i, 0), 1);
        p.SetDesiredSpeed(9.0f);
    }
    // Up to speed first.
    for (int warm = 0; warm < 60; ++warm)
        for (auto& p : players)
            p->StepAndUpdate(1.0f);
    for (auto _ : state) {
        for (auto& p : players) {
            p->BeginStep(1.0f);
            p->Update(p->TimeLeft(), true);
        }
        for (int i = 0; i < kPlayers; ++i) {
            PlayerController& p = *players[size_t(i)];
            const Vector3 at = p.GetPosition(), to = targetFor(i, laps[size_t(i)]);
            if ((to.x - at.x) * (to.x - at.x) + (to.z - at.z) * (to.z - at.z) < 200.0f * 200.0f) {
                p.SetTargetPosition(targetFor(i, ++laps[size_t(i)]), 1);
                p.FacePoint(targetFor(i, laps[size_t(i)]));
            }
            p.Update(p.Overshoot(), false);
            benchmark::DoNotOptimize(p.GetPosition());
        }
    }
}
BENCHMARK(PlayerStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void PlainControllerStep(benchmark::State& state) {
    const Sequence* run = MainBank()->FindByName("GAIT_FWD_RUN");
    std::vector<std::unique_ptr<Controller>> people;
    for (int i = 0; i < kPlayers; ++i) {
        people.push_back(std::make_unique<Controller>(i));
        people.back()->Play(
            MakeInstance<ClipInstance>(static_cast<const ClipSequence*>(run), 1.0f, 0.0f, false),
            0.0f, 0.0f);
    }
    for (auto _ : state)
        for (auto& p : people) {
            p->BeginStep(1.0f);
            p->Update(p->TimeLeft(), true);
            p->Update(p->Overshoot(), false);
            benchmark::DoNotOptimize(p->GetPosition());
        }
}
BENCHMARK(PlainControllerStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace player_controller_bench

int main(int argc, char** argv) {
    if (!player_controller_bench::setUp()) {
        std::fprintf(stderr, "player_controller_bench: the animation bank could not be built\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double step = 0.0, baseline = 0.0;
    if (reporter.medianTime("PlayerStep", &step) &&
        reporter.medianTime("PlainControllerStep", &baseline)) {
        std::printf("Player controller step, 22 running players: %.2f microseconds (median)\n",
                    step);
        std::printf("ratio to 22 plain controllers playing a clip: %.1f\n", step / baseline);
    }
    Animation::Shutdown();
    return 0;
}
