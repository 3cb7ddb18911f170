/*
 * Shows one simulated net at both ends of the pitch. Init starts the physics and then expands the
 * settled particles into per-corner buffers under a single draw array; each render advances the
 * simulation, rewrites the corner positions if they went stale, and draws the array with one
 * matrix per end. Without an array the same triangles go through the immediate batch straight from
 * the particles. Both paths put net point (x, y, z) at (s * x, y, s * (D - z)), where s is 1 or -1
 * and D is the front plane.
 */
#include "scene/rm/net_draw.h"

#include "match/pitch.h"
#include "scene/core/match_render.h"
#include "scene/rm/env_clock.h"
#include "scene/rm/net_manager.h"
#include "scene/rm/net_spring.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"

#include <cstdlib>
#include <cstring>

namespace net_draw {
namespace {

constexpr int kCorners = NetMesh::kCorners;
constexpr float kNetSphereRadius = 240.0f;
// The mesh coordinates advance by 0.5 across one 32-unit cell, so a cell covers 6 * 0.5 = 3
// texture units.
constexpr float kUvScale = 6.0f;

// The three corner buffers are owned here and released with std::free, and the array is built on
// them, so they must outlive it. The texture page is borrowed: a purge forgets it without
// destroying it.
struct Draw {
    TexturePage* texture = nullptr;
    SGSMDrawArray* array = nullptr;
    float* positions = nullptr; // x, y, -z, 1 per corner
    float* uvs = nullptr;       // 6u, 6v, 1, 1 per corner
    uint32_t* colours = nullptr;
    int32_t shownFlags[2] = {1, 1}; // the static nets' switches as the scene last saw them
};
Draw gNetDraw;

// A second call does nothing, because std::free accepts null and the pointers are cleared. The
// texture stays set so that the immediate batch can still use it after a failed array build.
void freeBuffers() {
    // The scene purge destroys every draw array before the managers' purges run; one that is
    // still registered (a purge on its own) goes here, before the buffers it points at.
    if (gNetDraw.array && SGSM_isDrawArrayRegistered(gNetDraw.array))
        SGSM_destroyDrawArray(gNetDraw.array);
    gNetDraw.array = nullptr;
    std::free(gNetDraw.positions);
    std::free(gNetDraw.uvs);
    std::free(gNetDraw.colours);
    gNetDraw.positions = gNetDraw.uvs = nullptr;
    gNetDraw.colours = nullptr;
}

// The buffer is not indexed, so a particle is copied to every corner that uses it. z is negated
// because the end matrix then adds D: a back particle at z = -128 is stored as 128 and lands 128
// behind the front plane. Once the array exists, rewrites belong between its lock and unlock.
void writePositions(const Springnet* net) {
    const NetMesh::Tables& mesh = NetMesh::Build();
    for (int c = 0; c < kCorners; ++c) {
        const float* p = net->positions + 3 * mesh.corners[c];
        float* v = gNetDraw.positions + 4 * c;
        v[0] = p[0];
        v[1] = p[1];
        v[2] = -p[2];
        v[3] = 1.0f;
    }
}

// Needs a live net, since the first positions are copied from it. If a buffer or the array cannot
// be had, the buffers are released and the array stays null, which the render takes as its cue for
// the immediate batch.
void buildDrawArray(const Springnet* net) {
    const NetMesh::Tables& mesh = NetMesh::Build();
    gNetDraw.positions = static_cast<float*>(std::calloc(kCorners, 16));
    gNetDraw.uvs = static_cast<float*>(std::calloc(kCorners, 16));
    gNetDraw.colours = static_cast<uint32_t*>(std::calloc(kCorners, 4));
    if (!gNetDraw.positions || !gNetDraw.uvs || !gNetDraw.colours) {
        freeBuffers();
        return;
    }
    writePositions(net);
    for (int c = 0; c < kCorners; ++c) {
        float* uv = gNetDraw.uvs + 4 * c;
        uv[0] = kUvScale * mesh.uv[2 * c];
        uv[1] = kUvScale * mesh.uv[2 * c + 1];
        uv[2] = uv[3] = 1.0f;
        gNetDraw.colours[c] = 0xFFFFFFFFu;
    }
    gNetDraw.array = gNetDraw.texture
                         ? SGSM_createPageDrawArray(gNetDraw.texture, gNetDraw.uvs,
                                                    gNetDraw.positions, gNetDraw.colours)
                         : nullptr;
    if (!gNetDraw.array) {
        // The immediate batch draws the net from the spring net itself.
        freeBuffers();
        return;
    }
    SGRDA_setPrimType(gNetDraw.array, 2);
    SGRDA_setBlendMode(gNetDraw.array, 0);
    SGRDA_setAlphaRef(gNetDraw.array, 16);
    SGRDA_lock(gNetDraw.array);
    SGRDA_unlock(gNetDraw.array);
}

// Half the pitch length less half the goal post size: the nets' front planes.
float frontPlane() {
    return AI::FIELD_get().halfLength - 4.8f;
}

// The translation sits in row 3, so the matrix is for row vectors. The second end negates both x
// and z, a half turn about the vertical axis and not a reflection, so triangles keep the same
// winding at both ends.
void drawWithArray(float D) {
    for (int end = 0; end < 2; ++end) {
        const float sign = end == 0 ? 1.0f : -1.0f;
        const float centre[3] = {0.0f, 0.0f, sign * D};
        // The sphere is centred on the goal mouth at ground level, and each end is skipped on its
        // own.
        if (!SGR_isPointSphereVisible(centre, kNetSphereRadius)) continue;
        Matrix44 m{};
        m.m[0][0] = sign;
        m.m[1][1] = 1.0f;
        m.m[2][2] = sign;
        m.m[3][2] = sign * D;
        m.m[3][3] = 1.0f;
        SGRDA_setMatrix(gNetDraw.array, m);
        SGRDA_draw(gNetDraw.array, NetMesh::kTriangles);
    }
}

// Works out per vertex what the array path leaves to its matrix, and sends both ends in one batch
// without a visibility test.
void drawImmediate(const Springnet* net, float D) {
    const NetMesh::Tables& mesh = NetMesh::Build();
    SGSM_setTextureAddress(1);
    SGSM_setTexturePage(gNetDraw.texture ? gNetDraw.texture->shape : nullptr);
    SGSM_begin(2);
    for (const float sign : {1.0f, -1.0f})
        for (int c = 0; c < kCorners; ++c) {
            const float* p = net->positions + 3 * mesh.corners[c];
            const float uv[2] = {kUvScale * mesh.uv[2 * c], kUvScale * mesh.uv[2 * c + 1]};
            const float v[4] = {sign * p[0], p[1], sign * (D - p[2]), 1.0f};
            SGSM_setColour(0xFFFFFFFFu);
            SGSM_setUVv(uv);
            SGSM_vertex(v);
        }
    SGSM_end();
    SGSM_setTextureAddress(0);
}

// False when the hook is not installed or reports no state. The seven words fill the record
// exactly, as its size is asserted to be 28 bytes.
bool replayNetHit(NetHitRecord* out) {
    const StadiumHooks& h = STADIUM_hooks();
    int32_t words[7];
    if (!h.replayNetState || !h.replayNetState(words)) return false;
    std::memcpy(out, words, sizeof words);
    return true;
}

} // namespace
} // namespace net_draw

using net_draw::gNetDraw;

// The old buffers go first, so a repeated init does not leak them. The physics must be ready
// before the array is built, because the corners are filled from the settled net; otherwise no
// array exists and the render stops at the null net.
void RMNET_initWithTexture(TexturePage* netTexture) {
    net_draw::freeBuffers();
    gNetDraw.texture = netTexture;
    gNetDraw.shownFlags[0] = gNetDraw.shownFlags[1] = 1;
    if (RMNET_initPhysics() != RMNET_READY) return;
    net_draw::buildDrawArray(RMNET_getNet());
}

void RMNET_init(SGRObject* object, void*) {
    TextureGroup* set = object ? SGR_getTextureSet(object, 0) : nullptr;
    RMNET_initWithTexture(set ? SGSM_findPageById(set, SGSM_fourCC("nett")) : nullptr);
}

// The update has to come first: it sets the switches compared below and the stale flag that
// decides on a rewrite.
void RMNET_render(SGRObject*, void*) {
    RMNetFrame frame;
    NetHitRecord replayHit{};
    frame.replaying = RMENV_replayPlaying();
    if (frame.replaying) {
        frame.replayTime = RMENV_replayTime();
        if (net_draw::replayNetHit(&replayHit)) frame.replayHit = &replayHit;
    } else {
        frame.tick = RMENV_tick();
    }
    const bool draw = RMNET_update(frame);
    // The compiled scene decides on the static net models when it is refreshed: a change of
    // either switch (a hit hid them, resting shows them again) asks for one.
    int32_t* shown = gNetDraw.shownFlags;
    if (shown[0] != gWVWorld.net[0].bEnable || shown[1] != gWVWorld.net[1].bEnable)
        RM_requestPlayerReload();
    shown[0] = gWVWorld.net[0].bEnable;
    shown[1] = gWVWorld.net[1].bEnable;
    Springnet* net = RMNET_getNet();
    if (!net) return;
    // Taking the flag clears it even when there is no array; the immediate batch reads the
    // particles afresh anyway.
    if (RMNET_takeVerticesStale() && gNetDraw.array) {
        SGRDA_lock(gNetDraw.array);
        net_draw::writePositions(net);
        SGRDA_unlock(gNetDraw.array);
    }
    SGSM_setDepthTest(1);
    if (!draw) return;
    const float D = net_draw::frontPlane();
    if (gNetDraw.array)
        net_draw::drawWithArray(D);
    else
        net_draw::drawImmediate(net, D);
}

void RMNET_purge(SGRObject*, void*) {
    RMNET_purgePhysics();
    net_draw::freeBuffers();
    gNetDraw.texture = nullptr;
}

SGSMDrawArray* RMNET_getDrawArray() {
    return gNetDraw.array;
}

const float* RMNET_getDrawnPositions() {
    return gNetDraw.positions;
}
