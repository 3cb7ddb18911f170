// Vertex lighting, shading and fog of the OpenGL back end, read back as pixels and compared with
// values worked out from the fixed-function formulas: colour = emissive + ambient material x
// (ambient state + sum of light ambients) + diffuse material x sum of (N.L x light diffuse),
// lights weighted by attenuation 1 / (a0 + a1 d + a2 d^2) and the spot factor; specular from
// (N.H)^power; fog factors (end - d) / (end - start), e^-(d density), e^-(d density)^2.
#include "port/gpu/tests/gl_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace gl_test;

struct LitVertex {
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
};
constexpr uint32_t kLitFvf = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_SPECULAR;

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A quad over the whole target at camera-space depth z (identity transforms), facing the
// camera (the camera looks along +z).
void DrawLitQuad(Device* device, float z = 0.5f, uint32_t diffuse = 0xFFFFFFFFu,
                 uint32_t specular = 0, float extent = 1.0f) {
    const float e = extent;
    const LitVertex q[4] = {{-e, e, z, 0, 0, -1, diffuse, specular},
                            {e, e, z, 0, 0, -1, diffuse, specular},
                            {-e, -e, z, 0, 0, -1, diffuse, specular},
                            {e, -e, z, 0, 0, -1, diffuse, specular}};
    device->SetVertexShader(kLitFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(LitVertex)), D3D_OK);
}

Light Directional(float dx, float dy, float dz, ColorValue diffuse, ColorValue specular = {},
                  ColorValue ambient = {}) {
    Light l{};
    l.Type = LIGHT_DIRECTIONAL;
    l.Diffuse = diffuse;
    l.Specular = specular;
    l.Ambient = ambient;
    l.Direction[0] = dx, l.Direction[1] = dy, l.Direction[2] = dz;
    return l;
}

Light Positional(uint32_t type, float z, float range, float a0, float a1, float a2) {
    Light l{};
    l.Type = type;
    l.Diffuse = {1, 1, 1, 1};
    l.Position[2] = z;
    l.Direction[2] = 1.0f;
    l.Range = range;
    l.Attenuation0 = a0, l.Attenuation1 = a1, l.Attenuation2 = a2;
    return l;
}

struct LightingCase {
    const char* name;
    std::function<void(Device*)> setup;
    float r, g, b;
};

TEST_F(GlDeviceTest, VertexLightingFollowsTheLightingEquation) {
    // Corners of the quad lie at (+-1, +-1, 0.5): a light on the axis at z0 is sqrt(2 +
    // (0.5 - z0)^2) away from each, with N.L = (0.5 - z0) / d, so the whole quad is lit alike.
    const float d = std::sqrt(6.0f); // light at z = -1.5
    const float nl = 2.0f / d;
    const float spot = (nl - std::cos(0.75f)) / (std::cos(0.25f) - std::cos(0.75f));
    const float h45 = 0.9238795f; // N.H for a light 45 degrees off the view axis
    const std::vector<LightingCase> cases = {
        {"three directional lights, ambient-only material",
         [](Device* dev) {
             Material m{};
             m.Ambient = {1.0f, 0.5f, 1.0f, 1.0f};
             dev->SetMaterial(&m);
             dev->SetRenderState(RS_AMBIENT, 0x00202020u);
             for (uint32_t i = 0; i < 3; ++i) {
                 const Light l = Directional(0, 0, 1, {1, 1, 1, 1}, {}, {0.2f, 0.1f, 0.05f, 1.0f});
                 dev->SetLight(i, &l);
                 dev->LightEnable(i, 1);
             }
         },
         32.0f / 255 + 0.6f, 0.5f * (32.0f / 255 + 0.3f), 32.0f / 255 + 0.15f},
        {"directional diffuse at 45 degrees",
         [](Device* dev) {
             Material m{};
             m.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
             dev->SetMaterial(&m);
             const Light l = Directional(1, 0, 1, {1, 1, 1, 1});
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         0.7071068f, 0.3535534f, 0.1767767f},
        {"point light with linear attenuation",
         [](Device* dev) {
             Material m{};
             m.Diffuse = {1, 1, 1, 1};
             dev->SetMaterial(&m);
             const Light l = Positional(LIGHT_POINT, -1.5f, 10.0f, 0.0f, 0.5f, 0.0f);
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         nl / (0.5f * d), nl / (0.5f * d), nl / (0.5f * d)},
        {"point light out of range",
         [](Device* dev) {
             Material m{};
             m.Diffuse = {1, 1, 1, 1};
             dev->SetMaterial(&m);
             const Light l = Positional(LIGHT_POINT, -1.5f, 2.0f, 1.0f, 0.0f, 0.0f);
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         0.0f, 0.0f, 0.0f},
        {"spot light between its cones",
         [](Device* dev) {
             Material m{};
             m.Diffuse = {1, 1, 1, 1};
             dev->SetMaterial(&m);
             Light l = Positional(LIGHT_SPOT, -1.5f, 10.0f, 1.0f, 0.0f, 0.0f);
             l.Theta = 0.5f, l.Phi = 1.5f, l.Falloff = 1.0f;
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         nl * spot, nl * spot, nl * spot},
        {"specular, viewer at infinity",
         [](Device* dev) {
             Material m{};
             m.Specular = {1, 1, 1, 1};
             m.Power = 4.0f;
             dev->SetMaterial(&m);
             dev->SetRenderState(RS_SPECULARENABLE, 1);
             dev->SetRenderState(RS_LOCALVIEWER, 0);
             const Light l = Directional(0, -1, 1, {}, {1, 1, 1, 1});
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         std::pow(h45, 4.0f), std::pow(h45, 4.0f), std::pow(h45, 4.0f)},
        {"specular, local viewer",
         [](Device* dev) {
             Material m{};
             m.Specular = {1, 1, 1, 1};
             m.Power = 4.0f;
             dev->SetMaterial(&m);
             dev->SetRenderState(RS_SPECULARENABLE, 1);
             const Light l = Directional(0, 0, 1, {}, {1, 1, 1, 1});
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         // At a corner the eye lies along -(1, 1, 0.5) / 1.5; with L = (0, 0, -1) the sum is
         // -(2/3, 2/3, 4/3), so N.H = (4/3) / |(2/3, 2/3, 4/3)|.
         std::pow((4.0f / 3.0f) / std::sqrt(24.0f / 9.0f), 4.0f),
         std::pow((4.0f / 3.0f) / std::sqrt(24.0f / 9.0f), 4.0f),
         std::pow((4.0f / 3.0f) / std::sqrt(24.0f / 9.0f), 4.0f)},
        {"diffuse from the vertex colour",
         [](Device* dev) {
             dev->SetRenderState(RS_COLORVERTEX, 1);
             const Light l = Directional(0, 0, 1, {1, 1, 1, 1});
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         0.6f, 0.4f, 0.2f},
        {"vertex colours off: the material's diffuse",
         [](Device* dev) {
             Material m{};
             m.Diffuse = {0.0f, 1.0f, 0.0f, 1.0f};
             dev->SetMaterial(&m);
             const Light l = Directional(0, 0, 1, {1, 1, 1, 1});
             dev->SetLight(0, &l);
             dev->LightEnable(0, 1);
         },
         0.0f, 1.0f, 0.0f},
        {"emissive from the vertex specular",
         [](Device* dev) {
             dev->SetRenderState(RS_COLORVERTEX, 1);
             dev->SetRenderState(RS_EMISSIVEMATERIALSOURCE, MCS_COLOR2);
         },
         0.2f, 0.4f, 0.8f},
    };
    for (const LightingCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device_->SetRenderState(RS_CULLMODE, CULL_NONE);
        device_->SetRenderState(RS_COLORVERTEX, 0);
        c.setup(device_);
        DrawLitQuad(device_, 0.5f, 0xFF996633u, 0xFF3366CCu);
        EXPECT_TRUE(RgbNear(pixel(4, 3), c.r, c.g, c.b));
    }
}

// A scale of the world matrix scales normals too; NORMALIZENORMALS takes it out again.
TEST_F(GlDeviceTest, NormalisedNormalsUndoTheWorldScale) {
    for (const uint32_t normalize : {0u, 1u}) {
        SCOPED_TRACE(normalize);
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device_->SetRenderState(RS_CULLMODE, CULL_NONE);
        device_->SetRenderState(RS_NORMALIZENORMALS, normalize);
        device_->SetRenderState(RS_COLORVERTEX, 0);
        Material m{};
        m.Diffuse = {0.4f, 0.4f, 0.4f, 1.0f};
        device_->SetMaterial(&m);
        const Light l = Directional(0, 0, 1, {1, 1, 1, 1});
        device_->SetLight(0, &l);
        device_->LightEnable(0, 1);
        const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};
        device_->SetTransform(TS_WORLD, half);
        DrawLitQuad(device_);
        // The normal comes out twice as long without normalising: N.L = 2.
        const float v = normalize ? 0.4f : 0.8f;
        EXPECT_TRUE(RgbNear(pixel(4, 4), v, v, v));
        EXPECT_TRUE(RgbNear(pixel(0, 0), 0, 0, 0)); // the quad shrank to the middle
    }
}

// Flat shading takes the colour of each triangle's first vertex; Gouraud blends them.
TEST_F(GlDeviceTest, FlatShadingTakesTheFirstVertexColour) {
    for (const uint32_t mode : {uint32_t(SHADE_FLAT), uint32_t(SHADE_GOURAUD)}) {
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device_->SetRenderState(RS_CULLMODE, CULL_NONE);
        device_->SetRenderState(RS_SHADEMODE, mode);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
        const ScreenVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000u, 0, 0, 0},
                                     {15.5f, -0.5f, 0.5f, 1, 0xFF00FF00u, 0, 0, 0},
                                     {-0.5f, 15.5f, 0.5f, 1, 0xFF0000FFu, 0, 0, 0}};
        device_->SetVertexShader(kScreenFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)), D3D_OK);
        const uint32_t p = pixel(4, 4);
        if (mode == SHADE_FLAT)
            EXPECT_TRUE(RgbNear(p, 1, 0, 0));
        else
            EXPECT_TRUE(RgbNear(p, 1.0f - 9.0f / 16, 4.5f / 16, 4.5f / 16));
    }
}

struct FogCase {
    const char* name;
    uint32_t table, vertex;
    float start, end, density;
    bool range, perspective;
    float factor;          // expected share of the drawn colour
    bool lookDown = false; // a view looking along -z (the quad at camera depth -0.5)
};

// White drawn through black fog: the pixel's grey is the fog factor.
TEST_F(GlDeviceTest, FogFactorsFollowTheirFormulas) {
    // With the perspective projection (near 1, far 3) the quad at camera depth 2 has depth
    // 0.75 in the buffer; without it depth and camera depth are both 0.5.
    const std::vector<FogCase> cases = {
        {"vertex linear", FOG_NONE, FOG_LINEAR, 0.0f, 1.0f, 1.0f, false, false, 0.5f},
        {"vertex exp", FOG_NONE, FOG_EXP, 0.0f, 1.0f, 1.5f, false, false, std::exp(-0.75f)},
        {"vertex exp2", FOG_NONE, FOG_EXP2, 0.0f, 1.0f, 1.5f, false, false, std::exp(-0.5625f)},
        // The corners are 1.5 from the eye: range fog sees 1.5 where depth fog sees 0.5.
        {"vertex range", FOG_NONE, FOG_LINEAR, 0.0f, 3.0f, 1.0f, true, false, 0.5f},
        {"vertex depth", FOG_NONE, FOG_LINEAR, 0.0f, 3.0f, 1.0f, false, false, 2.5f / 3.0f},
        // Depth fog takes the distance in front of the eye, whichever way the view looks.
        {"vertex linear looking down", FOG_NONE, FOG_LINEAR, 0.0f, 1.0f, 1.0f, false, false, 0.5f,
         true},
        {"table by depth", FOG_LINEAR, FOG_NONE, 0.0f, 1.0f, 1.0f, false, false, 0.5f},
        {"table by w", FOG_LINEAR, FOG_NONE, 1.0f, 3.0f, 1.0f, false, true, 0.5f},
        {"table exp by w", FOG_EXP, FOG_NONE, 0.0f, 1.0f, 0.25f, false, true, std::exp(-0.5f)},
    };
    for (const FogCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
        device_->SetRenderState(RS_CULLMODE, CULL_NONE);
        device_->SetRenderState(RS_LIGHTING, 0);
        device_->SetRenderState(RS_FOGENABLE, 1);
        device_->SetRenderState(RS_FOGCOLOR, 0xFF000000u);
        device_->SetRenderState(RS_FOGTABLEMODE, c.table);
        device_->SetRenderState(RS_FOGVERTEXMODE, c.vertex);
        device_->SetRenderState(RS_FOGSTART, FloatBits(c.start));
        device_->SetRenderState(RS_FOGEND, FloatBits(c.end));
        device_->SetRenderState(RS_FOGDENSITY, FloatBits(c.density));
        device_->SetRenderState(RS_RANGEFOGENABLE, c.range ? 1 : 0);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
        float z = 0.5f, extent = 1.0f;
        if (c.perspective) {
            const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0};
            device_->SetTransform(TS_PROJECTION, projection);
            z = extent = 2.0f;
        }
        if (c.lookDown) {
            const float flip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
            device_->SetTransform(TS_PROJECTION, flip);
            z = -0.5f;
        }
        DrawLitQuad(device_, z, 0xFFFFFFFFu, 0, extent);
        EXPECT_TRUE(RgbNear(pixel(4, 3), c.factor, c.factor, c.factor));
    }
}

// Pre-transformed vertices bring their own fog factor in the specular alpha; the fog colour
// fills the rest.
TEST_F(GlDeviceTest, PretransformedFogComesFromTheSpecularAlpha) {
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_FOGENABLE, 1);
    device_->SetRenderState(RS_FOGVERTEXMODE, FOG_LINEAR);
    device_->SetRenderState(RS_FOGCOLOR, 0xFF0000FFu);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    DrawScreenQuad(device_, 0.5f, 0xFFFF0000u, 0x40000000u);
    const float f = 64.0f / 255.0f;
    EXPECT_TRUE(RgbNear(pixel(3, 3), f, 0, 1.0f - f));
}

// Flat shading keeps each triangle's first colour, but the fog factor a vertex brings in its
// specular alpha is still interpolated: first vertex all fog, the others none.
TEST_F(GlDeviceTest, FlatShadingStillInterpolatesTheSpecularAlphaFog) {
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_SHADEMODE, SHADE_FLAT);
    device_->SetRenderState(RS_FOGENABLE, 1);
    device_->SetRenderState(RS_FOGVERTEXMODE, FOG_LINEAR);
    device_->SetRenderState(RS_FOGCOLOR, 0xFF0000FFu);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    const ScreenVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000u, 0x00000000u, 0, 0},
                                 {15.5f, -0.5f, 0.5f, 1, 0xFF00FF00u, 0xFF000000u, 0, 0},
                                 {-0.5f, 15.5f, 0.5f, 1, 0xFF00FF00u, 0xFF000000u, 0, 0}};
    device_->SetVertexShader(kScreenFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)), D3D_OK);
    // At (4, 4) the first vertex weighs 7/16: the fog factor is 9/16 of the red.
    const float f = 9.0f / 16.0f;
    EXPECT_TRUE(RgbNear(pixel(4, 4), f, 0, 1.0f - f));
}

// The device reports fog by w with table fog, so that the library hands it camera-space
// distances, and range fog.
TEST_F(GlDeviceTest, ReportsTheFogItDraws) {
    Caps caps{};
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    const uint32_t fog =
        PRASTERCAPS_FOGVERTEX | PRASTERCAPS_FOGTABLE | PRASTERCAPS_WFOG | PRASTERCAPS_FOGRANGE;
    EXPECT_EQ(caps.RasterCaps & fog, fog);
    EXPECT_EQ(caps.MaxActiveLights, 8u);
}

} // namespace
