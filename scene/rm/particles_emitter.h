// Particle emitters: an emitter places one authored effect layer in the stadium and feeds
// particles into its category's particle system; the step callback moves them. Randomness comes
// from the effects' own generator, never the match's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/math_types.h"

namespace QVGL {
class ParticleSystem;
struct Particle;
} // namespace QVGL

// The effects' generator: r in 0..32767, as the C library's rand.
void FX_seed(uint32_t seed);
// r / 32768: 0 to just under 1.
float FX_randomUnit();
// -r when r < 0.5, else r: never inside (-0.5, 0) nor (0, 0.5) apart from -0.0.
float FX_randomSigned();

enum : uint32_t {
    JEDI_RANDOM_FRAME = 0x02,
    JEDI_PITCH_AXIS_BOOST = 0x08,
    JEDI_FIXED_COUNT_EVENT = 0x20,
    JEDI_ONE_PER_UPDATE = 0x80,
};

// The 284-byte layer record of an effect (little-endian in the file).
struct JEDILayerDef {
    static constexpr size_t kBytes = 284;
    uint32_t flags = 0;
    float lifetime = 0, emitterLife = 0, speed = 0;
    float acceleration[3] = {};
    float spreadZ = 0, spreadX = 0;
    float size = 0, endSize = 0; // endSize holds the growth once copied into an emitter
    float angleOffset = 0, spin = 0;
    uint32_t word52 = 0, countPerLifetime = 0, word60 = 0;
    struct Key {
        float time;
        uint8_t rgba[4];
    } keys[10] = {};
    float lifetimeRandom = 0, speedRandom = 0, spinRandom = 0, brightnessRandom = 0;
    float angleRandom = 0, jitterRandom = 0;
    float positionRandom[3] = {};
    float probability = 0;
    float sizeBoost = 0, sizeBoostCone = 0, countBoost = 0, countBoostCone = 0;
    uint32_t frameCount = 0;
    float frames[5][3] = {};
    float jitter[3] = {};
    uint8_t jitterOn = 0;
    float opacity = 0;
};
// False when fewer than 284 bytes are given.
bool JEDILayerDef_read(const uint8_t* bytes, size_t size, JEDILayerDef* out);
void JEDILayerDef_scale(JEDILayerDef* layer, float s);

// Distance fades shared by every emitter: A for alpha, B for size; K the zoom factor.
struct FXDistanceFade {
    float nearA = 0, farA = 0, nearB = 0, farB = 0, zoom = 0.7f, zoomValue = 0.0f;
};
FXDistanceFade& FX_fades();

struct RMParticleEmitterArgs {
    const char* name = "";
    QVGL::ParticleSystem* system = nullptr;
    float periodOffset = 0.0f, sizeScale = 1.0f, alphaScale = 1.0f, colourScale = 1.0f;
    const JEDILayerDef* layer = nullptr;
    const float* mesh = nullptr; // n points x, y, z
    int meshPoints = 0;
    const float* wrldMatrix = nullptr; // 16 floats, or null
    const float* position = nullptr;   // 3 floats, or null
    const float* rotation = nullptr;   // radians, 3 floats, or null
    bool sizeDistance = false, alphaNearFade = false, placedByEvent = false;
};

class RMParticleEmitter {
  public:
    // Null without a layer or a particle system.
    static RMParticleEmitter* Construct(const RMParticleEmitterArgs& args);
    ~RMParticleEmitter();
    // One update: emits while the life counter is 0 or more, then counts it on.
    void Update(const Vector3& cameraPosition, const Vector3& cameraDirection, bool skip);

    int32_t life = 0;
    bool placedByEvent = false;
    char name[131] = {};
    float world[16] = {}; // row-vector matrix: translation in 12..14
    QVGL::ParticleSystem* system = nullptr;
    // The emitter proper.
    JEDILayerDef layer;
    std::vector<float> mesh;
    bool fadeByAngle = true;
    Vector3 camera{}, cameraDirection{};
    bool velocityCached = false, coloursCached = false, angleCached = false, spinCached = false;
    Vector3 cachedVelocity{};
    uint32_t cachedStart = 0, cachedEnd = 0;
    float cachedAngle = 0, cachedSpin = 0;
    float carry = 0.0f;
    bool sizeDistance = false, alphaNearFade = false;
    int32_t handle = 0; // what particle word 8 holds: slot + 1 in the emitter table

  private:
    RMParticleEmitter() = default;
    void Emit();
    int Count(float boost);
};

// Advances a system: clock, expiry, then the step callback over the live particles.
void FX_updateSystem(QVGL::ParticleSystem* system, float h);
// The step callback: moves the particles that have an emitter by the recorded step.
void FX_particleStep(QVGL::Particle* particles, uint32_t count, QVGL::ParticleSystem* system);
// The expiry callback: an expired particle is never renewed.
float FX_particleZero(QVGL::Particle* copy, QVGL::ParticleSystem* owner);
