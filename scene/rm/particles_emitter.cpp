/*
 * Turns authored effect layers into moving particles. Construct copies a layer, folds the caller's
 * scales and placement into the copy and files the emitter in a slot table. Update calls Emit,
 * which asks Count for a number per mesh point, spawns into the particle system and packs
 * velocity, spin and emitter handle into the particle's owner words. FX_updateSystem later
 * advances the clock and runs the step callback, which follows the handle back to the layer for
 * its acceleration. Random state, fades and slot table are shared by all emitters, so calls must
 * not overlap on several threads.
 */
#include "scene/rm/particles_emitter.h"

#include "gfx/particle/particle_system.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace particles_emitter {
namespace {

// One state serves all emitters, so an added or removed draw anywhere shifts every later random
// value.
uint32_t gFxRandom = 1;
FXDistanceFade gFades;
// Particle word 8 is 32 bits: it holds a slot of this table (plus one), not an address.
std::vector<RMParticleEmitter*> gEmitterSlots;

constexpr float kTwoPi = 6.28318530717958647692f;

// Built from single bytes, so the host's byte order and the alignment of p do not matter.
float readFloat(const uint8_t* p) {
    const uint32_t w =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Particle owner words are integers; copying the bits keeps a float exact, where a cast would
// round it.
uint32_t bitsOf(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float floatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A value from an effect file as an int held in [lo, hi] (lo for one that is not a number): the
// files' floats are only trusted to be finite.
int clampToInt(float v, int lo, int hi) {
    // The negated test also catches NaN. Both bounds are tested before the cast because converting
    // a float outside int's range is undefined; float(INT32_MAX) rounds up to 2147483648, so >=
    // returns hi for that value too.
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return int(v);
}

// The most particles one emission point asks for in an update: more than any category's pool
// holds, so only a damaged file reaches it.
constexpr int kMaxEmitted = 1024;

// a = a x b for row-vector 4x4 matrices.
void mulMatrix(float* a, const float* b) {
    // The product goes to a separate array because each entry of a is still needed for the rest of
    // its row.
    float out[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a[4 * r + k] * b[4 * k + c];
            out[4 * r + c] = s;
        }
    std::memcpy(a, out, sizeof(out));
}
void identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}
// m = m x rotation about the axis by the angle in turns.
void rotate(float* m, int axis, float turns) {
    // i and j are the two axes that turn: axis 0 gives 1 and 2, axis 1 gives 2 and 0, axis 2 gives
    // 0 and 1. The new rotation is multiplied on the right, so with row vectors it applies after
    // what m already holds.
    const float a = turns * kTwoPi, c = std::cos(a), s = std::sin(a);
    float r[16];
    identity(r);
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r[4 * i + i] = c;
    r[4 * i + j] = s;
    r[4 * j + i] = -s;
    r[4 * j + j] = c;
    mulMatrix(m, r);
}

uint32_t argb(const uint8_t rgba[4]) {
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

void stepSystem(QVGL::ParticleSystem* system) {
    FX_particleStep(system->extension.particles, system->extension.liveCount, system);
}

} // namespace
} // namespace particles_emitter

using particles_emitter::argb;
using particles_emitter::bitsOf;
using particles_emitter::floatOf;
using particles_emitter::gEmitterSlots;
using particles_emitter::gFades;
using particles_emitter::gFxRandom;
using particles_emitter::identity;
using particles_emitter::readFloat;
using particles_emitter::readWord;
using particles_emitter::rotate;

void FX_seed(uint32_t seed) {
    gFxRandom = seed;
}

float FX_randomUnit() {
    // Unsigned arithmetic wraps by definition, which the generator relies on. From state 1 the
    // next state is 2745024; its upper half is 41, so the result is 41 / 32768, about 0.00125.
    gFxRandom = gFxRandom * 214013u + 2531011u;
    return float((gFxRandom >> 16) & 0x7FFFu) / 32768.0f;
}

// Results lie in (-0.5, 0] or [0.5, 1): 0.25 becomes -0.25 while 0.75 stays. A factor of 1 + this
// value therefore lies between 0.5 and 2 and averages about 1.25, not 1.
float FX_randomSigned() {
    const float r = FX_randomUnit();
    return r < 0.5f ? -r : r;
}

FXDistanceFade& FX_fades() {
    return gFades;
}

// Fields are read at fixed offsets, not by copying the struct, whose layout differs from the
// record's. The finite check comes last, so out is already overwritten when it returns false and
// must then be ignored.
bool JEDILayerDef_read(const uint8_t* b, size_t size, JEDILayerDef* out) {
    if (!b || !out || size < JEDILayerDef::kBytes) return false;
    JEDILayerDef& l = *out;
    l.flags = readWord(b);
    float* const floats1[] = {&l.lifetime,        &l.emitterLife,     &l.speed,
                              &l.acceleration[0], &l.acceleration[1], &l.acceleration[2],
                              &l.spreadZ,         &l.spreadX,         &l.size,
                              &l.endSize,         &l.angleOffset,     &l.spin};
    for (int k = 0; k < 12; ++k)
        *floats1[k] = readFloat(b + 4 + 4 * k);
    l.word52 = readWord(b + 52);
    l.countPerLifetime = readWord(b + 56);
    l.word60 = readWord(b + 60);
    for (int k = 0; k < 10; ++k) {
        l.keys[k].time = readFloat(b + 64 + 8 * k);
        std::memcpy(l.keys[k].rgba, b + 68 + 8 * k, 4);
    }
    float* const floats2[] = {&l.lifetimeRandom,    &l.speedRandom,       &l.spinRandom,
                              &l.brightnessRandom,  &l.angleRandom,       &l.jitterRandom,
                              &l.positionRandom[0], &l.positionRandom[1], &l.positionRandom[2],
                              &l.probability,       &l.sizeBoost,         &l.sizeBoostCone,
                              &l.countBoost,        &l.countBoostCone};
    for (int k = 0; k < 14; ++k)
        *floats2[k] = readFloat(b + 144 + 4 * k);
    l.frameCount = readWord(b + 200);
    for (int k = 0; k < 15; ++k)
        l.frames[k / 3][k % 3] = readFloat(b + 204 + 4 * k);
    for (int k = 0; k < 3; ++k)
        l.jitter[k] = readFloat(b + 264 + 4 * k);
    l.jitterOn = b[276];
    l.opacity = readFloat(b + 280);
    // A value that is not a finite number is damage, not a setting.
    for (size_t at = 4; at + 4 <= JEDILayerDef::kBytes; at += 4) {
        // These offsets hold integers or colour bytes, whose bits may look like NaN. Within the
        // keys the colours sit at 68, 76 and so on, and are skipped; the times at 64, 72 and so on
        // are checked.
        const bool word = at == 52 || at == 56 || at == 60 || at == 200 || at == 276 ||
                          (at >= 68 && at < 144 && (at - 68) % 8 == 0);
        if (!word && !std::isfinite(readFloat(b + at))) return false;
    }
    return true;
}

// Scales sizes, speed, acceleration and jitter together; times, counts, angles and positionRandom
// stay. Since size and endSize take the same factor, the growth between them scales as well.
void JEDILayerDef_scale(JEDILayerDef* l, float s) {
    if (!l) return;
    for (int a = 0; a < 3; ++a) {
        l->acceleration[a] *= s;
        l->jitter[a] *= s;
    }
    l->endSize *= s;
    l->sizeBoost *= s;
    l->size *= s;
    l->speed *= s;
}

// The caller owns the result. Layer, name and mesh are copied, so the arguments may go after the
// call, but the particle system is held by pointer and must outlive the emitter's updates.
RMParticleEmitter* RMParticleEmitter::Construct(const RMParticleEmitterArgs& args) {
    if (!args.layer || !args.system) return nullptr;
    auto* e = new RMParticleEmitter;
    e->placedByEvent = args.placedByEvent;
    e->system = args.system;
    // Copies at most 130 characters into a zeroed array of 131, so the last byte stays the
    // terminator for a longer name.
    std::strncpy(e->name, args.name ? args.name : "", 130);
    JEDILayerDef& l = e->layer;
    l = *args.layer;
    // Clamped as floats before the cast, since a value outside 0 to 255 has no defined uint8_t
    // result. An alpha of 255 at scale 0.5 becomes 127.
    for (auto& key : l.keys) {
        for (int c = 0; c < 3; ++c)
            key.rgba[c] = uint8_t(std::clamp(float(key.rgba[c]) * args.colourScale, 0.0f, 255.0f));
        key.rgba[3] = uint8_t(std::clamp(float(key.rgba[3]) * args.alphaScale, 0.0f, 255.0f));
    }
    // With no choice of frame, Emit then uses frame 0 and spends no random draw on it.
    if (l.frameCount <= 1) l.flags &= ~uint32_t(JEDI_RANDOM_FRAME);
    // Insets the texture cell on both sides: a cell starting at 0 with size 0.25 afterwards runs
    // from about 0.0039 to 0.2383.
    for (auto& f : l.frames) {
        f[0] += 1.0f / 256.0f;
        f[1] += 1.0f / 256.0f;
        f[2] -= 1.0f / 64.0f;
    }
    l.endSize = l.endSize - l.size; // growth from here on
    // An emitter placed by an event takes the caller's position and rotation even when its effect
    // carries a matrix.
    if (!args.wrldMatrix || args.placedByEvent) {
        identity(e->world);
        // The argument is in radians, rotate wants turns. The order is x, then y, then z; another
        // order gives another orientation.
        if (args.rotation)
            for (int a = 0; a < 3; ++a)
                rotate(e->world, a, args.rotation[a] / particles_emitter::kTwoPi);
        if (args.position)
            for (int a = 0; a < 3; ++a)
                e->world[12 + a] = args.position[a];
    } else {
        std::memcpy(e->world, args.wrldMatrix, sizeof(e->world));
        // The matrix translation is multiplied by 100, while args.position above is taken as it
        // stands.
        for (int a = 0; a < 3; ++a)
            e->world[12 + a] *= 100.0f;
    }
    if (args.mesh && args.meshPoints > 0)
        e->mesh.assign(args.mesh, args.mesh + 3 * args.meshPoints);
    // Points are moved into world space once, so later changes to world do not move them. A single
    // point is left alone because Emit then uses the translation of world instead.
    if (args.meshPoints > 1)
        for (int p = 0; p < args.meshPoints; ++p) {
            float* q = &e->mesh[3 * p];
            float out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = q[0] * e->world[c] + q[1] * e->world[4 + c] + q[2] * e->world[8 + c] +
                         e->world[12 + c];
            std::memcpy(q, out, sizeof(out));
        }
    e->sizeDistance = args.sizeDistance;
    e->alphaNearFade = args.alphaNearFade;
    e->life = particles_emitter::clampToInt(l.emitterLife, INT32_MIN, INT32_MAX);
    if (args.sizeScale != 1.0f) {
        l.size *= args.sizeScale;
        l.endSize *= args.sizeScale;
    }
    // Count divides by the lifetime, so this offset also changes the emission rate.
    if (args.periodOffset != 0.0f) l.lifetime += args.periodOffset;
    // Empty slots are reused before the table grows. The handle is the index plus one, which
    // leaves 0 to mean no emitter.
    auto free = std::find(gEmitterSlots.begin(), gEmitterSlots.end(), nullptr);
    if (free == gEmitterSlots.end()) free = gEmitterSlots.insert(free, nullptr);
    *free = e;
    e->handle = int32_t(free - gEmitterSlots.begin()) + 1;
    return e;
}

// The slot is emptied rather than erased: erasing would shift the later entries and break the
// handles held by their particles.
RMParticleEmitter::~RMParticleEmitter() {
    // Particles still alive lose their emitter and stop moving rather than read a freed one.
    if (handle > 0 && size_t(handle) <= gEmitterSlots.size()) gEmitterSlots[handle - 1] = nullptr;
}

// Life 3 emits on three updates as it passes 3, 2, 1 and is then set to -200; another 199 updates
// bring it to -1, where it rests and the owner may delete the emitter. That wait gives its last
// particles time to finish with their layer still at hand. Life 0 matches no branch below and so
// emits without end.
void RMParticleEmitter::Update(const Vector3& cameraPosition, const Vector3& direction, bool skip) {
    if (life >= 0) {
        camera = cameraPosition;
        cameraDirection = direction;
        if (!skip) Emit();
    }
    if (life > 1)
        --life;
    else if (life == 1)
        life = -200;
    else if (life <= -2)
        ++life;
}

// Number of particles to try for one mesh point in one update. It changes carry, so it must run
// once per point even when nothing can be spawned.
int RMParticleEmitter::Count(float boost) {
    using particles_emitter::clampToInt;
    using particles_emitter::kMaxEmitted;
    const int g = clampToInt(boost, -kMaxEmitted, kMaxEmitted);
    const int perLifetime = int(std::min<uint32_t>(layer.countPerLifetime, kMaxEmitted));
    if (layer.flags & JEDI_FIXED_COUNT_EVENT) return std::max(g + perLifetime, 0);
    if (layer.flags & JEDI_ONE_PER_UPDATE) {
        carry = 0.0f;
        return 1;
    }
    // A count of 30 over a lifetime of 2 gives 0.25 per call, so one particle comes on every
    // fourth call. The carry belongs to the emitter, not to a point, so with several points the
    // fraction passes on to the next one.
    const float x =
        (layer.lifetime > 0.0f ? (float(g) + float(perLifetime)) / layer.lifetime / 60.0f : 0.0f) +
        carry;
    // Floor keeps the carry in 0 to 1 even when a negative boost makes x negative. A result that
    // is not finite clears the carry, which would otherwise spoil the later calls.
    const float whole = std::floor(x);
    carry = std::isfinite(x) ? x - whole : 0.0f;
    return clampToInt(whole, 0, kMaxEmitted);
}

// Loops over mesh points, so an emitter with an empty mesh emits nothing. Values with no random
// part are computed for the first particle and cached; code that changes the layer or world
// afterwards must clear the matching cached flag.
void RMParticleEmitter::Emit() {
    const int n = int(mesh.size() / 3);
    Vector3 P{world[12], world[13], world[14]};
    // Cosine between the view direction and the line from camera to point, both flattened to x and
    // z. At zero distance the division is skipped and the result is 0.
    auto facingOf = [&](const Vector3& at, float* zAbs) {
        float hx = at.x - camera.x, hz = at.z - camera.z;
        const float len = std::sqrt(hx * hx + hz * hz);
        if (len > 0.0f) {
            hx /= len;
            hz /= len;
        }
        *zAbs = std::fabs(hz);
        return hx * cameraDirection.x + hz * cameraDirection.z;
    };
    float zAbs = 0.0f;
    // Taken once at the emitter's origin, so all mesh points share one angle boost.
    const float s = facingOf(P, &zAbs);
    // Gives 1 when m is 1 and falls to 0 once 1 - m reaches 1.0001 - q. With q 0.5, an m of 0.9
    // gives about 0.8 and an m of 0.4 gives 0. The extra 0.0001 keeps e above zero for q = 1.
    auto falloff = [&](float q) {
        const float m = (layer.flags & JEDI_PITCH_AXIS_BOOST) ? zAbs : std::fabs(s);
        const float e = 1.0001f - q, f = 1.0f - m;
        return e > f ? (e - f) / e : 0.0f;
    };
    for (int k = 0; k < n; ++k) {
        // Drawn once per point, so its particles of this update start together. The offset is 0.5
        // to 2 times positionRandom: with 10 it lies between 5 and 20.
        if (n > 1) {
            P.x = mesh[3 * k] + layer.positionRandom[0] * (1.0f + FX_randomSigned());
            P.y = mesh[3 * k + 1] + layer.positionRandom[1] * (1.0f + FX_randomSigned());
            P.z = mesh[3 * k + 2] + layer.positionRandom[2] * (1.0f + FX_randomSigned());
        }
        const float g = layer.countBoost > 0.0f && fadeByAngle
                            ? layer.countBoost * falloff(layer.countBoostCone)
                            : 0.0f;
        const int c = Count(g);
        const float b = layer.sizeBoost > 0.0f && fadeByAngle
                            ? layer.sizeBoost * falloff(layer.sizeBoostCone)
                            : 0.0f;
        for (int i = 0; i < c; ++i) {
            if (!(FX_randomUnit() <= layer.probability)) continue;
            // A lifetime of 2 with lifetimeRandom 0.2 gives 1.8 to 2.4. A large random part or a
            // negative period offset can push it to zero or below, which the next test drops.
            const float L = layer.lifetimeRandom > 0.0f
                                ? layer.lifetime * (1.0f + FX_randomSigned() * layer.lifetimeRandom)
                                : layer.lifetime;
            if (L <= 0.0f) continue;
            const int32_t slot = system->Spawn(L);
            if (slot < 0) break; // the pool is full: the rest of this point's particles drop
            QVGL::Particle& p = system->extension.particles[slot];
            const float dx = P.x - camera.x, dy = P.y - camera.y, dz = P.z - camera.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Both fades are fixed at birth from the distance at that moment; later camera moves
            // do not change them. With nearA 1400 and farA 1600, a particle born at 1500 gets half
            // its alpha. A far value of 0 switches a fade off.
            float a = 1.0f;
            if (alphaNearFade && gFades.farA > 0.0f)
                a = d < gFades.nearA
                        ? 0.0f
                        : std::min((d - gFades.nearA) / std::max(gFades.farA - gFades.nearA, 1e-6f),
                                   1.0f);
            a *= layer.opacity;
            float u = 1.0f;
            if (sizeDistance && gFades.farB > 0.0f)
                u = d < gFades.nearB
                        ? 0.0f
                        : std::min((d - gFades.nearB) / std::max(gFades.farB - gFades.nearB, 1e-6f),
                                   1.0f);
            // With zoom 0.7 and zoomValue 0.5 the size is multiplied by 0.85.
            if (gFades.zoom < 1.0f && gFades.zoomValue > 0.0f)
                u *= gFades.zoomValue * (gFades.zoom - 1.0f) + 1.0f;
            p.startSize = u * (layer.size + b);
            // Construct has already turned endSize into growth, so this is a difference, not a
            // final size.
            p.sizeChange = u * layer.endSize;
            uint32_t start, end;
            if (coloursCached) {
                start = cachedStart;
                end = cachedEnd;
            } else {
                // One brightness for all four channels, alpha included. Dividing by 256 means that
                // even full brightness turns 255 into 254.
                const int o = particles_emitter::clampToInt(
                    (1.0f - FX_randomUnit() * layer.brightnessRandom) * 255.0f, 0, 255);
                uint8_t sc[4], ec[4];
                for (int ch = 0; ch < 4; ++ch) {
                    sc[ch] = uint8_t(int(layer.keys[0].rgba[ch]) * o / 256);
                    ec[ch] = uint8_t(int(layer.keys[1].rgba[ch]) * o / 256);
                }
                start = argb(sc);
                end = argb(ec);
                if (layer.brightnessRandom == 0.0f) {
                    cachedStart = start;
                    cachedEnd = end;
                    coloursCached = true;
                }
            }
            // Applied after the cache is filled, so the cached colours stay unfaded and the next
            // particle gets its own distance fade.
            if (a != 1.0f) {
                using particles_emitter::clampToInt;
                start = (start & 0xFFFFFFu) | uint32_t(clampToInt(float(start >> 24) * a, 0, 255))
                                                  << 24;
                end = (end & 0xFFFFFFu) | uint32_t(clampToInt(float(end >> 24) * a, 0, 255)) << 24;
            }
            p.startColour = start;
            p.endColour = end;
            int frame = 0;
            // With 4 frames a draw of 0.3 gives ceil(1.2) - 1 = 1. A draw of exactly 0 would give
            // -1, hence the max.
            if (layer.flags & JEDI_RANDOM_FRAME)
                frame = std::max(
                    int(std::ceil(FX_randomUnit() * float(std::min(layer.frameCount, 5u)))) - 1, 0);
            frame = std::min(frame, 4);
            p.u = layer.frames[frame][0];
            p.v = layer.frames[frame][1];
            p.size = layer.frames[frame][2];
            p.x = P.x;
            p.y = P.y;
            p.z = P.z;
            // An angle runs over 255 units and is wrapped once: offset 64 gives 319, then 64. With
            // a random part the flag stays false and the angle is drawn again for the next
            // particle.
            if (!angleCached) {
                float angle = (layer.angleRandom > 0.0f
                                   ? FX_randomSigned() * layer.angleRandom * 255.0f + 255.0f
                                   : 255.0f) +
                              layer.angleOffset;
                if (angle > 255.0f) angle -= 255.0f;
                if (angle < 0.0f) angle += 255.0f;
                cachedAngle = angle;
                angleCached = layer.angleRandom == 0.0f;
            }
            p.angle = cachedAngle;
            if (!spinCached) {
                cachedSpin = layer.spinRandom > 0.0f
                                 ? layer.spin * (1.0f + FX_randomSigned() * layer.spinRandom)
                                 : layer.spin;
                spinCached = layer.spinRandom == 0.0f;
            }
            // The direction is the local y axis, row 1 of the matrix, tilted by the spreads and
            // then turned by world. Spreads are in degrees: 90 tilts between -45 and 90. World is
            // not normalised, so a scaled matrix also scales the speed.
            if (!velocityCached) {
                float m[16];
                identity(m);
                if (layer.spreadX > 0.0f) rotate(m, 0, FX_randomSigned() * layer.spreadX / 360.0f);
                if (layer.spreadZ > 0.0f) rotate(m, 2, FX_randomSigned() * layer.spreadZ / 360.0f);
                float w[16];
                std::memcpy(w, world, sizeof(w));
                w[12] = w[13] = w[14] = 0.0f;
                particles_emitter::mulMatrix(m, w);
                const float speed =
                    layer.speedRandom > 0.0f
                        ? layer.speed * (1.0f + FX_randomSigned() * layer.speedRandom)
                        : layer.speed;
                cachedVelocity = {speed * m[4], speed * m[5], speed * m[6]};
                velocityCached =
                    layer.speedRandom == 0.0f && layer.spreadX == 0.0f && layer.spreadZ == 0.0f;
            }
            // FX_particleStep reads these words back by position, so both places must change
            // together.
            p.owner0[0] = bitsOf(cachedVelocity.x);
            p.owner0[1] = bitsOf(cachedVelocity.y);
            p.owner0[2] = bitsOf(cachedVelocity.z);
            p.owner1[0] = bitsOf(cachedSpin);
            p.owner1[1] = uint32_t(handle);
            p.owner1[2] = 1; // alive
        }
    }
}

// A system without live particles returns early and its clock stands still. The clock and step are
// set first because the expiry pass and the callback run on them.
void FX_updateSystem(QVGL::ParticleSystem* system, float h) {
    if (!system || system->extension.liveCount == 0) return;
    system->extension.now += h;
    system->extension.step = h;
    system->extension.Update(system);
    if (!system->update) system->update = particles_emitter::stepSystem;
    system->update(system);
}

void FX_particleStep(QVGL::Particle* particles, uint32_t count, QVGL::ParticleSystem* system) {
    if (!particles || !system) return;
    const float h = system->extension.step;
    for (uint32_t i = 0; i < count; ++i) {
        QVGL::Particle& p = particles[i];
        const uint32_t handle = p.owner1[1];
        // The handle is checked against the table at each step, since the emitter may have been
        // deleted after the particle was born.
        if (handle == 0 || handle > gEmitterSlots.size() || !gEmitterSlots[handle - 1]) continue;
        const JEDILayerDef& l = gEmitterSlots[handle - 1]->layer;
        // Read from the layer at each step, so a changed acceleration also acts on particles
        // already in flight. Jitter is drawn anew per axis and step.
        float A[3] = {l.acceleration[0], l.acceleration[1], l.acceleration[2]};
        if (l.jitterOn)
            for (int a = 0; a < 3; ++a)
                A[a] += l.jitterRandom > 0.0f
                            ? l.jitter[a] * (1.0f + l.jitterRandom * FX_randomSigned())
                            : l.jitter[a];
        float v[3] = {floatOf(p.owner0[0]), floatOf(p.owner0[1]), floatOf(p.owner0[2])};
        // The position moves with the old velocity before that is updated: with h 0.5, velocity 10
        // and acceleration -2 the particle moves 5 and leaves with velocity 9.
        p.x += h * v[0];
        p.y += h * v[1];
        p.z += h * v[2];
        for (int a = 0; a < 3; ++a)
            p.owner0[a] = bitsOf(v[a] + h * A[a]);
        p.angle += h * floatOf(p.owner1[0]);
    }
}

float FX_particleZero(QVGL::Particle*, QVGL::ParticleSystem*) {
    return 0.0f;
}
