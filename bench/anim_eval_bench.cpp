// Evaluating 26 characters' full poses per simulation step: 26 bones each, two animations
// blended, skinning matrices out, through the evaluator graph (raw and delta-compressed
// animations), against a plain loop that samples, blends and builds the same matrices directly.
#include "bench/median_reporter.h"
#include "gfx/anim/anim_math.h"
#include "gfx/anim/character_pose.h"
#include "gfx/anim/evaluator.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "tools/lib/anim_object_writer.h"
#include "tools/lib/anim_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace anim_eval_bench {

using namespace QvglAnim;

// The four animations are shared out by index: character c blends number c % 4 with number (c + 1)
// % 4, so character 7 gets 3 and 0.
constexpr int kCharacters = 26;
constexpr int kBones = 26;
constexpr int kAnims = 4;
constexpr uint16_t kFrames = 32;

// Holds each object that load() registered, so that main can unregister and free it. The skeleton,
// map and animation pointers below are exports found in these objects, so nothing may use them
// after that.
std::vector<void*> gObjects;
const Skeleton* gSkeleton = nullptr;
const PoseDofMap* gMap = nullptr;
const void* gRaw[kAnims];
const void* gDelta[kAnims];
// Source keys of the animations, in the same order as gRaw and gDelta. PlainLoop samples these
// directly, so index i must mean the same motion in all three.
std::vector<Tools::RawAnimDesc> gDescs;

// Loads one written file and registers it. Null means that loading or registration failed; only
// registered objects enter gObjects, which the teardown relies on.
void* load(const std::vector<uint8_t>& file) {
    void* o = QvglEbo::LoadObject(file.data(), file.size());
    if (!o || QvglCore::GetObjectRegistry()->RegisterObject(o) != 1) return nullptr;
    gObjects.push_back(o);
    return o;
}

// Builds a looping test motion in which each bone swings about its own fixed axis. The seed shifts
// phase and axis, so the four animations differ while staying repeatable from run to run.
Tools::RawAnimDesc makeAnim(int seed) {
    Tools::RawAnimDesc d;
    d.frames = kFrames;
    d.looping = true;
    for (int b = 0; b < kBones; ++b)
        d.rotations.destinations.push_back(uint16_t(4 * b));
    d.rotations.frames.resize(kFrames);
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < kBones; ++b) {
            // The swing reaches 0.4 radians either way. 0.19635 is about 2 pi / 32, so one period
            // fills the 32 frames and the wrap from frame 31 to frame 0 has no jump.
            const float a = 0.4f * std::sin(0.19635f * float(f) + 0.7f * float(b + seed));
            const float ax[3] = {std::sin(float(b + seed)), std::cos(float(b)), 0.3f};
            // The constant 0.3 component keeps this length at 0.3 or more, so the division below
            // cannot be by zero. Dividing by it makes the stored quaternion unit length.
            const float n = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
            const float s = std::sin(a * 0.5f) / n;
            d.rotations.frames[size_t(f)].push_back(
                {ax[0] * s, ax[1] * s, ax[2] * s, std::cos(a * 0.5f)});
        }
    return d;
}

bool setUp() {
    if (QvglCore::Init() != 1 || GetEvaluatorLibrary()->Create(10) != 1) return false;
    std::vector<uint8_t> file;
    // The game's body skeleton without its face and hand entries: 26 bones.
    Tools::RigDesc body = Tools::characterRig();
    // All three arrays are cut to the same 26 entries to keep the rig description consistent.
    body.parents.resize(kBones);
    body.offsets.resize(kBones);
    body.mirrorOf.resize(kBones);
    if (Tools::WriteRig(body, &file) != 1) return false;
    void* rig = load(file);
    if (!rig) return false;
    gSkeleton = static_cast<const Skeleton*>(QvglEbo::FindFirstExport(rig, "Skeleton"));
    gMap = static_cast<const PoseDofMap*>(QvglEbo::FindFirstExport(rig, "DofMap"));
    for (int i = 0; i < kAnims; ++i) {
        // One description is written twice, raw and delta-compressed, so both graph benchmarks
        // play the same motion and differ only in how it is stored.
        gDescs.push_back(makeAnim(i));
        if (Tools::WriteRawAnim(gDescs.back(), &file) != 1) return false;
        void* o = load(file);
        if (Tools::WriteDeltaAnim(gDescs.back(), {}, &file) != 1) return false;
        void* od = load(file);
        if (!o || !od) return false;
        gRaw[i] = QvglEbo::FindFirstExport(o, "Anim");
        gDelta[i] = QvglEbo::FindFirstExport(od, "Anim");
    }
    return gSkeleton && gMap;
}

// Shared body of the two graph benchmarks. The poses are created before the timed loop, so their
// setup is not measured.
void step(benchmark::State& state, const void* const* anims) {
    std::vector<std::unique_ptr<CharacterPose>> people;
    for (int c = 0; c < kCharacters; ++c) {
        people.push_back(std::make_unique<CharacterPose>());
        if (people.back()->Init(gSkeleton, gMap, 2, {kBones, 0, 0, 0, 0, 0}) != 1) {
            // The error has to be set before returning, because the benchmark library does not
            // accept a function that leaves without running its loop.
            state.SkipWithError("init failed");
            return;
        }
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.5f;
        for (int c = 0; c < kCharacters; ++c) {
            // Character 5 at t = 2 blends animation 1 at time 7 with weight 0.7 and animation 2 at
            // time 2.6 with weight 0.3. PlainLoop uses the same times and weights.
            const AnimLayer layers[2] = {
                {anims[c % kAnims], nullptr, t + float(c), 0.7f, false},
                {anims[(c + 1) % kAnims], nullptr, t * 1.3f, 0.3f, (c & 1) != 0}};
            if (people[size_t(c)]->Evaluate(layers, 2, kSkinningMatrices) != 1)
                state.SkipWithError("evaluate failed");
        }
        benchmark::DoNotOptimize(people[0]->Matrices());
    }
}

void GraphRaw(benchmark::State& state) {
    step(state, gRaw);
}
void GraphDelta(benchmark::State& state) {
    step(state, gDelta);
}

// The same work written directly: sample both animations, blend on one hemisphere, build the
// local matrices, chain them and apply the inverse binds.
void PlainLoop(benchmark::State& state) {
    // One block for all characters, 16 floats per matrix, allocated outside the timed loop.
    std::vector<float> matrices(size_t(kCharacters) * kBones * 16);
    const float* defaults = gMap->defaults.get();
    const int16_t* parents = gSkeleton->Parents();
    const float* inverseBind = gSkeleton->InverseBind();
    float t = 0.0f;
    // Interpolates each quaternion component linearly between neighbouring frames, without
    // renormalising. Time 31.5 gives f = 31, n = 0 and u = 0.5, so the last frame blends into the
    // first.
    auto sample = [](const Tools::RawAnimDesc& d, float time, int bone, float* q) {
        const float wrapped = std::fmod(time, float(kFrames));
        const int f = int(wrapped);
        const int n = (f + 1) % kFrames;
        const float u = wrapped - float(f);
        const auto& a = d.rotations.frames[size_t(f)][size_t(bone)];
        const auto& b = d.rotations.frames[size_t(n)][size_t(bone)];
        for (int k = 0; k < 4; ++k)
            q[k] = a[size_t(k)] + (b[size_t(k)] - a[size_t(k)]) * u;
    };
    for (auto _ : state) {
        t += 0.5f;
        for (int c = 0; c < kCharacters; ++c) {
            float* m = matrices.data() + size_t(c) * kBones * 16;
            for (int b = 0; b < kBones; ++b) {
                float qa[4], qb[4], q[4];
                sample(gDescs[size_t(c % kAnims)], t + float(c), b, qa);
                sample(gDescs[size_t((c + 1) % kAnims)], t * 1.3f, b, qb);
                const float dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
                // q and -q are the same rotation. A negative dot product flips the second weight,
                // so the two quaternions add up instead of partly cancelling.
                const float w = dot >= 0 ? 0.3f : -0.3f;
                for (int k = 0; k < 4; ++k)
                    q[k] = 0.7f * qa[k] + w * qb[k];
                QuatTransToMatrix(q, defaults + 4 * b, m + 16 * b);
            }
            for (int b = 0; b < kBones; ++b) {
                if (parents[b] >= 0) MatrixMultiply(m + 16 * b, m + 16 * parents[b], m + 16 * b);
                MatrixMultiply(inverseBind + 16 * b, m + 16 * b, m + 16 * b);
            }
        }
        benchmark::DoNotOptimize(matrices.data());
    }
}

// main looks up the medians of the five repetitions by these function names, so a renamed
// benchmark needs its string changed there too.
BENCHMARK(GraphRaw)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(GraphDelta)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(PlainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

} // namespace anim_eval_bench

int main(int argc, char** argv) {
    using namespace anim_eval_bench;
    benchmark::Initialize(&argc, argv);
    // Must come before the run, since the benchmarks read the globals it fills.
    if (!setUp()) {
        std::fprintf(stderr, "could not build the rig and animations\n");
        return 1;
    }
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double raw = 0, delta = 0, plain = 0;
    // The summary needs all three medians. A ratio above 1 means the graph is slower than the
    // plain loop: 30 us against 20 us prints 1.50.
    if (reporter.medianTime("GraphRaw", &raw) && reporter.medianTime("GraphDelta", &delta) &&
        reporter.medianTime("PlainLoop", &plain))
        std::printf("one step of %d characters (%d bones, 2 blended animations): raw %.1f us, "
                    "delta-compressed %.1f us; plain loop %.1f us; raw / plain %.2f, delta / "
                    "plain %.2f\n",
                    kCharacters, kBones, raw, delta, plain, raw / plain, delta / plain);
    benchmark::Shutdown();
    // Teardown runs opposite to setUp: objects are unregistered before being freed, then the
    // evaluator library goes, then the core.
    for (void* o : gObjects) {
        QvglCore::GetObjectRegistry()->Unregister(o, nullptr, nullptr);
        QvglEbo::FreeObject(o);
    }
    GetEvaluatorLibrary()->Destroy();
    QvglCore::Shutdown();
    return 0;
}
