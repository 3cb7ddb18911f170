/*
 * Prepares the stadium model for drawing and adjusts it every frame. Init finds the light
 * multipliers, the ground's extent and the cull groups. Pre-render then centres the sky on the
 * eye, decides whether the lower sky is needed, moves the boards, culls and sets the light mix.
 * Culling keeps its state in gCull and needs the order build, frustum update, apply. The far-sky
 * calls form a pair around the sky's drawing, and purge drops the handles bound at init.
 */
#include "scene/stadium/stadium.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/viewport.h"
#include "port/gpu/gpu_device.h"
#include "gfx/model/model.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/props.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/immediate_batch.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stadium_rm {

// An entry is null when the model or its coordinate is absent, and writeHandle skips it.
SGRHandle* gLightMul[2][2] = {}; // model 0 and 1, LightMul0 and LightMul1

// Half the side of the ground's square, from the stadium model's bounds; 0 with no stadium.
float gGroundReach = 0.0f;

// The part and the name are borrowed from the model, so a member is usable only while that model
// stays loaded. The enabled byte repeats what was last sent to the part.
struct CullMember {
    SGRPart* part;
    const char* name;
    uint8_t enabled;
};
// Only the first count members are valid. The box encloses the bounding spheres of the models that
// supplied them.
struct CullGroup {
    int32_t count;
    CullMember members[kStadiumCullMembers];
    float boxMin[3], boxMax[3];
};
// The position here is the group index that STDCULL_apply and the manual flags use: 8 is "L" and 9
// is "X".
const char* const kSuffixes[kStadiumCullGroups] = {"NE", "NW", "SE", "SW", "N",
                                                   "S",  "E",  "W",  "L",  "X"};

// Holds the groups together with the view values the frustum was last built for. The manual flags
// are filled by STDCULL_build and are read only when automatic is 0.
struct CullState {
    CullGroup groups[kStadiumCullGroups];
    int32_t enabled = 0;
    int32_t automatic = 1;
    int32_t manual[kStadiumCullGroups];
    QVGL::ViewFrustum frustum{};
    float fov = 0, nearPlane = 0, farPlane = 0;
    float screenW = 0, screenH = 0, aspect = 0, vx = 0, vy = 0, vw = 0, vh = 0;
    uint8_t firstBuild = 1;
    int32_t rebuilds = 0;
};
CullState gCull;

// A stadium model without the coordinate is skipped quietly: the name is looked for before it is
// bound (a failed bind is reported as a scene fault).
SGRHandle* bindIfThere(SGRPart* part, const char* name) {
    const QVGL::Model* model = part ? part->model : nullptr;
    const QVGL::ModelObject* list = model ? model->objects.get() : nullptr;
    // Only the low 28 bits of objectCount are the number of entries.
    const uint32_t n = list ? model->objectCount & 0x0FFFFFFFu : 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const char* own = list[i].name.get(); own && std::strcmp(own, name) == 0)
            return SGR_bindModelSymbol(part, name);
    return nullptr;
}

void writeHandle(SGRHandle* h, const float v[4]) {
    if (!h) return;
    // One handle can stand for several elements, and each must have room for four floats.
    for (void* e = SGR_handleFirst(h); e; e = SGR_handleNext(h))
        std::memcpy(e, v, 4 * sizeof(float));
}

// Keeps the value with hysteresis: a rise by more than nothing keeps value + margin, a fall below
// kept - margin keeps the value.
bool keepWithMargin(float value, float margin, float* kept) {
    // With a margin of 6 and nothing kept yet, 50 keeps 56 and reports a change. Later values from
    // 50 to 56 report none, while 49 is kept as it is. Small wobbles in the view therefore don't
    // cause a rebuild each frame.
    if (value > *kept) {
        *kept = value + margin;
        return true;
    }
    if (value < *kept - margin) {
        *kept = value;
        return true;
    }
    return false;
}

bool keepExact(float value, float* kept) {
    if (value == *kept) return false;
    *kept = value;
    return true;
}

} // namespace stadium_rm

// ---- Stadium ---------------------------------------------------------------------------------

void RMSTADIUM_setLightMultipliers(float r0, float g0, float b0, float r1, float g1, float b1) {
    const float mul0[4] = {r0, g0, b0, 1.0f}, mul1[4] = {r1, g1, b1, 0.0f};
    for (auto& model : stadium_rm::gLightMul) {
        stadium_rm::writeHandle(model[0], mul0);
        stadium_rm::writeHandle(model[1], mul1);
    }
}

void RMSTADIUM_setLightMix(float t) {
    // Limits t to 0..1, with a value that is not a number taken as 0. The two weights then add up
    // to one: 0.25 gives the first set 0.25 and the second 0.75.
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    RMSTADIUM_setLightMultipliers(t, t, t, 1.0f - t, 1.0f - t, 1.0f - t);
}

// A kind outside 0..5 gives 0, which has no alpha, while every colour in the table has full alpha.
uint32_t RMSTADIUM_skyColour(int kind) {
    static const uint32_t kColours[6] = {0xFF98989Eu, 0xFF9999FFu, 0xFF98989Eu,
                                         0xFF191926u, 0xFF4D4D80u, 0xFF191926u};
    return kind >= 0 && kind < 6 ? kColours[kind] : 0u;
}

bool RMSTADIUM_skyBelowHidden(const float eye[3], float groundReach, float farPlane) {
    // Above the grass (and its detail lift of half a unit), a ray that steep that misses the
    // grass meets the ground within ten units of the grass's edge: never in the hole under it.
    const float height = eye[1] - kStadiumGroundY;
    // With no known ground, or an eye at height 1 or lower, the answer is false and the lower sky
    // stays on: drawing it without need costs time, while leaving it out wrongly would show a
    // hole.
    if (groundReach <= 0.0f || !(eye[1] > 1.0f)) return false;
    // The shallowest such ray meets the ground farthest away; the bottom's chords only steepen.
    const float across = height / std::tan(kSkyBandLowest);
    const float along = height / std::sin(kSkyBandLowest);
    // The axis on which the eye is farther from the centre decides, because the ground is a
    // square. The ray must also end before the far plane, or the ground there would be clipped
    // away.
    return std::max(std::fabs(eye[0]), std::fabs(eye[2])) + across < groundReach &&
           along < farPlane;
}

void RMSTADIUM_init(SGRObject* node, void*) {
    ADBOARD_init(node);
    // Cleared first, so a node without a model named "stadium" leaves the reach at 0 and the lower
    // sky on.
    stadium_rm::gGroundReach = 0.0f;
    for (int m = 0; node && m < node->partCount; ++m) {
        const SGRPart* part = node->parts[m];
        // A square whose corners lie on the sphere has half a side of radius / sqrt(2): a radius
        // of 1000 gives about 707.
        if (part && part->model && std::strcmp(SGR_getModelName(part), "stadium") == 0)
            stadium_rm::gGroundReach = part->model->sphere[3] / std::sqrt(2.0f);
    }
    stadium_rm::gCull.enabled = SettingsDatabase::Instance().GetInt("STADIUM_CULL_ENABLED");
    // The groups are built only when culling is enabled, and pre-render checks the same flag
    // before it uses them.
    if (stadium_rm::gCull.enabled) STDCULL_build(node);
    const int models = node ? node->partCount : 0;
    for (int m = 0; m < 2; ++m) {
        // Only the first two models carry light multipliers. A missing one gives a null part,
        // which stores null handles over any left from an earlier scene.
        SGRPart* part = m < models ? node->parts[m] : nullptr;
        stadium_rm::gLightMul[m][0] = stadium_rm::bindIfThere(part, "Coordinate4::LightMul0");
        stadium_rm::gLightMul[m][1] = stadium_rm::bindIfThere(part, "Coordinate4::LightMul1");
    }
    // Starts with the first light set at full weight; each pre-render then sets its own mix.
    RMSTADIUM_setLightMultipliers(1, 1, 1, 0, 0, 0);
    for (int m = 0; m < models; ++m) {
        SGRPart* part = node->parts[m];
        const char* name = part ? SGR_getModelName(part) : "";
        // Models with "Sky" in their name keep their own blend state.
        if (part && !std::strstr(name, "Sky")) SGR_setModelBlend(part, 1, 1, 0, 5, 4);
    }
}

void RMSTADIUM_preRender(SGRObject*, void*) {
    Matrix44 view;
    SGR_getViewMatrix(&view);
    // Once inverted, the view matrix holds the eye's position in its last row, which both the sky
    // transform and the hidden-sky test need.
    view.InvertAffine();
    Matrix44& sky = gWVWorld.stadium.skytransform;
    // The sky takes the eye's position but no rotation, so it stays centred on the camera however
    // far that moves.
    MATRIX_identity(&sky);
    sky.m[3][0] = view.m[3][0];
    sky.m[3][1] = view.m[3][1];
    sky.m[3][2] = view.m[3][2];
    float fov, nearPlane, farPlane;
    SGR_getProjection(&fov, &nearPlane, &farPlane);
    const float eye[3] = {view.m[3][0], view.m[3][1], view.m[3][2]};
    // The lower sky is left out only when the pitch detail is on and the test shows that no ray
    // can reach it; either condition alone keeps it.
    gWVWorld.stadium.nSkyBelowEnable =
        !(gWVWorld.stadium.nPitchDetailEnable &&
          RMSTADIUM_skyBelowHidden(eye, stadium_rm::gGroundReach, farPlane));
    ADBOARD_update();
    if (stadium_rm::gCull.enabled) {
        // The frustum must be current before the groups are tested against it.
        STDCULL_updateFrustum();
        STDCULL_apply();
    }
    // The second baked light set at full weight.
    RMSTADIUM_setLightMix(0.0f);
}

void RMSTADIUM_renderSkyQuad(SGRObject*, void*) {
    const int kind = gWVWorld.general.nLightingType;
    // This flat quad stands in for the sky model: it is drawn only when nSkyEnable is 0 and the
    // kind has a colour.
    if (gWVWorld.stadium.nSkyEnable != 0 || kind < 0 || kind > 5) return;
    const uint32_t colour = RMSTADIUM_skyColour(kind);
    const float w = std::trunc(SGR_getScreenWidth()), h = std::trunc(SGR_getScreenHeight());
    SGR_set2DMode(1);
    // With depth writes and the depth test off, the quad covers the screen without affecting what
    // is drawn later. Both are switched on again after it.
    SGSM_setZWrite(0);
    SGSM_setDepthTest(0);
    SGSM_setBlendMode(3);
    Matrix44 identity;
    MATRIX_identity(&identity);
    SGSM_setMatrix(&identity);
    SGSM_setTexturePage(nullptr);
    SGSM_begin(2);
    // Two triangles that share the diagonal from top right to bottom left.
    const float corners[6][2] = {{0, 0}, {w, 0}, {0, h}, {w, 0}, {0, h}, {w, h}};
    for (const auto& c : corners) {
        SGSM_setColour(colour);
        SGSM_vertexXYZW(c[0], c[1], 0.0f, 1.0f);
    }
    SGSM_end();
    SGSM_setZWrite(1);
    SGSM_setDepthTest(1);
    SGR_set2DMode(0);
}

// The sky is drawn after the solid scene, at the far end of the depth range, so that the
// software rasteriser shades only the sky the stadium leaves uncovered: drawn first it would be
// shaded over the whole picture and then painted over. Its depth test (less or equal) passes
// just where nothing was drawn since the clear.
namespace stadium_rm {
// The viewport to go back to. It is meaningful only while gFarSkyOn is true.
port::gpu::Viewport gNearSky{};
bool gFarSkyOn = false;
} // namespace stadium_rm

void RMSTADIUM_beginFarSky(SGRObject*, void*) {
    port::gpu::Device* device = QVGL::Device::Get();
    const QVGL::ViewPort* view = SGR_getViewport(SGR_getViewportIndex());
    // A second begin without an end is ignored; otherwise the far viewport would be saved as the
    // near one and never be undone.
    if (!device || !view || stadium_rm::gFarSkyOn) return;
    stadium_rm::gNearSky = view->DeviceViewport();
    port::gpu::Viewport far = stadium_rm::gNearSky;
    // Equal limits press every depth to 1, the far end, whatever the sky's geometry.
    far.MinZ = far.MaxZ = 1.0f;
    device->SetViewport(&far);
    stadium_rm::gFarSkyOn = true;
}

void RMSTADIUM_endFarSky(SGRObject*, void*) {
    port::gpu::Device* device = QVGL::Device::Get();
    // An end without a begin does nothing, so an unset viewport never reaches the device.
    if (!device || !stadium_rm::gFarSkyOn) return;
    device->SetViewport(&stadium_rm::gNearSky);
    stadium_rm::gFarSkyOn = false;
}

void RMSTADIUM_purge(SGRObject*, void*) {
    ADBOARD_free();
    stadium_rm::gGroundReach = 0.0f;
    // The handles belong to the scene being removed; once they are null, later light calls have
    // nothing to write to.
    std::memset(stadium_rm::gLightMul, 0, sizeof stadium_rm::gLightMul);
    RMLIGHT_purge();
}

// ---- Pitch -----------------------------------------------------------------------------------

void RMPITCH_init(SGRObject*, void*) {}

// A height of 140 with lens 1.3 gives f = 1 and s = 1, so v = -(42.5 + 58 - 6) = -94.5 and the
// result is -94. Lens 0.9 raises s to 1.286 and the result to -121. The floor of 0.1 on f prevents
// a division by zero at ground level.
int RMPITCH_detailFromCamera(float eyeHeight, float lens) {
    const float f = std::max(eyeHeight / 140.0f, 0.1f);
    const float g = 1.0f - (0.5f / f + 0.215f) * (lens - 1.3f);
    const float s = std::clamp(g, 1.0f, 1.4f);
    const float v = -((std::sqrt(f + 0.25f) * 38.0f + 58.0f - f * 6.0f) * s);
    // The conversion drops the fraction toward zero before the limits -160 and -70 apply.
    return std::clamp(int(v), -160, -70);
}

void RMPITCH_updateDetail() {
    Matrix44& m = gWVWorld.pitch.detailtransform;
    // Only the diagonal and the lift are written; the matrix's other elements keep what they had.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[3][1] = 0.5f;
    const StadiumHooks& h = STADIUM_hooks();
    int v;
    // The camera decides the value during a sequence or under camera scheme 10. Otherwise the hook
    // supplies it, with -130 when there is none.
    if ((h.sequenceOnScreen && h.sequenceOnScreen()) || (h.cameraScheme && h.cameraScheme() == 10))
        v = RMPITCH_detailFromCamera(gWVWorld.general.camera.y, gWVWorld.general.camera.lens);
    else
        v = h.pitchDetail ? h.pitchDetail() : -130;
    // Zero from the hook means no choice and becomes -130. The camera's value can't be zero.
    gWVWorld.pitch.nPS2KValue = v == 0 ? -130 : v;
}

// ---- Cull groups -----------------------------------------------------------------------------

void STDCULL_build(SGRObject* node) {
    using namespace stadium_rm;
    // The boxes start inside out, so the first sphere added sets both limits. Old members need no
    // clearing because the count hides them.
    for (CullGroup& g : gCull.groups) {
        g.count = 0;
        std::fill(g.boxMin, g.boxMin + 3, 1e10f);
        std::fill(g.boxMax, g.boxMax + 3, -1e10f);
    }
    const int models = node ? node->partCount : 0;
    for (int m = 0; m < models; ++m) {
        SGRPart* part = node->parts[m];
        const QVGL::Model* model = part ? part->model : nullptr;
        const Ptr32<const char>* names = model ? model->partNames.get() : nullptr;
        const uint32_t parts = names ? model->partCount : 0;
        for (uint32_t p = 0; p < parts; ++p) {
            const char* name = names[p].get();
            const char* tag = name ? std::strstr(name, "STDCULL") : nullptr;
            if (!tag) continue;
            // Skips the seven letters of "STDCULL", leaving the group suffix at the start of the
            // tag.
            tag += 7;
            // The model's sphere bounds every part of it.
            const float* s = model->sphere;
            for (int k = 0; k < kStadiumCullGroups; ++k) {
                // Suffixes are compared as prefixes of the tag and the loop goes on after a match,
                // so a STDCULLNE part joins both NE and N.
                if (std::strncmp(tag, kSuffixes[k], std::strlen(kSuffixes[k])) != 0) continue;
                CullGroup& g = gCull.groups[k];
                // A part that finds its group full is reported and left out, so this group never
                // switches it off.
                if (g.count >= kStadiumCullMembers) {
                    PRINT_channel(PRINT_CHANNEL_ALERT,
                                  "STDCULL - group %s holds %d parts; %s is not culled.\n",
                                  kSuffixes[k], kStadiumCullMembers, name);
                    continue;
                }
                g.members[g.count++] = {part, name, 1};
                for (int c = 0; c < 3; ++c) {
                    // A sphere at x = 100 with radius 50 widens the box to at least 50..150 on
                    // that axis.
                    g.boxMin[c] = std::min(g.boxMin[c], s[c] - s[3]);
                    g.boxMax[c] = std::max(g.boxMax[c], s[c] + s[3]);
                }
            }
        }
    }
    std::fill(gCull.manual, gCull.manual + kStadiumCullGroups, 1);
}

void STDCULL_updateFrustum() {
    using namespace stadium_rm;
    QVGL::ViewPort* viewport = SGR_getViewport(SGR_getViewportIndex());
    // Without a viewport the last frustum stays in use.
    if (!viewport) return;
    float x, y, w, h, fov, aspect, zn, zf;
    viewport->GetViewport(&x, &y, &w, &h, nullptr, nullptr);
    viewport->GetProjection(&fov, &aspect, &zn, &zf);
    CullState& c = gCull;
    bool changed = keepWithMargin(fov, 6.0f, &c.fov);
    // The call stands before the "|| changed" so that it runs even when an earlier value changed;
    // the other way round, its kept value would go stale. The lines below follow the same order.
    changed = keepWithMargin(zf, 100.0f, &c.farPlane) || changed;
    changed = keepWithMargin(zn, 200.0f, &c.nearPlane) || changed;
    bool exact = keepExact(SGR_getScreenWidth(), &c.screenW);
    exact = keepExact(SGR_getScreenHeight(), &c.screenH) || exact;
    exact = keepExact(aspect, &c.aspect) || exact;
    exact = keepExact(x, &c.vx) || exact;
    exact = keepExact(y, &c.vy) || exact;
    exact = keepExact(w, &c.vw) || exact;
    exact = keepExact(h, &c.vh) || exact;
    // The first call builds in any case. After that a build needs a zoom or plane change beyond
    // its margin, or any change in size, aspect or position.
    if (!changed && !exact && !c.firstBuild) return;
    c.frustum.Build();
    c.firstBuild = 0;
    ++c.rebuilds;
}

void STDCULL_apply() {
    using namespace stadium_rm;
    const StadiumHooks& h = STADIUM_hooks();
    for (int k = 0; k < kStadiumCullGroups; ++k) {
        CullGroup& g = gCull.groups[k];
        if (g.count <= 0) continue;
        int on;
        // Manual mode takes the group's flag. In automatic mode X is always on, L is off unless
        // the cameraLastEvent hook reports a nonzero value, and every other case depends on the
        // box test.
        if (!gCull.automatic)
            on = gCull.manual[k] == 1;
        else if (k == 9)
            on = 1;
        else if (k == 8 && (!h.cameraLastEvent || h.cameraLastEvent() == 0))
            on = 0;
        else
            on = gCull.frustum.TestBox({g.boxMin[0], g.boxMin[1], g.boxMin[2]},
                                       {g.boxMax[0], g.boxMax[1], g.boxMax[2]});
        for (int i = 0; i < g.count; ++i) {
            // Remembers the state for STDCULL_memberEnabled. A part that belongs to two groups
            // ends with the state of the higher index, since groups are applied in order.
            g.members[i].enabled = uint8_t(on);
            SGR_setPartEnabled(g.members[i].part, g.members[i].name, on);
        }
    }
}

void STDCULL_setAutomatic(int flag) {
    stadium_rm::gCull.automatic = flag != 0;
}

void STDCULL_setGroupVisible(int index, int flag) {
    // Only the low byte of the flag counts, so 256 hides the group. The choice has no visible
    // effect until automatic mode is off, and STDCULL_build sets it back to visible.
    if (index >= 0 && index < kStadiumCullGroups)
        stadium_rm::gCull.manual[index] = (flag & 0xFF) != 0;
}

int STDCULL_groupCount(int index) {
    return index >= 0 && index < kStadiumCullGroups ? stadium_rm::gCull.groups[index].count : 0;
}

SGRPart* STDCULL_memberPart(int group, int member, const char** name) {
    // The member is checked against the current count, so entries left from an earlier build can't
    // be reached. On failure the caller's name is not written.
    if (group < 0 || group >= kStadiumCullGroups || member < 0 ||
        member >= stadium_rm::gCull.groups[group].count)
        return nullptr;
    const stadium_rm::CullMember& m = stadium_rm::gCull.groups[group].members[member];
    if (name) *name = m.name;
    return m.part;
}

bool STDCULL_memberEnabled(int group, int member) {
    // The lookup does the range checks, so the array below is indexed only after it has succeeded.
    const char* name = nullptr;
    return STDCULL_memberPart(group, member, &name) &&
           stadium_rm::gCull.groups[group].members[member].enabled;
}

int STDCULL_rebuildCount() {
    return stadium_rm::gCull.rebuilds;
}

void STDCULL_resetForTests() {
    // Also forgets the kept view values and sets firstBuild again, so the next frustum update
    // builds from scratch.
    stadium_rm::gCull = stadium_rm::CullState{};
}
