/*
 * Draws the pitch's grass as a stack of thin, see-through layers that share one speckled texture.
 * RMGRASS_init makes the texture and a draw batch, and RMGRASS_render asks RMGRASS_buildVertices
 * for the triangles in view and submits them. The ground rectangle is first clipped to the view,
 * then given an opacity at each corner, and finally repeated at rising heights. Texture, image and
 * batch live in one file-wide state that is released together.
 */
#include "scene/stadium/grass.h"

#include "gfx/device/device_layer.h"
#include "gfx/draw/prim_batch.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "port/gpu/gpu_types.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace grass {

// Texture repeats over the whole drawn rectangle, which is wider and longer than the field by the
// margins in RMGRASS_buildVertices.
constexpr float kRepeatsAcross = 240.0f;
constexpr float kRepeatsAlong = 137.142853f;
constexpr float kSpeckleShare = 0.36f;
// Four corners and at most one more for each of the six planes make 10, so 16 leaves room.
constexpr int kMaxCorners = 16;

// Ground points have y = 0, so no height is stored.
struct Corner {
    float x, z, u, v;
};

// Owns all it points to. image and imageBlock are the same address; the block is the one that gets
// freed.
struct GrassState {
    uint8_t enabled = 1;
    ShapeRecord* image = nullptr;
    void* imageBlock = nullptr;
    QVGL::TAR* texture = nullptr;
    QVGL::TexPrimBatch* batch = nullptr;
};
GrassState gGrass;

// Maps a random draw to base plus or minus about half of scale. With scale 0.2 and base 0.369 the
// result lies between about 0.269 and 0.469. The remainder is taken while the number is unsigned,
// so it cannot be negative.
float channel(uint32_t draw, float scale, float base) {
    const float m = float(int32_t(draw % 32767u) - 16383);
    return std::clamp(m * scale / 32767.0f + base, 0.0f, 1.0f);
}

// Cuts off and does not round: 0.5 gives 127. The input has to be within 0 to 1.
uint32_t toByte(float v) {
    return uint32_t(v * 255.0f);
}

// One plane: keeps the part of the polygon where h < 0.01 (h = n . p - d for ground points).
int clipPlane(const Corner* in, int n, const float plane[4], Corner* out) {
    int count = 0;
    // One step can write two corners, so the loop stops while there is still room for both.
    for (int i = 0; i < n && count < kMaxCorners - 1; ++i) {
        const Corner& a = in[i];
        const Corner& b = in[(i + 1) % n];
        const float ha = plane[0] * a.x + plane[2] * a.z - plane[3];
        const float hb = plane[0] * b.x + plane[2] * b.z - plane[3];
        const auto cut = [&]() {
            // The share of the way from a to b at which h is 0: with ha = -1 and hb = 3 it is -1 /
            // -4 = 0.25. Both uses below have ha and hb at least a little apart, so the divisor is
            // not 0.
            const float t = ha / (ha - hb);
            return Corner{a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t,
                          a.v + (b.v - a.v) * t};
        };
        // Going out, the edge gives a and the crossing point. Coming in, it gives just the
        // crossing, as b follows in the next step; if b lies almost on the plane the crossing is
        // left out, since it would nearly repeat b.
        if (ha < 0.01f) {
            out[count++] = a;
            if (hb >= 0.01f) out[count++] = cut();
        } else if (hb < -0.01f) {
            out[count++] = cut();
        }
    }
    return count;
}

// Goes from user to used: the batch holds the texture, and the texture was made from the image.
// The pointers are then nulled, so a second call does nothing.
void release() {
    if (gGrass.batch) {
        gGrass.batch->Release();
        delete gGrass.batch;
    }
    if (gGrass.texture) {
        gGrass.texture->Release();
        QVGL::Free(gGrass.texture, sizeof(QVGL::TAR));
    }
    std::free(gGrass.imageBlock);
    gGrass.batch = nullptr;
    gGrass.texture = nullptr;
    gGrass.image = nullptr;
    gGrass.imageBlock = nullptr;
}

void build() {
    release();
    std::vector<uint32_t> pixels;
    RMGRASS_makeTexturePixels(&pixels);
    const size_t size = SHAPE_calcSize(kGrassTextureSize, kGrassTextureSize, 32, 0, 0, 0, 0);
    // aligned_alloc wants a size that is a multiple of the alignment: 1000 bytes become 1024.
    const size_t rounded = (size + 127) / 128 * 128;
    gGrass.imageBlock = std::aligned_alloc(128, rounded);
    if (!gGrass.imageBlock) return;
    SHAPE_init(gGrass.imageBlock, kGrassTextureSize, kGrassTextureSize, 32, 0, 0, 0, 0);
    gGrass.image = static_cast<ShapeRecord*>(gGrass.imageBlock);
    for (int y = 0; y < kGrassTextureSize; ++y)
        for (int x = 0; x < kGrassTextureSize; ++x)
            SHAPE_setPixel(gGrass.image, x, y, 0, pixels[size_t(y * kGrassTextureSize + x)]);
    gGrass.texture = QVGL::TAR::CreateFromShape(gGrass.image);
    // Wrapping is needed because the coordinates run up to 240 and about 137, not just to 1.
    if (gGrass.texture)
        gGrass.texture->clampMode = gGrass.texture->addressU = gGrass.texture->addressV =
            gGrass.texture->addressW = port::gpu::TADDRESS_WRAP;
    gGrass.batch = new (std::nothrow) QVGL::TexPrimBatch;
    if (!gGrass.batch) return;
    gGrass.batch->Init();
    // Without a batch RMGRASS_render returns at once, so a failure here means no grass and nothing
    // worse. The texture and image stay until release().
    if (!gGrass.batch->Create()) {
        delete gGrass.batch;
        gGrass.batch = nullptr;
        return;
    }
    gGrass.batch->SetTexture(gGrass.texture);
}

} // namespace grass

// Starts from fully clear pixels and scatters speckles at random places. Speckles may fall on the
// same pixel, so the returned count is that of speckles drawn, not of pixels covered.
int RMGRASS_makeTexturePixels(std::vector<uint32_t>* argb) {
    argb->assign(size_t(kGrassTextureSize * kGrassTextureSize), 0u);
    const StadiumHooks& hooks = STADIUM_hooks();
    const int speckles = int(float(kGrassTextureSize * kGrassTextureSize) * grass::kSpeckleShare);
    for (int i = 0; i < speckles; ++i) {
        // Each speckle takes six draws: x, y, blue, green, red, alpha. Reordering them would
        // change the picture that a given random sequence produces.
        const uint32_t x = hooks.random() % kGrassTextureSize;
        const uint32_t y = hooks.random() % kGrassTextureSize;
        const float blue = grass::channel(hooks.random(), 0.1f, 0.11f);
        const float green = grass::channel(hooks.random(), 0.2f, 0.369f);
        const float red = grass::channel(hooks.random(), 0.15f, 0.13f);
        const float alpha = grass::channel(hooks.random(), 0.3f, 0.5f);
        (*argb)[y * kGrassTextureSize + x] = grass::toByte(alpha) << 24 | grass::toByte(red) << 16 |
                                             grass::toByte(green) << 8 | grass::toByte(blue);
    }
    return speckles;
}

// Fades evenly with the distance c, then again past the field's edge. At x = 1.05 hw the second
// factor is 0.5, and at 1.1 hw it is 0. In the outermost corner it is 1 - 1.414, so the result can
// be negative and the caller has to clamp it.
float RMGRASS_cornerOpacity(float x, float z, float c, float hw, float hl) {
    float opacity = c >= kGrassFadeDistance ? 0.0f
                    : c <= 0.0f             ? 1.0f
                                            : 1.0f - c / kGrassFadeDistance;
    const float beyondX = std::max(std::fabs(x) - hw, 0.0f),
                beyondZ = std::max(std::fabs(z) - hl, 0.0f);
    if (beyondX > 0.0f || beyondZ > 0.0f) {
        const float ox = hw > 0.0f ? beyondX / (0.1f * hw) : 1.0f;
        const float oz = hl > 0.0f ? beyondZ / (0.12f * hl) : 1.0f;
        opacity *= 1.0f - std::sqrt(ox * ox + oz * oz);
    }
    return opacity;
}

void RMGRASS_buildVertices(const GrassView& g, std::vector<GrassVertex>* out) {
    using grass::Corner;
    out->clear();
    const float hw = g.halfWidth, hl = g.halfLength;
    // The 1.1 and 1.12 match the 0.1 and 0.12 in RMGRASS_cornerOpacity, so the grass has faded out
    // just where the rectangle ends. Change them together.
    Corner poly[grass::kMaxCorners] = {
        {-1.1f * hw, -1.12f * hl, 0.0f, 0.0f},
        {1.1f * hw, -1.12f * hl, grass::kRepeatsAcross, 0.0f},
        {1.1f * hw, 1.12f * hl, grass::kRepeatsAcross, grass::kRepeatsAlong},
        {-1.1f * hw, 1.12f * hl, 0.0f, grass::kRepeatsAlong}};
    int n = 4;
    // Planes in view space with the inside where n . p >= 0 (the camera looks down -z), turned
    // into world planes whose outside is h = n . p - d >= 0.01.
    const float tx = std::tan(g.fovDegrees * 3.14159265f / 360.0f);
    // The field of view is taken as horizontal. At 90 degrees tx is 1, and a 1280 x 720 screen
    // gives ty = 0.5625.
    const float ty = g.screenWidth > 0.0f ? tx * g.screenHeight / g.screenWidth : tx;
    const float farDistance = kGrassFadeDistance + g.nearPlane;
    const float viewPlanes[6][4] = {{1, 0, -tx, 0},         {-1, 0, -tx, 0},
                                    {0, 1, -ty, 0},         {0, -1, -ty, 0},
                                    {0, 0, 1, farDistance}, {0, 0, -1, -g.nearPlane}};
    const Matrix44& V = g.view;
    // Points are row vectors with the translation in row 3 of the matrix. The normal is turned
    // back into world axes and negated, which makes h positive outside the view.
    for (const auto& p : viewPlanes) {
        float world[4];
        for (int i = 0; i < 3; ++i)
            world[i] = -(V.m[i][0] * p[0] + V.m[i][1] * p[1] + V.m[i][2] * p[2]);
        world[3] = V.m[3][0] * p[0] + V.m[3][1] * p[1] + V.m[3][2] * p[2] + p[3];
        Corner clipped[grass::kMaxCorners];
        n = grass::clipPlane(poly, n, world, clipped);
        // Fewer than three corners enclose no area: no grass is in view, and the output stays
        // empty.
        if (n < 3) return;
        std::copy(clipped, clipped + n, poly);
    }
    // Distance in front of the near plane along the view direction.
    float opacity[grass::kMaxCorners];
    bool seen = false;
    for (int i = 0; i < n; ++i) {
        const float depth = -(poly[i].x * V.m[0][2] + poly[i].z * V.m[2][2] + V.m[3][2]);
        opacity[i] = RMGRASS_cornerOpacity(poly[i].x, poly[i].z, depth - g.nearPlane, hw, hl);
        seen = seen || opacity[i] > 0.05f;
    }
    if (!seen) return;
    // Reorders the convex outline into a strip by taking corners from both ends in turn. Five
    // corners become 0, 1, 4, 2, 3.
    int order[grass::kMaxCorners];
    order[0] = 0;
    for (int k = 1, lo = 1, hi = n - 1; k < n; ++k)
        order[k] = (k % 2) ? lo++ : hi--;
    for (int a = 0; a < kGrassShells; ++a) {
        // Runs from 1/kGrassShells up to 1. The height goes towards 1.6 and the strength falls
        // towards 0.35, so the upper layers are thinner.
        const float e = float(a + 1) / float(kGrassShells);
        const float height = 0.12f * e * 10.0f + 0.4f;
        const float shell = 1.0f + e * (0.35f - 1.0f);
        GrassVertex strip[grass::kMaxCorners];
        for (int k = 0; k < n; ++k) {
            const Corner& c = poly[order[k]];
            const float light = RMLIGHT_sampleModel({c.x, 0.0f, c.z});
            const uint32_t alpha =
                uint32_t(std::clamp(shell * opacity[order[k]], 0.0f, 1.0f) * 255.0f);
            // Light 0 gives 255, 1 gives 127, and from 2 upwards the result is held at 0.
            const uint32_t grey = uint32_t(std::max((1.0f - light * 0.5f) * 255.0f, 0.0f)) & 0xFF;
            strip[k] = {c.x,
                        height,
                        c.z,
                        alpha << 24 | grey << 16 | grey << 8 | grey,
                        c.u + e * 0.021f,
                        c.v + e * 0.003f};
        }
        // Writes the strip out as separate triangles, n - 2 per layer. Their winding alternates,
        // which is why RMGRASS_render turns culling off.
        for (int k = 0; k + 2 < n; ++k)
            for (int j = 0; j < 3; ++j)
                out->push_back(strip[k + j]);
    }
}

bool RMGRASS_isEnabled() {
    return grass::gGrass.enabled != 0;
}

void RMGRASS_resetForTests() {
    // Must come before the state is replaced, or the pointers to what it owns would be lost.
    grass::release();
    grass::gGrass = grass::GrassState{};
}

void RMGRASS_init(SGRObject*, void*) {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    // Without the setting the current value stands, which is on by default. Any value but 1 turns
    // the grass off.
    if (db.Exists("RMGRASS_ENABLED")) grass::gGrass.enabled = db.GetInt("RMGRASS_ENABLED") == 1;
    if (grass::gGrass.enabled) grass::build();
}

void RMGRASS_render(SGRObject*, void*) {
    grass::GrassState& s = grass::gGrass;
    if (!s.enabled || !s.batch) return;
    GrassView g;
    SGR_getViewMatrix(&g.view);
    float fov = 0.0f, nearPlane = 0.0f, farPlane = 0.0f;
    SGR_getProjection(&fov, &nearPlane, &farPlane);
    g.fovDegrees = fov;
    g.screenWidth = SGR_getScreenWidth();
    g.screenHeight = SGR_getScreenHeight();
    g.nearPlane = nearPlane;
    g.halfWidth = gWVWorld.pitch.fFieldWidth / 2.0f;
    g.halfLength = gWVWorld.pitch.fFieldLength / 2.0f;
    std::vector<GrassVertex> vertices;
    RMGRASS_buildVertices(g, &vertices);
    if (vertices.empty()) return;
    QVGL::GeoPrimState state = s.batch->State();
    state.SetAlphaBlendMode(1);
    state.SetTransparencyMethod(1);
    state.SetShading(1);
    state.SetTextureEnable(1);
    state.SetAlphaTestEnable(1);
    state.SetAlphaTestMethod(port::gpu::CMP_GREATEREQUAL);
    // Drops fragments with an alpha below 8 of 255, such as the clear gaps between speckles.
    state.SetAlphaCompareValue(8);
    state.SetCullEnable(0);
    // The layers blend over each other, so none of them may write depth and hide another.
    state.SetZWriteEnable(0);
    s.batch->SetState(state);
    // The vertices are already in world space, so the batch gets a matrix that changes nothing.
    Matrix44 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    s.batch->SetMatrix(identity);
    s.batch->SetPrimType(port::gpu::PT_TRIANGLELIST);
    for (const GrassVertex& v : vertices)
        s.batch->AddVertex(v.x, v.y, v.z, 1.0f, v.colour, v.u, v.v, 1.0f);
    s.batch->End();
    s.batch->Flush();
}

void RMGRASS_purge(SGRObject*, void*) {
    if (grass::gGrass.enabled) grass::release();
}
