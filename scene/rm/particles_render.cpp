// The particle effects' frame: the stadium's files at match enter, the categories' render states
// and texture page, the time step of each frame, the two drawing passes and the leave.
#include "gfx/device/device_layer.h"
#include "gfx/particle/particle_system.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "platform/big_archive.h"
#include "port/gpu/gpu_types.h"
#include "scene/rm/env_clock.h"
#include "scene/rm/particles_fx.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/stadium/text_lines.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace particles_render {
namespace {

// Length of one clock tick: RMPARTICLEFX_updateTimeStep multiplies elapsed ticks by it, and
// updateEmitters divides by it to get back to frames.
constexpr float kFrameSeconds = 0.016683351f;
// Upper limit of one time step, so that a stall does not throw particles far in a single update: 4
// ticks give about 0.067 and pass, 5 would give 0.083 and are cut to 0.08.
constexpr float kMaxStep = 0.08f;
constexpr int kWarmUpFrames = 50;

// What each category does in a frame.
struct PassRules {
    int pass;
    // catchUp drives a category by the measured time step, so it halts when the clock does; the
    // others advance by a fixed frame per call. shotTest lets emitters at positive x be left out
    // in open-play shots.
    bool depthAlways, additive, hideDuringCameraEvents, catchUp, warmUpOnly, shotTest;
};
// One row per category, in the field order of PassRules. Only the last row belongs to pass 2, and
// only the row at index 3 is warmUpOnly.
constexpr PassRules kPassRules[kFxCategories] = {
    {1, true, true, false, false, false, true},  {1, true, true, true, false, false, true},
    {1, true, true, true, true, false, true},    {1, false, true, true, false, true, false},
    {1, false, false, true, true, false, false}, {1, true, true, true, true, false, false},
    {2, false, true, false, true, false, false},
};

// State shared by load, init, the time step and both passes. ready is set at the end of a
// successful init, and nothing is drawn without it. archive is owned here, while an image handed
// straight to RMPARTICLEFX_initFromArchive stays the caller's.
struct Frame {
    bool enabled = false, ready = false, warmedUp = false;
    void* archive = nullptr; // held from the load, freed at leave
    size_t archiveSize = 0;
    char path[32] = {}; // of the archive, for messages
    QVGL::TAR* texture = nullptr;
    float timeStep = 0.0f, lastTime = 0.0f, frames = 0.0f;
    int frameCount = 0;
};
Frame gFxFrame;

// With no camera hook the event counts as 0, so the categories marked hideDuringCameraEvents are
// hidden.
bool cameraEventHides() {
    const StadiumHooks& h = STADIUM_hooks();
    const int e = h.cameraLastEvent ? h.cameraLastEvent() : 0;
    return e == 0 || e == 2 || e == 3 || e == 32;
}

// Open-play shots look at the pitch from one side: emitters over the far (positive x) side are
// not updated then.
bool openPlayShot() {
    const StadiumHooks& h = STADIUM_hooks();
    // A missing hook is treated like event 0 below.
    if (!h.cameraLastEvent) return true;
    switch (h.cameraLastEvent()) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 29:
    case 33:
        return true;
    default:
        return false;
    }
}

// The eye and the looking direction from the view matrix (row vectors, looking down -z).
void cameraFromView(Vector3* eye, Vector3* direction) {
    Matrix44 v;
    SGR_getViewMatrix(&v);
    const float t[3] = {v.m[3][0], v.m[3][1], v.m[3][2]};
    float e[3];
    // The view maps a world point p to p * R + t, so the eye, which maps to zero, is -t times the
    // transpose of R. This needs R to be a pure rotation; with R the identity and t = (0, 0, -10)
    // the eye is (0, 0, 10).
    for (int i = 0; i < 3; ++i)
        e[i] = -(t[0] * v.m[i][0] + t[1] * v.m[i][1] + t[2] * v.m[i][2]);
    *eye = {e[0], e[1], e[2]};
    Vector3 d{-v.m[0][2], -v.m[1][2], -v.m[2][2]};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) d = {d.x / len, d.y / len, d.z / len};
    *direction = d;
}

// Must run after the texture page is made, because the page pointer is handed to the system here;
// it may be null.
void setCategoryState(QVGL::ParticleSystem* system, const PassRules& r) {
    QVGL::GeoPrimState s{};
    s.SetDefaults();
    s.SetDepthTestMethod(r.depthAlways ? port::gpu::CMP_ALWAYS : port::gpu::CMP_LESSEQUAL);
    // Blended by alpha in every category: without it each particle is written opaque wherever
    // the alpha test passes, a flat patch of its colour the shape of its sprite.
    s.SetTransparencyMethod(1);
    s.SetBlend(5, r.additive ? 2 : 6, 1); // source alpha over one (add) or its inverse (blend)
    s.SetAlphaTestEnable(1);
    s.SetAlphaCompareValue(1);
    s.SetTextureEnable(1);
    // Depth is not written, so a blended particle does not cut out those drawn after it.
    s.SetZWriteEnable(0);
    system->extension.SetState(s);
    system->extension.SetTexture(gFxFrame.texture);
}

void releaseTexture() {
    if (!gFxFrame.texture) return;
    gFxFrame.texture->Release();
    QVGL::Free(gFxFrame.texture, sizeof(QVGL::TAR));
    gFxFrame.texture = nullptr;
}

void updateEmitters(const bool update[kFxCategories], bool cameraEvent, bool skipRight) {
    Vector3 eye{}, direction{};
    cameraFromView(&eye, &direction);
    gFxFrame.frames += gFxFrame.timeStep / kFrameSeconds;
    int elapsed = 0;
    // Whole frames are taken out and the rest is carried to the next call. The strict comparison
    // can leave a full 1.0: from zero, a call of one tick gives 1.0 and nothing elapsed, the next
    // gives 2.0, one frame elapsed and 1.0 kept.
    while (gFxFrame.frames > 1.0f) {
        gFxFrame.frames -= 1.0f;
        ++elapsed;
    }
    for (int c = 0; c < kFxCategories; ++c) {
        const PassRules& r = kPassRules[c];
        if (!update[c]) continue;
        FXCategory& cat = RMPARTICLEFX_category(c);
        const bool skipEmission = r.warmUpOnly && gFxFrame.frameCount >= kWarmUpFrames;
        for (RMParticleEmitter* e : cat.emitters) {
            if (r.shotTest && skipRight && e->world[12] > 0.0f) continue;
            e->fadeByAngle = !cameraEvent;
            // With catchUp the loop may not run at all, when no more than one frame has built up.
            for (int k = 0, n = r.catchUp ? elapsed : 1; k < n; ++k)
                e->Update(eye, direction, skipEmission);
        }
        // Ended emitters are removed after the loop, since changing cat.emitters inside it would
        // break the iteration.
        RMPARTICLEFX_dropEndedEmitters(c);
    }
}

} // namespace
} // namespace particles_render

using particles_render::gFxFrame;

void RMPARTICLEFX_load(int stadium) {
    // An archive still held from an earlier load is released first, or the assignment further down
    // would lose it.
    if (gFxFrame.archive) RMPARTICLEFX_leave();
    if (SettingsDatabase::Instance().GetInt("PARTICLES") == 0) return;
    char path[32];
    std::snprintf(path, sizeof path, "data/flr%02d.loc", stadium);
    size_t size = 0;
    if (void* text = DATAFILE_loadWithSize("Effects", path, 0x500, &size, false)) {
        if (const char* why = STADIUMTEXT_damage(static_cast<const char*>(text), size, 1)) {
            STADIUMFILE_report("particle effects", path,
                               (std::string("is damaged (") + why + ")").c_str(),
                               "the floodlights have no flares");
            RMPARTICLEFX_parseFloodlights(nullptr, 0);
        } else {
            RMPARTICLEFX_parseFloodlights(static_cast<const char*>(text), size);
        }
        DATAFILE_free(text);
    } else {
        STADIUMFILE_report("particle effects", path, "cannot be read",
                           "the floodlights have no flares");
        RMPARTICLEFX_parseFloodlights(nullptr, 0);
    }
    std::snprintf(path, sizeof path, "data/fx%02d.big", stadium);
    gFxFrame.archive = DATAFILE_loadWithSize("Effects", path, 0x400, &gFxFrame.archiveSize, false);
    if (!gFxFrame.archive)
        std::fprintf(stderr, "particle effects: %s cannot be read; the stadium has no effects\n",
                     path);
    else
        std::snprintf(gFxFrame.path, sizeof gFxFrame.path, "%s", path);
}

bool RMPARTICLEFX_init(int stadium) {
    return RMPARTICLEFX_initFromArchive(stadium, gFxFrame.archive, gFxFrame.archiveSize);
}

bool RMPARTICLEFX_initFromArchive(int stadium, void* image, size_t size) {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    gFxFrame.enabled = settings.GetInt("RMPARTICLES_DISABLED") == 0;
    // Cleared before the early returns below, so that a failed init draws nothing.
    gFxFrame.ready = false;
    // Emitters and pools go before the texture page that their systems point at.
    RMPARTICLEFX_purge();
    particles_render::releaseTexture();
    if (settings.GetInt("PARTICLES") == 0) return false;
    gFxFrame.timeStep = gFxFrame.lastTime = gFxFrame.frames = 0.0f;
    gFxFrame.frameCount = 0;
    gFxFrame.warmedUp = false;
    if (!image) return false;
    BigArchive archive;
    if (archive.Open(image, size) != BIGARCHIVE_OK) {
        std::fprintf(stderr, "particle effects: %s is damaged (%s); the stadium has no effects\n",
                     gFxFrame.path[0] ? gFxFrame.path : "the effect archive",
                     BIGARCHIVE_errortext(archive.Error()));
        return false;
    }
    if (!RMPARTICLEFX_initCategories(stadium)) return false;
    BigArchiveEntry page;
    char why[160] = "";
    if (archive.Find("tpage00.fsh", &page)) {
        // The member's bytes are checked as a shape file before its offsets are followed.
        uint8_t* file = static_cast<uint8_t*>(image) + page.offset;
        if (!SHAPE_checkFsh(file, page.size, why, sizeof why))
            std::fprintf(stderr, "particle effects: tpage00.fsh is damaged (%s)\n", why);
        else if (ShapeRecord* shape = SHAPE_getFshEntry(file, 0))
            gFxFrame.texture = QVGL::TAR::CreateFromShape(shape);
    }
    if (!gFxFrame.texture)
        std::fprintf(stderr, "particle effects: no texture page; particles are drawn plain\n");
    for (int c = 0; c < kFxCategories; ++c) {
        QVGL::ParticleSystem* system = RMPARTICLEFX_category(c).system;
        if (!system->extension.method && !system->extension.Init()) {
            std::fprintf(stderr, "particle effects: category %d cannot be drawn\n", c);
            RMPARTICLEFX_purge();
            return false;
        }
        particles_render::setCategoryState(system, particles_render::kPassRules[c]);
    }
    // Comes last because the emitters it creates need the pools built above.
    RMPARTICLEFX_scanArchive(image, size);
    gFxFrame.ready = true;
    return true;
}

void RMPARTICLEFX_updateTimeStep() {
    const float time =
        RMENV_replayPlaying() ? float(int32_t(RMENV_replayTime())) : float(RMENV_tick());
    // lastTime is 0 after init, so the first call gives a zero step instead of a jump from zero to
    // the current tick.
    float ticks = gFxFrame.lastTime < 1.0f ? 0.0f : time - gFxFrame.lastTime;
    // A clock that goes back, as it can when playback switches to the replay time, gives no step.
    if (ticks < 0.0f) ticks = 0.0f;
    gFxFrame.lastTime = time;
    gFxFrame.timeStep =
        std::min(ticks * particles_render::kFrameSeconds, particles_render::kMaxStep);
}

float RMPARTICLEFX_getTimeStep() {
    return gFxFrame.timeStep;
}

void RMPARTICLEFX_render(int pass) {
    using particles_render::kPassRules;
    if (!gFxFrame.ready) return;
    if (!gFxFrame.warmedUp) {
        // The stadium's standing effects start full rather than growing in over the first
        // seconds.
        Vector3 eye{}, direction{};
        particles_render::cameraFromView(&eye, &direction);
        for (int f = 0; f < particles_render::kWarmUpFrames; ++f)
            for (int c = 0; c < kFxCategories; ++c) {
                FX_updateSystem(RMPARTICLEFX_category(c).system, particles_render::kFrameSeconds);
                for (RMParticleEmitter* e : RMPARTICLEFX_category(c).emitters)
                    e->Update(eye, direction, false);
            }
        // This count already meets the warm-up limit, so a warmUpOnly category gets no further
        // updates once the warm-up is over.
        gFxFrame.frameCount = particles_render::kWarmUpFrames;
        gFxFrame.warmedUp = true;
    }
    const bool cameraEvent = particles_render::cameraEventHides();
    bool draw[kFxCategories], emit[kFxCategories];
    for (int c = 0; c < kFxCategories; ++c) {
        const auto& r = kPassRules[c];
        FXCategory& cat = RMPARTICLEFX_category(c);
        bool update = r.pass == pass && !cat.emitters.empty();
        draw[c] = update;
        // draw stays set, so the particles left by the warm-up remain on screen without moving.
        if (update && r.warmUpOnly && gFxFrame.frameCount >= particles_render::kWarmUpFrames)
            update = false;
        if (r.hideDuringCameraEvents && cameraEvent) update = draw[c] = false;
        emit[c] = update;
        if (update)
            FX_updateSystem(cat.system,
                            r.catchUp ? gFxFrame.timeStep : particles_render::kFrameSeconds);
    }
    // The pools are stepped before the emitters run, so newly emitted particles are drawn once
    // before they age.
    particles_render::updateEmitters(emit, cameraEvent, particles_render::openPlayShot());
    for (int c = 0; c < kFxCategories; ++c) {
        QVGL::ParticleSystem* system = RMPARTICLEFX_category(c).system;
        if (draw[c] && system && system->extension.liveCount > 0) system->extension.Draw(system);
    }
    // Counted in pass 2 alone, so that a frame with both passes counts once.
    if (pass == 2) ++gFxFrame.frameCount;
}

// The RMPARTICLES_DISABLED setting takes effect here; RMPARTICLEFX_render itself tests only ready.
void RMPARTICLEFX_renderPass1(SGRObject*, void*) {
    if (gFxFrame.enabled) RMPARTICLEFX_render(1);
}

// The effects go first, as they need the archive for as long as they live. Resetting the frame
// then drops the freed pointer and clears ready, so a later render returns at once.
void RMPARTICLEFX_leave() {
    RMPARTICLEFX_purge();
    particles_render::releaseTexture();
    DATAFILE_free(gFxFrame.archive);
    gFxFrame = particles_render::Frame{};
    RMPARTICLEFX_parseFloodlights(nullptr, 0);
}
