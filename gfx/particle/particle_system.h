// Particle systems: up to a fixed number of camera-facing, rotating, fading, growing quads drawn
// through the built-in "Particle" render method 2730 at a time. Expiry runs on a timing wheel of
// 256 buckets at 60 buckets a second, so an update looks only at the particles whose time is up;
// an owner callback may give an expiring particle a new life instead. Dead particles are
// replaced by the last one so that the array stays dense.
#pragma once
#include "gfx/device/geo_prim_state.h"
#include "gfx/draw/draw_array.h"
#include "platform/math_types.h"

#include <cstdint>

namespace QVGL {

struct RenderMethod;
struct TAR;

// 22 words; the owner's callback sees the first 17.
struct Particle {
    float x, y, z;
    uint32_t owner0[3];
    float angle; // 1/256 turns, used modulo 256
    uint32_t owner1[3];
    float u, v, size; // the quad maps [u, u + size] x [v, v + size]
    float startSize, sizeChange;
    uint32_t startColour, endColour; // ARGB
    float birth, inverseLifetime;
    int32_t node;
    int32_t next, previous; // linked-list order
};
static_assert(sizeof(Particle) == 88, "a particle is 22 words");
constexpr uint32_t kParticleOwnerWords = 17;

struct ParticleTimeout {
    float time; // -1 while free
    int32_t next;
};

struct ParticleVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class ParticleSystem;

class ParticleSystemExtension {
  public:
    static constexpr uint32_t kQuads = 2730;
    static constexpr uint32_t kVertices = kQuads * 4; // 10920
    static constexpr uint32_t kIndices = kQuads * 6;  // 16380
    static constexpr uint32_t kBuckets = 256;

    // False when memory or the render method cannot be had.
    bool Init();
    void SetState(const GeoPrimState& state);
    void SetTexture(TAR* texture);
    // Expires the particles whose time is up; the number that died. The caller first adds the
    // elapsed time to now and stores it as the step.
    uint32_t Update(ParticleSystem* owner);
    void Draw(const ParticleSystem* owner);
    void Release();

    uint32_t liveCount = 0;
    uint32_t capacity = 0;
    uint32_t vertexCapacity = kVertices, indexCapacity = kIndices;
    float now = 0.0f;
    float step = 0.0f;
    Particle* particles = nullptr;
    ParticleTimeout* timeouts = nullptr;
    int32_t freeTimeouts = -1;
    int32_t wheel[kBuckets] = {};
    uint16_t* map = nullptr;
    uint16_t wheelPosition = 0;
    int32_t activeHead = -1;
    RenderMethod* method = nullptr;
    DrawArray drawArray{};
    GeoPrimState state{};
    TAR* texture = nullptr;
    Matrix44 world{};
    uint16_t* indexList = nullptr;
    ParticleVertex* vertices = nullptr;
    uint32_t parameters[4] = {};
};

class ParticleSystem {
  public:
    using UpdateCallback = void (*)(ParticleSystem* system);
    // A copy of the particle's first 17 words (which it may change); the new lifetime in
    // seconds, 0 or less to let it die.
    using ExpireCallback = float (*)(Particle* copy, ParticleSystem* owner);

    // Order mode 0: array order; 1: linked-list order, newest first.
    bool Init(uint32_t orderMode);
    // Once: the particles, their timeouts and the map; nothing when a pool exists. False when
    // memory cannot be had.
    bool InitPool(uint32_t capacity);
    // The new particle's slot, or -1 when the pool is full (nothing changes then).
    int32_t Spawn(float lifetime);
    void Release();
    // Binds the matrix variables of an instance to the shared matrix slots by their names in
    // the symbol pool.
    static void BindMatrixSymbols(DrawArray* drawArray);

    UpdateCallback update = nullptr;
    ExpireCallback expire = nullptr;
    ParticleSystemExtension extension{};
    uint32_t orderMode = 0;
};

// The 256 entries {sin, cos} of i x 360 / 256 degrees.
const float* ParticleSineTable();

} // namespace QVGL
