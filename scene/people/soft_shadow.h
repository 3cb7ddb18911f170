// Soft and foot shadows: one textured quad per person and soft light stretched along the ground
// away from the light, and a small dark blob under each foot and under the ball, all written
// into one triangle buffer and drawn with one call per frame.
#pragma once
#include "scene/people/shadow_settings.h"

#include <cstdint>

struct SGRObject;

// Two triangles on the ground: corners c0..c3 (x, z), drawn as (c0, c1, c2) and (c1, c2, c3).
struct ShadowQuad {
    float corner[4][2];
    int32_t alpha; // 0..255
};

// Room for 26 people with four soft lights and two feet each and the ball with four soft lights
// and a foot.
constexpr int kSoftShadowTriangles = 324;

// The soft quad of light j for a body from ground point g up to top point t (x, y, z), with fade
// f (0..1). A body whose shadow has no length (the light straight above it, or top and ground
// projecting to one point) casts a square of its own height around its foot instead of dividing
// by zero.
ShadowQuad SOFTSHADOW_softQuad(const ShadowSettings& settings, int light, const float t[3],
                               const float g[3], float fade);
ShadowQuad SOFTSHADOW_footQuad(const ShadowSettings& settings, const float p[3]);

// Quads written by the last render (tests and the frame statistics).
int SOFTSHADOW_quadsLastFrame();
const ShadowQuad* SOFTSHADOW_lastQuads();
// Builds the frame's quads from the world record into `out` (at most capacity); the count.
int SOFTSHADOW_buildQuads(ShadowQuad* out, int capacity);

// Whether the scripted sequence owns the screen (the manager's shadow is left out while a
// sequence runs off screen); installed by the presentation, null: none.
struct SoftShadowHooks {
    bool (*sequenceExists)();
    bool (*sequenceOnScreen)();
};
void SOFTSHADOW_setHooks(const SoftShadowHooks* hooks);

void RMSOFTSHADOW_init(SGRObject* object, void* user);
void RMSOFTSHADOW_render(SGRObject* object, void* user);
void RMSOFTSHADOW_purge(SGRObject* object, void* user);
