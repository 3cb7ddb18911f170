// The animated environment's hot loops: implicit steps of the full goal net, and the particle
// step over a full pool. Each runs beside a plain loop over the same arrays: for the net one
// explicit Euler step of the same springs, for the particles a bare position-and-velocity update.
#include "bench/median_reporter.h"
#include "gfx/particle/particle_system.h"
#include "scene/rm/net_spring.h"
#include "scene/rm/particles_emitter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace env_fx_bench {

// Times the net step and the particle step, each against a plain loop over the same global net and
// pool. Main builds and settles the net, saves the settled positions, fills the pool through one
// emitter, and only then runs the benchmarks, which rely on all of that being in place. The net
// benchmarks restart from the saved positions, while the particle ones carry on from whatever
// state the pool is in. At the end the median times of each pair become a speed ratio.
Springnet* gNet = nullptr;
std::vector<float> gRest;
constexpr int kParticles = 20000;
QVGL::ParticleSystem gParticles;

// Puts the net back to the saved positions before pushing it, so both net benchmarks start from
// the same state whatever ran before.
void hitNet() {
    SPRINGNET_reset(gNet, gRest.data());
    SPRINGNET_applyImpulse(gNet, 0, 60, -100, 10, 20, -50);
}

void SpringNetStep(benchmark::State& state) {
    hitNet();
    int steps = 0;
    for (auto _ : state) {
        // At 1/60 a step, 300 steps are 5 units of simulated time between hits. The hit falls
        // inside the timed loop, but PlainNetLoop pays for it equally often.
        if (++steps == 300) { // keep the net moving as after a hit
            hitNet();
            steps = 0;
        }
        SPRINGNET_step(gNet, 1.0f / 60.0f);
        benchmark::DoNotOptimize(gNet->positions[3]);
    }
    state.counters["steps/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same springs and arrays, stepped explicitly: forces, then velocity and position.
void PlainNetLoop(benchmark::State& state) {
    hitNet();
    Springnet& n = *gNet;
    const float h = 1.0f / 60.0f;
    int steps = 0;
    for (auto _ : state) {
        if (++steps == 300) {
            hitNet();
            steps = 0;
        }
        // Assigns rather than adds, which clears the previous step's forces; it has to finish
        // before the springs accumulate theirs.
        for (int p = 0; p < n.n; ++p)
            for (int a = 0; a < 3; ++a)
                n.forces[3 * p + a] = n.gravity[a] - n.drag * n.velocities[3 * p + a];
        for (int s = 0; s < n.springCount; ++s) {
            const SpringnetSpring& sp = n.springs[s];
            float d[3], l = 0.0f;
            for (int a = 0; a < 3; ++a) {
                d[a] = n.positions[3 * sp.i + a] - n.positions[3 * sp.j + a];
                l += d[a] * d[a];
            }
            l = std::sqrt(l);
            // The division by l turns d into a unit direction when multiplied below. With
            // stiffness 10, scaled rest length 1 and d = (2, 0, 0), f is 10 * (1 - 2) / 2 = -5, so
            // i gets -10 along x, towards j, and j gets +10.
            const float f = n.stiffness[sp.type] * (n.restScale[sp.type] * sp.restLength - l) / l;
            for (int a = 0; a < 3; ++a) {
                n.forces[3 * sp.i + a] += f * d[a];
                n.forces[3 * sp.j + a] -= f * d[a];
            }
        }
        for (int p = 0; p < n.n; ++p)
            for (int a = 0; a < 3; ++a) {
                // Velocity goes first, and the position then uses the new value; swapping the two
                // lines changes the motion. An inverse mass of 0 leaves the velocity as it was,
                // whatever the force.
                n.velocities[3 * p + a] += h * n.inverseMass[p] * n.forces[3 * p + a];
                n.positions[3 * p + a] += h * n.velocities[3 * p + a];
            }
        benchmark::DoNotOptimize(n.positions[3]);
    }
    state.counters["steps/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void ParticleStep(benchmark::State& state) {
    // The step length travels in the system, as the call below has no argument for it.
    gParticles.extension.step = 1.0f / 60.0f;
    for (auto _ : state) {
        FX_particleStep(gParticles.extension.particles, gParticles.extension.liveCount,
                        &gParticles);
        benchmark::DoNotOptimize(gParticles.extension.particles[0].x);
    }
    // Counts particle updates, not passes: 1,000 iterations over 20,000 live particles make 20
    // million.
    state.counters["particles/s"] = benchmark::Counter(
        double(state.iterations()) * gParticles.extension.liveCount, benchmark::Counter::kIsRate);
}

// The same particle array, moved by a fixed acceleration with no emitter lookup.
void PlainParticleLoop(benchmark::State& state) {
    const float h = 1.0f / 60.0f;
    // Matches the acceleration main gives the emitter's layer; change both together to keep the
    // two loops comparable.
    const float A[3] = {0.0f, -2.0f, 0.0f};
    for (auto _ : state) {
        QVGL::Particle* p = gParticles.extension.particles;
        for (uint32_t i = 0; i < gParticles.extension.liveCount; ++i) {
            float v[3];
            // The velocity is kept as the raw bytes of three floats in owner0, and the spin as one
            // float at the start of owner1, hence the memcpy in and out.
            std::memcpy(v, p[i].owner0, sizeof(v));
            // Position moves with the old velocity, which is updated afterwards, the reverse of
            // the order in PlainNetLoop.
            p[i].x += h * v[0];
            p[i].y += h * v[1];
            p[i].z += h * v[2];
            for (int a = 0; a < 3; ++a)
                v[a] += h * A[a];
            std::memcpy(p[i].owner0, v, sizeof(v));
            float spin;
            std::memcpy(&spin, &p[i].owner1[0], 4);
            p[i].angle += h * spin;
        }
        benchmark::DoNotOptimize(gParticles.extension.particles[0].x);
    }
    state.counters["particles/s"] = benchmark::Counter(
        double(state.iterations()) * gParticles.extension.liveCount, benchmark::Counter::kIsRate);
}

BENCHMARK(SpringNetStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(PlainNetLoop)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(ParticleStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(PlainParticleLoop)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace env_fx_bench

int main(int argc, char** argv) {
    using namespace env_fx_bench;
    benchmark::Initialize(&argc, argv);
    const NetMesh::Tables& mesh = NetMesh::Build();
    gRest.assign(mesh.rest, mesh.rest + NetMesh::kParticles * 3);
    gNet = SPRINGNET_create(mesh.rest, mesh.inverseMass, NetMesh::kParticles, mesh.springs,
                            NetMesh::kSprings, NetMesh::kStiffness, NetMesh::kRestScale, 2,
                            NetMesh::kDamping, NetMesh::kDrag);
    if (!gNet || !gParticles.InitPool(kParticles)) {
        std::printf("the net or the particle pool could not be made\n");
        return 1;
    }
    // Lets the net settle under its own forces, in steps that shrink from 2 to 0.25 and add up to
    // 5.
    for (float h : {2.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.25f})
        SPRINGNET_step(gNet, h);
    // From here on hitNet resets to the settled shape instead of the mesh's initial one.
    gRest.assign(gNet->positions, gNet->positions + NetMesh::kParticles * 3);
    // A full pool fed by one emitter that moves its particles with gravity and spin.
    JEDILayerDef layer;
    layer.lifetime = 1000.0f;
    layer.flags = JEDI_FIXED_COUNT_EVENT;
    layer.countPerLifetime = kParticles;
    layer.probability = 1.0f;
    layer.speed = 5.0f;
    layer.spreadX = 30.0f;
    layer.spin = 2.0f;
    layer.acceleration[1] = -2.0f;
    layer.opacity = 1.0f;
    const float point[3] = {0, 0, 0};
    RMParticleEmitterArgs args;
    // The arguments hold addresses of the global pool and of main's locals layer and point, all of
    // which outlive the emitter.
    args.system = &gParticles;
    args.layer = &layer;
    args.mesh = point;
    args.meshPoints = 1;
    RMParticleEmitter* emitter = RMParticleEmitter::Construct(args);
    // Runs once, ahead of the timing; neither particle benchmark calls it.
    emitter->Update({0, 0, -100}, {0, 0, 1}, false);

    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double net = 0, plainNet = 0, particles = 0, plainParticles = 0;
    // Prints only when both medians are found. They are seconds per step, so plain over net is the
    // relative speed: 20 µs against 10 µs gives 0.50, half the plain loop's rate.
    if (reporter.medianSeconds("SpringNetStep", &net) &&
        reporter.medianSeconds("PlainNetLoop", &plainNet))
        std::printf(
            "spring net (%d particles, %d springs): %.0f implicit steps a CPU-second; a plain "
            "explicit loop over the same arrays %.0f a CPU-second; ratio %.2f\n",
            NetMesh::kParticles, NetMesh::kSprings, 1.0 / net, 1.0 / plainNet, plainNet / net);
    if (reporter.medianSeconds("ParticleStep", &particles) &&
        reporter.medianSeconds("PlainParticleLoop", &plainParticles))
        std::printf(
            "particle step (%u particles): %.1f million particles updated a CPU-second; a "
            "plain loop over the same array %.1f million; ratio %.2f\n",
            gParticles.extension.liveCount, gParticles.extension.liveCount / particles / 1e6,
            gParticles.extension.liveCount / plainParticles / 1e6, plainParticles / particles);
    // The emitter was built on the pool, so it goes before the pool is released.
    delete emitter;
    gParticles.Release();
    SPRINGNET_destroy(gNet);
    benchmark::Shutdown();
    return 0;
}
