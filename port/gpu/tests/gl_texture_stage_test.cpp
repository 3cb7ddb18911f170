// Texture stages of the OpenGL back end against the stage operations' definitions, read back
// as pixels: diffuse D, texture T and texture factor F through one or two stages.
#include "port/gpu/tests/gl_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace gl_test;

// A colour with channels as fractions of 1. Alpha comes last here, while the packed constants
// carry it in the top byte, so the braces in Unpack reorder it.
struct Rgba {
    float r, g, b, a;
};
// The texel, diffuse colour and factor the cases draw with.
constexpr uint32_t kTexel = 0x8040C080u, kDiffuse = 0xCC996633u, kFactor = 0x40336699u;
// Splits a packed ARGB value by bit offset: red at 16, green at 8, blue at 0, alpha at 24.
// kDiffuse gives r 0.6, g 0.4, b 0.2, a 0.8; kTexel gives about 0.251, 0.753, 0.502 and 0.502;
// kFactor gives 0.2, 0.4, 0.6 and 0.251.
Rgba Unpack(uint32_t argb) {
    return {Channel(argb, 16), Channel(argb, 8), Channel(argb, 0), Channel(argb, 24)};
}

// One row of the colour operation table: how stage 0 is set up and what it should yield. The
// expectation is a plain function pointer, so the lambdas cannot capture and take their inputs as
// parameters. It sees one channel at a time, which is why the dot product is tested outside the
// table.
struct StageCase {
    const char* name;
    // Four integers of the same type in a row: a swapped pair still compiles. arg0 stands last, in
    // the order drawStage takes them; it matters to the three-argument operations, MULTIPLYADD and
    // LERP, and the other rows fill it with TA_CURRENT.
    uint32_t op, arg1, arg2, arg0;
    // The expected colour of one channel from the texture, diffuse and factor channels and the
    // alphas of the three.
    float (*expect)(float t, float d, float f, float ta, float da, float fa);
};

// Expected dot product. Inputs in 0..1 stand for signed values in -1..1, and (2a - 1)(2b - 1) is
// 4(a - 0.5)(b - 0.5), hence the factor 4. Alpha takes no part. The result is not clamped: kTexel
// with kDiffuse gives about -0.2.
float Dot3(const Rgba& a, const Rgba& b) {
    return 4.0f * ((a.r - 0.5f) * (b.r - 0.5f) + (a.g - 0.5f) * (b.g - 0.5f) +
                   (a.b - 0.5f) * (b.b - 0.5f));
}

// Adds a one-stage draw to the device fixture. The cases share one device, so they call fresh()
// between them to drop the states the case before has set; states a case needs must therefore be
// set after that call.
class TextureStages : public GlDeviceTest {
  protected:
    // Draws the whole target through stage 0 (texture kTexel) and returns the pixel.
    uint32_t drawStage(uint32_t op, uint32_t arg1, uint32_t arg2, uint32_t arg0) {
        // Has to come before the state calls below, which it would otherwise undo.
        fresh();
        Texture* t = MakeTexture(device_, 1, 1, {kTexel});
        device_->SetTexture(0, t);
        // Set whatever the operation, since a case may read the factor as an argument or, like
        // BLENDFACTORALPHA, take just its alpha.
        device_->SetRenderState(RS_TEXTUREFACTOR, kFactor);
        device_->SetTextureStageState(0, TSS_COLOROP, op);
        device_->SetTextureStageState(0, TSS_COLORARG1, arg1);
        device_->SetTextureStageState(0, TSS_COLORARG2, arg2);
        device_->SetTextureStageState(0, TSS_COLORARG0, arg0);
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // The diffuse colour comes from the vertices. At stage 0 the current colour is this same
        // diffuse colour, so TA_CURRENT and BLENDCURRENTALPHA see kDiffuse.
        DrawScreenQuad(device_, 0.5f, kDiffuse);
        // Unbound before the release, so that the stage does not go on naming a texture the test
        // has given up.
        device_->SetTexture(0, nullptr);
        t->Release();
        // One pixel is enough: a 1x1 texture and a single vertex colour make the whole quad
        // uniform.
        return pixel(3, 4);
    }
};

TEST_F(TextureStages, ColourOperationsFollowTheirDefinitions) {
    // Expectations are left unclamped: ADD in green is 0.753 + 0.4 = 1.153, which the target can
    // hold only as 1. The alpha blends take their weight from the source in their name, not from
    // an argument: BLENDTEXTUREALPHA has the factor and the diffuse as arguments, yet weighs them
    // by the texel's alpha. LERP weighs by arg0, so red is 0.2 * 0.251 + 0.8 * 0.6 = 0.53.
    const std::vector<StageCase> cases = {
        {"ADD", TOP_ADD, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float) { return t + d; }},
        {"ADDSIGNED", TOP_ADDSIGNED, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float) { return t + d - 0.5f; }},
        {"ADDSIGNED2X", TOP_ADDSIGNED2X, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float) { return 2.0f * (t + d - 0.5f); }},
        {"SUBTRACT", TOP_SUBTRACT, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float) { return t - d; }},
        {"ADDSMOOTH", TOP_ADDSMOOTH, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float) { return t + d - t * d; }},
        {"MODULATE2X", TOP_MODULATE2X, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float) { return 2.0f * t * d; }},
        {"MODULATE4X", TOP_MODULATE4X, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float) { return 4.0f * t * d; }},
        {"BLENDDIFFUSEALPHA", TOP_BLENDDIFFUSEALPHA, TA_TEXTURE, TA_TFACTOR, TA_CURRENT,
         [](float t, float, float f, float, float da, float) { return t * da + f * (1 - da); }},
        {"BLENDTEXTUREALPHA", TOP_BLENDTEXTUREALPHA, TA_TFACTOR, TA_DIFFUSE, TA_CURRENT,
         [](float, float d, float f, float ta, float, float) { return f * ta + d * (1 - ta); }},
        {"BLENDFACTORALPHA", TOP_BLENDFACTORALPHA, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float, float, float fa) { return t * fa + d * (1 - fa); }},
        {"BLENDTEXTUREALPHAPM", TOP_BLENDTEXTUREALPHAPM, TA_TFACTOR, TA_DIFFUSE, TA_CURRENT,
         [](float, float d, float f, float ta, float, float) { return f + d * (1 - ta); }},
        {"BLENDCURRENTALPHA", TOP_BLENDCURRENTALPHA, TA_TEXTURE, TA_TFACTOR, TA_CURRENT,
         [](float t, float, float f, float, float da, float) { return t * da + f * (1 - da); }},
        {"MODULATEALPHA_ADDCOLOR", TOP_MODULATEALPHA_ADDCOLOR, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float ta, float, float) { return t + ta * d; }},
        {"MODULATECOLOR_ADDALPHA", TOP_MODULATECOLOR_ADDALPHA, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT,
         [](float t, float d, float, float ta, float, float) { return t * d + ta; }},
        {"MODULATEINVALPHA_ADDCOLOR", TOP_MODULATEINVALPHA_ADDCOLOR, TA_TEXTURE, TA_DIFFUSE,
         TA_CURRENT,
         [](float t, float d, float, float ta, float, float) { return (1 - ta) * d + t; }},
        {"MODULATEINVCOLOR_ADDALPHA", TOP_MODULATEINVCOLOR_ADDALPHA, TA_TEXTURE, TA_DIFFUSE,
         TA_CURRENT,
         [](float t, float d, float, float ta, float, float) { return (1 - t) * d + ta; }},
        {"MULTIPLYADD", TOP_MULTIPLYADD, TA_TEXTURE, TA_DIFFUSE, TA_TFACTOR,
         [](float t, float d, float f, float, float, float) { return f + t * d; }},
        {"LERP", TOP_LERP, TA_TEXTURE, TA_DIFFUSE, TA_TFACTOR,
         [](float t, float d, float f, float, float, float) { return f * t + (1 - f) * d; }},
        {"complement", TOP_SELECTARG1, TA_TEXTURE | TA_COMPLEMENT, TA_DIFFUSE, TA_CURRENT,
         [](float t, float, float, float, float, float) { return 1 - t; }},
        {"alpha replicate", TOP_SELECTARG1, TA_TEXTURE | TA_ALPHAREPLICATE, TA_DIFFUSE, TA_CURRENT,
         [](float, float, float, float ta, float, float) { return ta; }},
        {"complement of the replicated alpha", TOP_SELECTARG2, TA_TEXTURE,
         TA_DIFFUSE | TA_ALPHAREPLICATE | TA_COMPLEMENT, TA_CURRENT,
         [](float, float, float, float, float da, float) { return 1 - da; }},
        {"texture factor", TOP_SELECTARG1, TA_TFACTOR, TA_DIFFUSE, TA_CURRENT,
         [](float, float, float f, float, float, float) { return f; }},
    };
    const Rgba t = Unpack(kTexel), d = Unpack(kDiffuse), f = Unpack(kFactor);
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t p = drawStage(c.op, c.arg1, c.arg2, c.arg0);
        // The same function runs for red, green and blue with that channel's inputs, while the
        // three alphas stay the same.
        EXPECT_TRUE(RgbNear(p, c.expect(t.r, d.r, f.r, t.a, d.a, f.a),
                            c.expect(t.g, d.g, f.g, t.a, d.a, f.a),
                            c.expect(t.b, d.b, f.b, t.a, d.a, f.a)));
    }
    // The dot product goes to every channel: 4 ((t - 0.5) . (d - 0.5)).
    const float dot = Dot3(t, d);
    // For these constants the sum is about -0.2, which the colour buffer can hold only as 0, so
    // black is the expected pixel.
    EXPECT_TRUE(
        RgbNear(drawStage(TOP_DOTPRODUCT3, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT), dot, dot, dot));
}

// Alpha operations, made visible by a second stage that spreads the alpha over the colour.
TEST_F(TextureStages, AlphaOperationsAndDotProductAlpha) {
    const Rgba t = Unpack(kTexel), d = Unpack(kDiffuse);
    // colourOp matters here because a dot product in the colour operation also writes alpha,
    // whatever alphaOp says.
    struct AlphaCase {
        uint32_t colourOp, alphaOp;
        float expect;
    };
    // With alphas of 0.502 and 0.8, MODULATE2X gives 2 * 0.502 * 0.8 = 0.80, ADDSIGNED gives 0.502
    // + 0.8 - 0.5 = 0.80, and SUBTRACT would be -0.30, so its row states the clamped 0.
    const AlphaCase cases[] = {
        {TOP_SELECTARG1, TOP_MODULATE2X, 2.0f * t.a * d.a},
        {TOP_SELECTARG1, TOP_SUBTRACT, 0.0f}, // t.a - d.a is below 0
        {TOP_SELECTARG1, TOP_ADDSIGNED, t.a + d.a - 0.5f},
        {TOP_DOTPRODUCT3, TOP_SELECTARG1, Dot3(t, d)}, // the dot product overrides the alpha
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.alphaOp);
        fresh();
        Texture* tex = MakeTexture(device_, 1, 1, {kTexel});
        device_->SetTexture(0, tex);
        // The first arguments of colour and alpha are not set here: the expected values rely on
        // fresh() leaving both at the texture.
        device_->SetTextureStageState(0, TSS_COLOROP, c.colourOp);
        device_->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        device_->SetTextureStageState(0, TSS_ALPHAOP, c.alphaOp);
        device_->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        device_->SetTextureStageState(1, TSS_COLOROP, TOP_SELECTARG1);
        // The alpha of stage 0 arrives as the current alpha; replicating it writes it to red,
        // green and blue, where a pixel test can see it.
        device_->SetTextureStageState(1, TSS_COLORARG1, TA_CURRENT | TA_ALPHAREPLICATE);
        // Stage 1 hands the alpha through unchanged, so its own alpha operation cannot alter what
        // is measured.
        device_->SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG1);
        device_->SetTextureStageState(1, TSS_ALPHAARG1, TA_CURRENT);
        DrawScreenQuad(device_, 0.5f, kDiffuse);
        EXPECT_TRUE(RgbNear(pixel(2, 2), c.expect, c.expect, c.expect));
        device_->SetTexture(0, nullptr);
        tex->Release();
    }
}

// Two stages: the temporary register as a result, and a pre-modulated stage, whose result
// (its first argument) multiplies the next stage's texture.
TEST_F(TextureStages, TemporaryRegisterAndPremodulation) {
    // The texture is made before fresh() is called and drawn with after the second call, so the
    // test relies on fresh() keeping the device and its textures.
    const Rgba t = Unpack(kTexel), d = Unpack(kDiffuse), f = Unpack(kFactor);
    Texture* tex = MakeTexture(device_, 1, 1, {kTexel});
    fresh();
    device_->SetRenderState(RS_TEXTUREFACTOR, kFactor);
    // Stage 0 puts the factor in the temporary register and leaves current (the diffuse)
    // alone; stage 1 multiplies the two.
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    // Sends the result to the temporary register instead of current. Were current overwritten too,
    // stage 1 would multiply the factor by itself: red would be 0.2 * 0.2 = 0.04 rather than 0.2 *
    // 0.6 = 0.12.
    device_->SetTextureStageState(0, TSS_RESULTARG, TA_TEMP);
    device_->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
    device_->SetTextureStageState(1, TSS_COLORARG1, TA_TEMP);
    device_->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    EXPECT_TRUE(RgbNear(pixel(1, 1), f.r * d.r, f.g * d.g, f.b * d.b));
    // What it draws it reports, so that effects choose the techniques that use it.
    Caps caps{};
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_NE(caps.PrimitiveMiscCaps & PMISCCAPS_TSSARGTEMP, 0u);

    fresh();
    // Only stage 1 has a texture in this half; stage 0 supplies the diffuse colour it is
    // multiplied by.
    device_->SetTexture(1, tex);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_PREMODULATE);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    // Stage 1 merely selects its texture, so the multiplication can come from nowhere but the
    // PREMODULATE before it. Without it red would be 0.251, with it 0.251 * 0.6 = 0.15.
    device_->SetTextureStageState(1, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    // A stage's coordinate index defaults to its own number, so stage 1 has to be pointed at set
    // 0, the one the quad's coordinates are in.
    device_->SetTextureStageState(1, TSS_TEXCOORDINDEX, 0);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    EXPECT_TRUE(RgbNear(pixel(1, 1), t.r * d.r, t.g * d.g, t.b * d.b));
    device_->SetTexture(1, nullptr);
    tex->Release();
}

// A palettised texture takes each entry's alpha, and the device says so.
TEST_F(TextureStages, PaletteEntriesCarryTheirAlpha) {
    Caps caps{};
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_NE(caps.TextureCaps & TEXTURECAPS_ALPHAPALETTE, 0u);
    fresh();
    Texture* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, FMT_P8, POOL_MANAGED, &t), D3D_OK);
    LockedRect locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The texture's single P8 texel holds a palette index, not a colour: it names entry 3.
    static_cast<uint8_t*>(locked.pBits)[0] = 3;
    t->UnlockRect(0);
    // SetPaletteEntries is given no count and reads 256 entries, so the vector must have that
    // many. The others are opaque black, which makes a lookup of the wrong entry show as black.
    std::vector<PaletteEntry> entries(256, PaletteEntry{0, 0, 0, 255});
    // The fourth member, the flags in a Windows palette entry, is used as alpha: 64 of 255, about
    // 0.25.
    entries[3] = {255, 0, 0, 64};
    ASSERT_EQ(device_->SetPaletteEntries(5, entries.data()), D3D_OK);
    // The palette is chosen on the device, not on the texture, so entries loaded under number 5
    // take effect once that number is current.
    ASSERT_EQ(device_->SetCurrentTexturePalette(5), D3D_OK);
    device_->SetTexture(0, t);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    // Blending over blue turns the alpha into a colour: red 0.251 and blue 0.749. If the entry's
    // alpha were dropped and read as opaque, the pixel would be pure red.
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device_->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    DrawScreenQuad(device_, 0.5f, 0xFFFFFFFFu);
    const float a = 64.0f / 255.0f;
    EXPECT_TRUE(RgbNear(pixel(2, 2), a, 0, 1.0f - a));
    device_->SetTexture(0, nullptr);
    t->Release();
}

// An operation that reads the texture of a stage with none passes the current colour on:
// the diffuse colour at stage 0, not white.
TEST_F(TextureStages, AStageWithoutATexturePassesTheCurrentColourOn) {
    const Rgba d = Unpack(kDiffuse), f = Unpack(kFactor);
    // Both operations read the texture through the first argument, which fresh() leaves at
    // TA_TEXTURE. Taking a missing texture as white would make SELECTARG1 white and ADD saturate
    // to white; the expected pixel is 0.6, 0.4, 0.2.
    for (const uint32_t op : {uint32_t(TOP_SELECTARG1), uint32_t(TOP_ADD)}) {
        fresh();
        device_->SetTextureStageState(0, TSS_COLOROP, op);
        device_->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        DrawScreenQuad(device_, 0.5f, kDiffuse);
        EXPECT_TRUE(RgbNear(pixel(3, 3), d.r, d.g, d.b)) << op;
    }
    // ADD once more, with the second argument left as fresh() gives it instead of set to the
    // diffuse.
    fresh();
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_ADD);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    EXPECT_TRUE(RgbNear(pixel(3, 3), d.r, d.g, d.b));
    // A stage without a texture that does not read one still works.
    fresh();
    device_->SetRenderState(RS_TEXTUREFACTOR, kFactor);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    // Neither argument names the texture, so the operation is carried out as usual: red is 0.2 *
    // 0.6 = 0.12.
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    device_->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    EXPECT_TRUE(RgbNear(pixel(3, 3), f.r * d.r, f.g * d.g, f.b * d.b));
}

// Texture coordinates: the set a stage reads, and the texture matrix with 2 components (moved
// by its third row) and projected (divided by the third component).
TEST_F(TextureStages, CoordinateIndicesAndTextureMatrices) {
    // The member order has to match the vertex format below: position, diffuse, then the two
    // coordinate sets.
    struct TwoSetVertex {
        float x, y, z;
        uint32_t diffuse;
        float u0, v0, u1, v1;
    };
    const uint32_t fvf = FVF_XYZ | FVF_DIFFUSE | (2u << FVF_TEXCOUNT_SHIFT);
    // Draws the whole target with the same coordinates at the four corners, so that one point of
    // the texture fills it. The positions are untransformed, since pre-transformed vertices skip
    // the step that yields a camera-space position; corners at -1 and 1 cover the target as long
    // as fresh() leaves the transforms at identity.
    const auto draw = [&](float u0, float u1) {
        TwoSetVertex q[4] = {{-1, 1, 0.5f, 0xFFFFFFFFu, u0, 0.5f, u1, 0.5f},
                             {1, 1, 0.5f, 0xFFFFFFFFu, u0, 0.5f, u1, 0.5f},
                             {-1, -1, 0.5f, 0xFFFFFFFFu, u0, 0.5f, u1, 0.5f},
                             {1, -1, 0.5f, 0xFFFFFFFFu, u0, 0.5f, u1, 0.5f}};
        device_->SetVertexShader(fvf);
        EXPECT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(TwoSetVertex)), D3D_OK);
        return pixel(4, 4);
    };
    // One way of forming coordinates. Sampling the red and blue texture, blue tells that the final
    // u fell in the right half, above 0.5, and red that it fell in the left.
    struct CoordCase {
        const char* name;
        uint32_t index, flags;
        float matrix[16];
        float u0, u1;
        bool blue;
    };
    // Matrices are written row by row. Two-component coordinates enter as (u, v, 1), so 0.5 at the
    // start of the third row moves u from 0.25 to 0.75, red to blue. With 0.5 on the third
    // diagonal the third component becomes 0.5, and projecting gives 0.375 / 0.5 = 0.75, blue;
    // unprojected, u stays 0.375, red.
    const CoordCase cases[] = {
        {"set 0",
         0,
         TTFF_DISABLE,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         0.25f,
         0.75f,
         false},
        {"set 1",
         1,
         TTFF_DISABLE,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         0.25f,
         0.75f,
         true},
        {"matrix, third row moves",
         0,
         TTFF_COUNT2,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1},
         0.25f,
         0.25f,
         true},
        {"matrix, disabled",
         0,
         TTFF_DISABLE,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1},
         0.25f,
         0.25f,
         false},
        {"projected by the third component",
         0,
         TTFF_COUNT3 | TTFF_PROJECTED,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1},
         0.375f,
         0.375f,
         true},
        {"not projected",
         0,
         TTFF_COUNT3,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1},
         0.375f,
         0.375f,
         false},
        // Coordinates from the camera-space position: u = 1.5 z = 0.75.
        {"camera-space position",
         TSS_TCI_CAMERASPACEPOSITION,
         TTFF_COUNT2,
         {0, 0, 0, 0, 0, 1, 0, 0, 1.5f, 0, 1, 0, 0, 0, 0, 1},
         0.25f,
         0.25f,
         true},
    };
    for (const CoordCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Two texels with centres at u = 0.25 and 0.75, so coordinates at those points give pure
        // red or pure blue even under linear filtering.
        Texture* tex = MakeTexture(device_, 2, 1, {0xFFFF0000u, 0xFF0000FFu});
        device_->SetTexture(0, tex);
        // These vertices go through the transform path, where lighting would replace their white
        // diffuse; they have no normals to light with.
        device_->SetRenderState(RS_LIGHTING, 0);
        device_->SetRenderState(RS_CULLMODE, CULL_NONE);
        device_->SetTextureStageState(0, TSS_TEXCOORDINDEX, c.index);
        device_->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, c.flags);
        // Set for the disabled cases too: "matrix, disabled" shows that a matrix which would move
        // u to 0.75 is ignored unless the flags turn it on.
        device_->SetTransform(TS_TEXTURE0, c.matrix);
        const uint32_t p = draw(c.u0, c.u1);
        EXPECT_TRUE(c.blue ? RgbNear(p, 0, 0, 1) : RgbNear(p, 1, 0, 0));
        device_->SetTexture(0, nullptr);
        tex->Release();
    }
}

// What the device reports it does, it validates and draws; what it does not, it refuses,
// drawing nothing.
TEST_F(TextureStages, ReportedOperationsValidateAndOthersFail) {
    Caps caps{};
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    // Starts past TOP_DISABLE and goes one beyond TOP_LERP, the last operation, so that a value
    // which is no operation is tried as well.
    for (uint32_t op = TOP_SELECTARG1; op <= TOP_LERP + 1; ++op) {
        SCOPED_TRACE(op);
        fresh();
        device_->SetTextureStageState(0, TSS_COLOROP, op);
        uint32_t passes = 0;
        const bool reported = (caps.TextureOpCaps & TextureOpCap(op)) != 0;
        // Compared as equality, so the test fails both when a reported operation is refused and
        // when an unreported one validates.
        EXPECT_EQ(device_->ValidateDevice(&passes) == D3D_OK, reported);
        // A colour that white vertices and no texture would hardly produce, so an untouched target
        // can be recognised below.
        device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF123456u, 1.0f, 0);
        // Issued directly because the draw's own result is under test and may rightly be a
        // failure. Corners at -0.5 and 7.5 cover the 8x8 target exactly, as Direct3D 8 puts pixel
        // centres at whole numbers.
        const ScreenVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                   {7.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                   {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                   {7.5f, 7.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
        device_->SetVertexShader(kScreenFvf);
        EXPECT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)) == D3D_OK,
                  reported);
        if (!reported) {
            EXPECT_EQ(pixel(3, 3), 0xFF123456u);
        }
    }
    // Colour-only operations are no alpha operations; arguments past the temporary register
    // are none.
    fresh();
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATEALPHA_ADDCOLOR);
    uint32_t passes = 0;
    EXPECT_EQ(device_->ValidateDevice(&passes), D3DERR_UNSUPPORTEDALPHAOPERATION);
    fresh();
    device_->SetTextureStageState(0, TSS_COLORARG1, 6);
    EXPECT_EQ(device_->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLORARG);
    fresh();
    // The bad argument is gone after fresh(), so the default states validate, and in a single
    // pass.
    EXPECT_EQ(device_->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
}

// A program is built once for each combination of states and bound only when the combination
// changes; a draw with unchanged states sends neither program nor matrices again.
TEST_F(TextureStages, ProgramsAreCachedAndUnchangedDrawsSendNothing) {
    DrawCounters before{}, after{};
    // This combination is drawn once before the first snapshot, so building and binding its
    // program is not counted in the differences below.
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    ASSERT_TRUE(GetDrawCounters(device_, &before));
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    device_->SetRenderState(RS_TEXTUREFACTOR, kFactor); // a uniform, not a program change
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    ASSERT_TRUE(GetDrawCounters(device_, &after));
    EXPECT_EQ(after.programBinds, before.programBinds);
    EXPECT_EQ(after.transformUploads, before.transformUploads);
    EXPECT_EQ(after.programs, before.programs);

    // ADD is a new combination: one program built and one bind. Going back to MODULATE restores
    // the combination drawn first: a second bind but no second build.
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_ADD);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    ASSERT_TRUE(GetDrawCounters(device_, &after));
    // The counters run on, so these differences are still taken from the first snapshot and cover
    // both draws since.
    EXPECT_EQ(after.programBinds, before.programBinds + 2);
    EXPECT_EQ(after.programs, before.programs + 1); // the first program came from the cache
    // A shift by 0.5 in x, held in the fourth row. It has to differ from the matrix already set,
    // or there would be nothing new to send.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    device_->SetTransform(TS_WORLD, world);
    DrawScreenQuad(device_, 0.5f, kDiffuse);
    ASSERT_TRUE(GetDrawCounters(device_, &after));
    // Once for the program built on the way, once for the new world matrix.
    EXPECT_EQ(after.transformUploads, before.transformUploads + 2);
}

// Addressing outside 0..1: u = 1.25 wraps to red, mirrors and clamps to blue, and meets the
// border colour; mirroring once is not reported and fails validation.
TEST_F(TextureStages, AddressingModes) {
    // The expected colour tells which texel, or the border, the coordinate resolved to.
    struct AddressCase {
        uint32_t mode;
        float r, g, b;
    };
    // Wrapping keeps the fraction, 0.25, in the red texel; mirroring folds 1.25 back to 0.75, in
    // the blue one; clamping stops at the right edge, also blue. Green can come only from the
    // border colour.
    const AddressCase cases[] = {{TADDRESS_WRAP, 1, 0, 0},
                                 {TADDRESS_MIRROR, 0, 0, 1},
                                 {TADDRESS_CLAMP, 0, 0, 1},
                                 {TADDRESS_BORDER, 0, 1, 0}};
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.mode);
        fresh();
        Texture* tex = MakeTexture(device_, 2, 1, {0xFFFF0000u, 0xFF0000FFu});
        device_->SetTexture(0, tex);
        // Only u is addressed this way; v stays at 0.5, inside the texture, so its mode has no
        // effect.
        device_->SetTextureStageState(0, TSS_ADDRESSU, c.mode);
        device_->SetTextureStageState(0, TSS_BORDERCOLOR, 0xFF00FF00u);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        DrawScreenQuad(device_, 0.5f, 0xFFFFFFFFu, 0, 1.25f, 0.5f);
        EXPECT_TRUE(RgbNear(pixel(4, 4), c.r, c.g, c.b));
        device_->SetTexture(0, nullptr);
        tex->Release();
    }
    fresh();
    Texture* tex = MakeTexture(device_, 2, 1, {0xFFFF0000u, 0xFF0000FFu});
    device_->SetTexture(0, tex);
    // The mode is checked through validation alone, with the texture bound and nothing drawn. The
    // test asks for a failure without fixing which error code it is.
    device_->SetTextureStageState(0, TSS_ADDRESSU, TADDRESS_MIRRORONCE);
    uint32_t passes = 0;
    EXPECT_NE(device_->ValidateDevice(&passes), D3D_OK);
    device_->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace
