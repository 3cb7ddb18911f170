/*
 * Keeps a pool of short-lived particles, retires them on time and draws the living ones as quads
 * turned to the camera. A spawn takes a node from the free list, hangs it in the wheel bucket of
 * its death time and puts the particle at the end of a dense array. Nodes stay fixed while
 * particles move between slots, so a map leads from node to slot and each particle stores its
 * node. The caller runs Init, then InitPool, and for each frame sets the clock and step before
 * Update and Draw. Drawing builds view-space corners on the CPU and sends them off in fixed-size
 * batches.
 */
#include "gfx/particle/particle_system.h"

#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/viewport.h"
#include "gfx/render/render_method.h"
#include "gfx/texture/tar.h"
#include "platform/maths.h"

#include <cmath>
#include <cstring>

namespace particle_system_detail {

using namespace QVGL;

// One bucket covers 1/60 second, so 256 buckets span 256 / 60 = 4.266667 seconds before the wheel
// repeats.
constexpr float kBucketsPerSecond = 60.0f;
// Past this step every bucket has come round at least once.
constexpr float kWholeWheel = 4.266667f;

// Sine and cosine lie side by side: entry i has its sine at 2 * i and its cosine at 2 * i + 1.
float gParticleSine[512];
bool gParticleSineBuilt = false;

void buildParticleSines() {
    if (gParticleSineBuilt) return;
    for (int i = 0; i < 256; ++i) {
        const double radians = double(i) * 1.40625 * 3.14159265358979323846 / 180.0;
        gParticleSine[2 * i] = float(std::sin(radians));
        gParticleSine[2 * i + 1] = float(std::cos(radians));
    }
    gParticleSineBuilt = true;
}

// The low 8 bits of x cut to a whole number, as a 32-bit int holds them: the wheel and the sine
// table wrap every 256. A value past an int's range (a lifetime or a spin from an effect file)
// wraps the same way; one that is not finite gives 0.
uint32_t low8(float x) {
    if (!std::isfinite(x)) return 0;
    // The cast cuts toward zero and the mask then wraps negatives too: -1.5 becomes -1, which
    // gives 255.
    if (std::fabs(x) < 2147483648.0f) return uint32_t(int32_t(x)) & 255u;
    // Casting a float outside the int range is undefined, so the value is first reduced to between
    // -255 and 255. fmod is exact and keeps the sign, so the mask gives the same low bits.
    return uint32_t(int32_t(std::fmod(std::trunc(double(x)), 256.0))) & 255u;
}

// Times one turn of the wheel apart share a bucket: 5.0 s gives 300, which wraps to 44, the bucket
// of 44 / 60 s as well. Whoever scans a bucket must therefore still compare the times.
uint32_t wheelBucketOf(float time) {
    return low8(time * kBucketsPerSecond);
}

// Blends each of the four bytes on its own, alpha included. With t = 0.5, a byte going from 0xFF
// to 0 gives 127.5, which rounds to 128. A t above 1 overshoots the end colour, hence the clamp.
uint32_t particleColour(uint32_t from, uint32_t to, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
        float c = std::nearbyint(a + (b - a) * t);
        // Held to a byte; a colour of no number (an age of no number) is black.
        c = !(c >= 0.0f) ? 0.0f : c > 255.0f ? 255.0f : c;
        out |= uint32_t(c) << shift;
    }
    return out;
}

const Matrix44& particleIdentity() {
    static Matrix44 m = [] {
        Matrix44 i;
        MATRIX_identity(&i);
        return i;
    }();
    return m;
}

// Needs the neighbours' links to be slots that are still valid, so it must run before any particle
// is moved.
void unlinkParticle(ParticleSystemExtension& e, Particle& p) {
    if (p.previous >= 0)
        e.particles[p.previous].next = p.next;
    else
        e.activeHead = p.next;
    if (p.next >= 0) e.particles[p.next].previous = p.previous;
    p.next = p.previous = -1;
}

// The particle moved into a new slot: its neighbours (or the head) point at the slot.
void relinkParticle(ParticleSystemExtension& e, int32_t slot) {
    Particle& p = e.particles[slot];
    if (p.previous >= 0)
        e.particles[p.previous].next = slot;
    else
        e.activeHead = slot;
    if (p.next >= 0) e.particles[p.next].previous = slot;
}

// The node must already be out of its wheel bucket, because its next field is reused here for the
// free list.
void killParticle(ParticleSystemExtension& e, int32_t node, bool linked) {
    const int32_t slot = e.map[node];
    Particle& p = e.particles[slot];
    // Unlinking comes before the move: the last particle may be a neighbour of the dead one, and
    // its corrected links must be in place when it is copied.
    if (linked) unlinkParticle(e, p);
    e.liveCount -= 1;
    const int32_t last = int32_t(e.liveCount);
    // The last live particle fills the hole so that slots 0 to liveCount - 1 stay in use. With 10
    // alive and slot 3 dying, slot 9 moves to 3 and its node's map entry follows. If the dead one
    // is itself the last, the lower count is enough.
    if (slot != last) {
        p = e.particles[last];
        e.map[p.node] = uint16_t(slot);
        if (linked) relinkParticle(e, slot);
    }
    e.timeouts[node].time = -1.0f;
    e.timeouts[node].next = e.freeTimeouts;
    e.freeTimeouts = node;
}

void drawParticleBatch(ParticleSystemExtension& e, uint32_t quads) {
    e.drawArray.Lock();
    e.drawArray.SetUserVariable("InterleavedVertices", e.vertices, sizeof(ParticleVertex));
    e.drawArray.Unlock();
    e.drawArray.Draw(4 * quads, 6 * quads);
}

} // namespace particle_system_detail

namespace QVGL {

using namespace particle_system_detail;

const float* ParticleSineTable() {
    buildParticleSines();
    return gParticleSine;
}

// ---- Owner ---------------------------------------------------------------------------------

bool ParticleSystem::Init(uint32_t mode) {
    // Clears both callbacks, so an owner sets them after this call.
    update = nullptr;
    expire = nullptr;
    orderMode = mode;
    return extension.Init();
}

bool ParticleSystem::InitPool(uint32_t n) {
    ParticleSystemExtension& e = extension;
    // The existing pool keeps its size, even when n differs.
    if (e.particles) return true;
    // Map entries are 16 bits: a pool holds at most 65536 particles.
    if (n == 0 || n > 65536) return false;
    buildParticleSines();
    e.map = static_cast<uint16_t*>(Alloc(n * 2, "Particle Map"));
    e.timeouts = static_cast<ParticleTimeout*>(
        Alloc(n * uint32_t(sizeof(ParticleTimeout)), "Particle Timeouts"));
    e.particles = static_cast<Particle*>(Alloc(n * uint32_t(sizeof(Particle)), "Particles"));
    if (!e.map || !e.timeouts || !e.particles) {
        Free(e.map, n * 2);
        Free(e.timeouts, n * uint32_t(sizeof(ParticleTimeout)));
        Free(e.particles, n * uint32_t(sizeof(Particle)));
        // A null particles pointer is the mark of having no pool, so a later call can try again.
        e.map = nullptr;
        e.timeouts = nullptr;
        e.particles = nullptr;
        return false;
    }
    e.capacity = n;
    std::memset(e.map, 0, n * 2);
    std::memset(e.particles, 0, n * sizeof(Particle));
    // Chains every node into the free list, 0 to 1 and so on, with -1 ending it.
    for (uint32_t i = 0; i < n; ++i)
        e.timeouts[i] = ParticleTimeout{-1.0f, i + 1 < n ? int32_t(i + 1) : -1};
    e.freeTimeouts = 0;
    // An empty bucket is -1; the zero from the member initialiser would read as node 0.
    for (int32_t& head : e.wheel)
        head = -1;
    e.liveCount = 0;
    e.activeHead = -1;
    return true;
}

// The returned slot holds only until a death moves the particle. Apart from the fields set here, a
// reused slot keeps what its last occupant left, so the caller fills in position, size, colours
// and the rest.
int32_t ParticleSystem::Spawn(float lifetime) {
    ParticleSystemExtension& e = extension;
    if (!e.particles || e.freeTimeouts < 0) return -1;
    const int32_t node = e.freeTimeouts;
    ParticleTimeout& t = e.timeouts[node];
    // The next field serves both the free list and the bucket list, so the free head must advance
    // before the node joins its bucket.
    e.freeTimeouts = t.next;
    t.time = e.now + lifetime;
    const uint32_t bucket = wheelBucketOf(t.time);
    t.next = e.wheel[bucket];
    e.wheel[bucket] = node;
    const int32_t slot = int32_t(e.liveCount);
    e.map[node] = uint16_t(slot);
    Particle& p = e.particles[slot];
    p.node = node;
    p.birth = e.now;
    p.inverseLifetime = 1.0f / lifetime;
    p.owner1[0] = 0;
    p.next = p.previous = -1;
    // Pushing at the head is what makes the linked order newest first.
    if (orderMode == 1) {
        p.next = e.activeHead;
        if (e.activeHead >= 0) e.particles[e.activeHead].previous = slot;
        e.activeHead = slot;
    }
    e.liveCount += 1;
    return slot;
}

void ParticleSystem::Release() {
    extension.Release();
}

void ParticleSystem::BindMatrixSymbols(DrawArray* drawArray) {
    struct Binding {
        const char* variable;
        const char* symbol;
        Matrix44* slot;
    };
    const Binding bindings[] = {
        {"MVPMatrix", "QVGL::ViewPort::gpModelViewProjectionMatrix",
         &ViewPort::gpModelViewProjectionMatrix},
        {"ModelMatrix", "QVGL::ViewPort::gpModelMatrix", &ViewPort::gpModelMatrix},
        {"ViewMatrix", "QVGL::ViewPort::gpViewMatrix", &ViewPort::gpViewMatrix},
        {"ProjectionMatrix", "QVGL::ViewPort::gpProjectionMatrix", &ViewPort::gpProjectionMatrix},
    };
    for (const Binding& b : bindings) {
        uint32_t found = 0;
        void* address = SymbolPool::FindSymbol(b.symbol, &found);
        // Falls back on the slot named in the table when the pool has no such symbol or gives a
        // null address.
        drawArray->SetUserVariable(b.variable, found && address ? address : b.slot, 0);
    }
}

// ---- Extension -----------------------------------------------------------------------------

bool ParticleSystemExtension::Init() {
    indexList = static_cast<uint16_t*>(Alloc(kIndices * 2, "ParticleSystemExtension::mIndexList"));
    vertices = static_cast<ParticleVertex*>(
        Alloc(kVertices * uint32_t(sizeof(ParticleVertex)), "ParticleSystemExtension::mVertices"));
    method = static_cast<RenderMethod*>(CAGE_alloc(sizeof(RenderMethod)));
    if (method) RenderMethod::InitFromParent(method, RenderMethod::BuiltIn("Particle"));
    if (!indexList || !vertices || !method) {
        Release();
        return false;
    }
    drawArray.Init();
    if (!drawArray.SetRenderMethod(method)) {
        Release();
        return false;
    }
    ParticleSystem::BindMatrixSymbols(&drawArray);
    drawArray.SetDrawInfoVariable("Parameters");
    drawArray.SetIndexCountVariable("Indices");
    state.SetDefaults();
    state.SetPrimitiveType(4);
    state.SetTextureEnable(0);
    state.SetAlphaBlendMode(2);
    state.SetTransparencyMethod(1);
    state.SetDepthTestMethod(8);
    parameters[0] = kIndices;
    parameters[1] = kVertices;
    drawArray.SetUserVariable("State", &state, 0);
    drawArray.SetUserVariable("Parameters", parameters, 0);
    // Draw already applies the world and view matrices to the corners, so these two must be
    // identity or the transform would happen twice. They follow BindMatrixSymbols because it binds
    // the same names.
    drawArray.SetUserVariable("ModelMatrix", &particleIdentity(), 0);
    drawArray.SetUserVariable("ViewMatrix", &particleIdentity(), 0);
    drawArray.SetUserVariable("ProjectionMatrix", &ViewPort::gpProjectionMatrix, 0);
    drawArray.SetUserVariable("Indices", indexList, 2);
    drawArray.SetPrimType(4);
    std::memset(vertices, 0, kVertices * sizeof(ParticleVertex));
    // Two triangles share the edge between corners 1 and 2 and wind the same way; quad 1 uses 4,
    // 5, 6 and 5, 7, 6. The highest index, 10919, fits in 16 bits.
    for (uint32_t q = 0; q < kQuads; ++q) {
        const uint16_t b = uint16_t(4 * q);
        const uint16_t quad[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 2)};
        std::memcpy(indexList + 6 * q, quad, sizeof quad);
    }
    MATRIX_identity(&world);
    return true;
}

// Replaces the whole state, including the texture flag that SetTexture turns on.
void ParticleSystemExtension::SetState(const GeoPrimState& s) {
    state = s;
    drawArray.Lock();
    drawArray.SetUserVariable("State", &state, 0);
    drawArray.Unlock();
}

// The texture stays the caller's: Release does not free it.
void ParticleSystemExtension::SetTexture(TAR* t) {
    texture = t;
    state.SetTextureEnable(1);
    drawArray.Lock();
    drawArray.SetUserVariable("Texture", texture, 0);
    drawArray.Unlock();
}

uint32_t ParticleSystemExtension::Update(ParticleSystem* owner) {
    if (!particles) return 0;
    // Counts the buckets from wheelPosition to that of now, both included, and the mask handles
    // the wrap: from 250 to 4 is 10 + 1 = 11 buckets. After a longer step the difference would
    // hide whole turns, so all 256 are scanned.
    const uint32_t buckets = step > kWholeWheel
                                 ? kBuckets
                                 : ((low8(now * kBucketsPerSecond) - wheelPosition) & 255u) + 1;
    const bool linked = owner && owner->orderMode == 1;
    uint32_t deaths = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
        const uint32_t bucket = (wheelPosition + b) & 255u;
        // Points at the link that leads to the current node, so a node can be taken out without
        // tracking its predecessor. It refers to the wheel or the timeouts, which stay put when
        // killParticle moves particles.
        int32_t* link = &wheel[bucket];
        while (*link >= 0) {
            const int32_t node = *link;
            ParticleTimeout& t = timeouts[node];
            // Due later in this same bucket, or on a later turn of the wheel.
            if (t.time > now) {
                link = &t.next;
                continue;
            }
            *link = t.next; // out of the bucket
            Particle& p = particles[map[node]];
            float again = 0.0f;
            if (owner && owner->expire) {
                // The callback works on a copy so that it cannot disturb the birth time, node or
                // links; only the owner words are copied back, and only if the particle lives on.
                Particle copy = p;
                again = owner->expire(&copy, owner);
                if (again > 0.0f) std::memcpy(&p, &copy, kParticleOwnerWords * 4);
            }
            if (again > 0.0f) {
                // Always later than now, so that the scan never meets the node again.
                t.time = std::fmax(now + again, std::nextafter(now, 1e30f));
                // Restarting the age makes size and colour run from their start values again.
                p.birth = now;
                p.inverseLifetime = 1.0f / again;
                const uint32_t to = wheelBucketOf(t.time);
                // This may be the bucket being scanned or one still to come; the later time makes
                // the scan pass over the node there, so the loop ends.
                t.next = wheel[to];
                wheel[to] = node;
                continue;
            }
            killParticle(*this, node, linked);
            deaths += 1;
        }
    }
    // Starts the next scan one bucket behind now, since the current bucket may hold particles due
    // a little later. At now = 1.25 the position becomes 74, and a particle due at 1.26 waits in
    // bucket 75.
    wheelPosition = uint16_t(low8(now * kBucketsPerSecond - 1.0f));
    return deaths;
}

void ParticleSystemExtension::Draw(const ParticleSystem* owner) {
    if (!particles || !vertices || liveCount == 0) return;
    const RenderTarget* target = Context::GetCurrentTarget();
    const ViewPort* viewport = target ? target->GetCurrentViewPort() : nullptr;
    // Without a viewport the world matrix alone places the particles.
    Matrix44 mv = world;
    if (viewport) MATRIX_multiply(&world, viewport->GetViewMatrix(), &mv);
    const bool linked = owner && owner->orderMode == 1;
    int32_t slot = linked ? activeHead : 0;
    uint32_t index = 0, s = 0;
    for (; linked ? slot >= 0 : uint32_t(slot) < liveCount; ++index) {
        const Particle& p = particles[slot];
        slot = linked ? p.next : slot + 1;
        s = index % kQuads;
        // Age as a fraction of life: 0 at birth, 1 at the time of death.
        const float t = (now - p.birth) * p.inverseLifetime;
        // This is the distance from centre to corner, half the quad's diagonal, not its side.
        const float r = p.startSize + p.sizeChange * t;
        const uint32_t colour = particleColour(p.startColour, p.endColour, t);
        const float* a = gParticleSine + 2 * low8(p.angle);
        const float sS = r * a[0], sC = r * a[1];
        const Vector3 position{p.x, p.y, p.z};
        Vector3 c;
        MATRIX_transformPoint(&position, &mv, &c);
        ParticleVertex* v = vertices + 4 * s;
        // Offsets are added after the transform, in view space, which keeps the quad facing the
        // camera. At angle 0 the corners lie up, left, right and down; angle 32, an eighth of a
        // turn, gives an upright square.
        v[0] = ParticleVertex{c.x - sS, c.y + sC, c.z, colour, p.u, p.v};
        v[1] = ParticleVertex{c.x - sC, c.y - sS, c.z, colour, p.u, p.v + p.size};
        v[2] = ParticleVertex{c.x + sC, c.y + sS, c.z, colour, p.u + p.size, p.v};
        v[3] = ParticleVertex{c.x + sS, c.y - sC, c.z, colour, p.u + p.size, p.v + p.size};
        // A full batch must go out now, because the next particle reuses the vertices from the
        // start.
        if (s == kQuads - 1) drawParticleBatch(*this, kQuads);
        // A broken list never runs past the live particles.
        if (index + 1 >= liveCount) break;
    }
    // Draws the remainder. With 2731 particles s ends at 0 and one quad is left; with exactly 2730
    // it ends at 2729 and the loop has drawn everything.
    if (s != kQuads - 1) drawParticleBatch(*this, s + 1);
}

// Also cleans up after a failed Init, so the method and the pool are tested before they are freed.
void ParticleSystemExtension::Release() {
    Free(indexList, kIndices * 2);
    Free(vertices, kVertices * uint32_t(sizeof(ParticleVertex)));
    indexList = nullptr;
    vertices = nullptr;
    drawArray.Release();
    if (method) {
        RenderMethod::Release(method);
        CAGE_free(method);
        method = nullptr;
    }
    if (particles) {
        // The sizes come from capacity, so it is cleared only after the three arrays are freed.
        // The null particles pointer then makes Spawn, Update and Draw return early.
        Free(map, capacity * 2);
        Free(timeouts, capacity * uint32_t(sizeof(ParticleTimeout)));
        Free(particles, capacity * uint32_t(sizeof(Particle)));
        map = nullptr;
        timeouts = nullptr;
        particles = nullptr;
        capacity = liveCount = 0;
    }
}

} // namespace QVGL
