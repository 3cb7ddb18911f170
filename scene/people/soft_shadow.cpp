/*
 * Builds the flat shadow quads of the people and the ball each frame and draws them from one
 * triangle buffer. RMSOFTSHADOW_init makes the buffer and fills in what stays the same;
 * RMSOFTSHADOW_render has SOFTSHADOW_buildQuads turn the world record, the shadow settings and the
 * choice into quads, then writes their corners and colours and queues the triangles.
 * RMSOFTSHADOW_purge gives the buffer back. The buffer, its flags and the last quads are module
 * state shared by these steps.
 */
#include "scene/people/soft_shadow.h"

#include "platform/error.h"
#include "scene/people/player_render.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"

#include <algorithm>
#include <cmath>

namespace soft_shadow_detail {

constexpr uint32_t kSoftPageId = 0x736F6674u; // 'soft'
// A person of the default 178 cm gets a top point about 93.4 units above his position.
constexpr float kTopOfBody = 0.5249344f;      // of the height in centimetres, in pitch units
constexpr float kDefaultHeightCm = 178.0f;
constexpr float kBallTop = 16.0f;
constexpr int kMaxQuads = kSoftShadowTriangles / 2;

RMDABuffer gShadowBuffer{};
bool gShadowBufferMade = false;
bool gShadowTextured = false;
SoftShadowHooks gShadowHooks{};
ShadowQuad gShadowQuads[kMaxQuads];
int gShadowQuadCount = 0;

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

int32_t alphaByte(float a) {
    return int32_t(std::clamp(a, 0.0f, 255.0f));
}

// Where a point lands on the ground (y = 0) along the ray from the light; false when the light
// is not above the point (the ray never reaches the ground beyond it).
bool groundProjection(const float light[3], const float p[3], float out[2]) {
    // With the light at height 1000 and the point at 100, dy is -900 and t is 1.11, so a point 90
    // sideways from the light lands 100 from it. The negated test also turns away NaN.
    const float dy = p[1] - light[1];
    if (!(dy < 0.0f)) return false;
    const float t = -light[1] / dy;
    out[0] = light[0] + t * (p[0] - light[0]);
    out[1] = light[2] + t * (p[2] - light[2]);
    return true;
}

ShadowQuad square(float x, float z, float half, int32_t alpha) {
    return ShadowQuad{{{x - half, z - half}, {x + half, z - half}, {x - half, z + half},
                       {x + half, z + half}},
                      alpha};
}

} // namespace soft_shadow_detail

using namespace soft_shadow_detail;

ShadowQuad SOFTSHADOW_softQuad(const ShadowSettings& s, int light, const float t[3],
                               const float g[3], float fade) {
    const ShadowSoftLight& l = s.soft[std::clamp(light, 0, kShadowLights - 1)];
    const float bodyHeight = std::fabs(g[1] - t[1]);
    float top[2] = {}, ground[2] = {};
    const bool cast = groundProjection(l.pos, t, top) && groundProjection(l.pos, g, ground);
    float dx = cast ? top[0] - ground[0] : 0.0f, dz = cast ? top[1] - ground[1] : 0.0f;
    const float length = std::sqrt(dx * dx + dz * dz);
    const float farFactor =
        std::min(1.0f, std::fabs(std::trunc((l.pos[2] - g[2]) + (l.pos[0] - g[0]))) / 60000.0f);
    const float shade = (1.0f - fade * 0.25f) * l.adjust;
    if (!(length > 1e-3f) || !std::isfinite(length)) {
        // No direction to stretch along: the shadow of a light straight above, a dark square
        // under the body at its short-shadow strength.
        const float x = cast ? ground[0] : g[0], z = cast ? ground[1] : g[2];
        // The half side is an eighth of the body's height, so a top 93.4 above the ground gives a
        // square about 23 wide.
        return square(x, z, bodyHeight * 0.125f,
                      alphaByte((s.softMinAlpha - farFactor * 0.3f) * shade));
    }
    // e points along the shadow and n across it. The quad is lengthened by a tenth at both ends
    // and w is half its width: length 100 with hMult 1 gives ext 10 and w = 120 * 0.338, about
    // 40.6.
    const float ex = dx / length, ez = dz / length;
    const float nx = ez, nz = -ex;
    const float fx = ground[0] + length * ex, fz = ground[1] + length * ez * l.vMult;
    const float ext = 0.1f * length;
    const float w = (length + 2.0f * ext) * l.hMult * 0.33802816f;
    ShadowQuad q;
    q.corner[0][0] = ground[0] - w * nx - ext * ex;
    q.corner[0][1] = ground[1] - w * nz - ext * ez;
    q.corner[1][0] = ground[0] + w * nx - ext * ex;
    q.corner[1][1] = ground[1] + w * nz - ext * ez;
    q.corner[2][0] = fx - w * nx + ext * ex;
    q.corner[2][1] = fz - w * nz + ext * ez;
    q.corner[3][0] = fx + w * nx + ext * ex;
    q.corner[3][1] = fz + w * nz + ext * ez;
    // k grows with the shadow's length and reaches 1 at twice the body's height; a shadow as long
    // as the body is high mixes the two alphas half and half.
    const float k = bodyHeight > 0.0f ? clamp01(length / (2.0f * bodyHeight)) : 1.0f;
    q.alpha = alphaByte((((1.0f - k) * s.softMinAlpha + k * s.softMaxAlpha) - farFactor * 0.3f) *
                        shade);
    return q;
}

ShadowQuad SOFTSHADOW_footQuad(const ShadowSettings& s, const float p[3]) {
    const float range = s.footMaxHeight - s.footMinHeight;
    // g is 0 up to the minimum height and 1 from the maximum on. With the start values a foot at
    // 31.95 gives g 0.5: alpha 21 and a half side of 13.6. An empty or reversed range becomes a
    // step at the maximum height.
    const float g = range > 0.0f ? clamp01((p[1] - s.footMinHeight) / range)
                                 : (p[1] >= s.footMaxHeight ? 1.0f : 0.0f);
    const float alpha = (1.0f - g) * s.footMinAlpha + g * s.footMaxAlpha;
    const float half = ((1.0f - g) * s.footMinSize + g * s.footMaxSize) * 0.5f;
    return square(p[0], p[2], half, alphaByte(alpha));
}

int SOFTSHADOW_buildQuads(ShadowQuad* out, int capacity) {
    const ShadowSettings& s = SHADOW_getSettings();
    const ShadowChoice& choice = SHADOW_getChoice();
    int n = 0;
    const auto put = [&](const ShadowQuad& q) {
        // Quads past the capacity are dropped. A full frame needs 26 * (4 + 2) + 4 + 1 = 161,
        // inside the 162 that kMaxQuads allows.
        if (n < capacity) out[n++] = q;
    };
    const int soft = std::clamp(choice.soft, 0, kShadowLights);
    // Without a sequenceOnScreen hook, a sequence that exists counts as off screen.
    const bool sequenceOffScreen = gShadowHooks.sequenceExists && gShadowHooks.sequenceExists() &&
                                   !(gShadowHooks.sequenceOnScreen && gShadowHooks.sequenceOnScreen());
    for (int i = 0; i < kWVPersonCount; ++i) {
        const WVPlayer& p = gWVWorld.player[i];
        if (i == kWVPersonCount - 1 && sequenceOffScreen) continue;
        if (!p.bDrawn || !p.bOnField) continue;
        const float height = p.nHeightCm ? float(p.nHeightCm) : kDefaultHeightCm;
        const float g[3] = {p.position.x, p.position.y, p.position.z};
        const float t[3] = {g[0], g[1] + height * kTopOfBody, g[2]};
        for (int j = 0; j < soft; ++j)
            put(SOFTSHADOW_softQuad(s, j, t, g, p.fRandom));
        // Foot blobs are drawn for body levels 0 and 1; level 2 and 3 (none) go without.
        if (choice.foot && RMPLAYER_getBodyLodLevel(i) < 2)
            for (const auto& foot : p.bonePoint) {
                const float f[3] = {foot.x, foot.y, foot.z};
                put(SOFTSHADOW_footQuad(s, f));
            }
    }
    const auto& b = gWVWorld.ball.position;
    const float g[3] = {b.x, b.y, b.z};
    const float t[3] = {b.x, b.y + kBallTop, b.z};
    for (int j = 0; j < soft; ++j)
        put(SOFTSHADOW_softQuad(s, j, t, g, 0.0f));
    if (choice.foot) put(SOFTSHADOW_footQuad(s, g));
    return n;
}

int SOFTSHADOW_quadsLastFrame() {
    return gShadowQuadCount;
}

// Only the first SOFTSHADOW_quadsLastFrame() entries belong to the last render, and the next one
// overwrites them.
const ShadowQuad* SOFTSHADOW_lastQuads() {
    return gShadowQuads;
}

void SOFTSHADOW_setHooks(const SoftShadowHooks* hooks) {
    gShadowHooks = hooks ? *hooks : SoftShadowHooks{};
}

void RMSOFTSHADOW_init(SGRObject* object, void*) {
    TexturePage* page = SGSM_findPageById(SGR_getTextureSet(object, 0), kSoftPageId);
    const uint32_t region = kSoftPageId;
    // A second init without a purge in between gives back the old buffer before making a new one.
    if (gShadowBufferMade) RMDA_destroy(&gShadowBuffer);
    // A scene that gives no "soft" texture still has its shadows: plain dark quads.
    gShadowTextured = page != nullptr;
    gShadowBufferMade =
        RMDA_create(&gShadowBuffer, page, kSoftShadowTriangles, page ? 1 : 0, &region);
    if (!gShadowBufferMade) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "RM - no buffer for the soft shadows: they are not drawn.\n");
        return;
    }
    SGRDA_setZWrite(gShadowBuffer.drawArray, 0);
    SGRDA_setAlphaTest(gShadowBuffer.drawArray, 0);
    // The texture corners and the fixed vertex fields never change.
    const float uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
    for (int q = 0; q < kMaxQuads; ++q)
        for (int v = 0; v < 6; ++v) {
            // Four floats per vertex; x and z are left for the render to fill.
            float* c = gShadowBuffer.coordinates + (q * 6 + v) * 4;
            c[1] = 0.0f;
            c[3] = 1.0f;
            if (gShadowBuffer.uvs) {
                float* u = gShadowBuffer.uvs + (q * 6 + v) * 4;
                u[0] = uv[v][0];
                u[1] = uv[v][1];
            }
        }
}

void RMSOFTSHADOW_render(SGRObject*, void*) {
    // The 3-D projection is refreshed for the draw.
    SGR_set2DMode(1);
    SGR_set2DMode(0);
    // Cleared before the early returns, so a frame without shadows reports none.
    gShadowQuadCount = 0;
    const ShadowChoice& choice = SHADOW_getChoice();
    if (choice.soft <= 0 || !choice.foot) return;
    // Built even when there is no buffer, so the count and the quads can still be queried.
    gShadowQuadCount = SOFTSHADOW_buildQuads(gShadowQuads, kMaxQuads);
    if (!gShadowBufferMade) return;
    RMDA_begin(&gShadowBuffer);
    // The same corner order as the uv table in RMSOFTSHADOW_init; changing one alone would twist
    // the texture on the quad.
    const int order[6] = {0, 1, 2, 1, 2, 3};
    for (int q = 0; q < gShadowQuadCount; ++q) {
        const ShadowQuad& quad = gShadowQuads[q];
        // The texture darkens a white quad; without one the quad is dark itself.
        const uint32_t colour = uint32_t(quad.alpha) << 24 | (gShadowTextured ? 0xFFFFFFu : 0u);
        for (int v = 0; v < 6; ++v) {
            float* c = gShadowBuffer.coordinates + (q * 6 + v) * 4;
            c[0] = quad.corner[order[v]][0];
            c[2] = quad.corner[order[v]][1];
            gShadowBuffer.colours[q * 6 + v] = colour;
        }
    }
    gShadowBuffer.queued = gShadowQuadCount * 2;
    RMDA_end(&gShadowBuffer);
}

void RMSOFTSHADOW_purge(SGRObject*, void*) {
    if (gShadowBufferMade) RMDA_destroy(&gShadowBuffer);
    // With the record and the flag reset, a later render draws nothing and a later init has no old
    // buffer to destroy.
    gShadowBuffer = RMDABuffer{};
    gShadowBufferMade = false;
    gShadowQuadCount = 0;
}
