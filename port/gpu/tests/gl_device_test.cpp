// The OpenGL back end offscreen (EGL, no display): clears, pre-transformed and transformed
// triangles, index buffers and lights read back as pixels.
#include "port/gpu/tests/gl_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gl_test;

struct ColourVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

TEST_F(GlDeviceTest, ClearFillsTheViewportOnly) {
    ASSERT_EQ(device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0),
              D3D_OK);
    const Viewport inner{2, 1, 3, 2, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&inner), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> p = pixels();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(p[y * kSize + x], inside ? 0xFFFF0000u : 0xFF102030u) << x << "," << y;
        }
    // An array of no rectangles clears nothing; only no array at all means the viewport.
    const Rect rect{0, 0, kSize, kSize};
    ASSERT_EQ(device_->Clear(0, &rect, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pixels(), p);
}

// The "both" source factors set the destination factor as well: a quarter-alpha red over blue
// blends a quarter and three quarters, whatever the destination factor says.
TEST_F(GlDeviceTest, BothSourceAlphaFactorsOverrideTheDestinationFactor) {
    const float a = 64.0f / 255.0f;
    const struct {
        const char* name;
        uint32_t source;
        float red, blue;
    } cases[] = {
        {"BOTHSRCALPHA", BLEND_BOTHSRCALPHA, a, 1.0f - a},
        {"BOTHINVSRCALPHA", BLEND_BOTHINVSRCALPHA, 1.0f - a, a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(RS_SRCBLEND, c.source);
        device_->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
        device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
        DrawScreenQuad(device_, 0.5f, 0x40FF0000u);
        EXPECT_TRUE(RgbNear(pixel(3, 3), c.red, 0, c.blue));
    }
}

// Pixel centres of screen-space vertices lie on whole coordinates: the triangle (0,0) (4,0)
// (0,4) covers the pixels with x + y < 4 (its long edge is a right edge and is left out).
TEST_F(GlDeviceTest, PretransformedTriangleCoversWholePixelCentres) {
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_LIGHTING, 0);
    device_->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
    const ColourVertex tri[3] = {
        {0, 0, 0.5f, 1, 0xFF00FF00u}, {4, 0, 0.5f, 1, 0xFF00FF00u}, {0, 4, 0.5f, 1, 0xFF00FF00u}};
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<uint32_t> p = pixels();
    static const char* const kGolden[kSize] = {"####....", "###.....", "##......", "#.......",
                                               "........", "........", "........", "........"};
    std::string got, want;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // Tolerance: a pixel counts as drawn when its green is above half.
            got += ((p[y * kSize + x] >> 8) & 0xFF) > 0x80 ? '#' : '.';
            want += kGolden[y][x];
        }
        got += '\n';
        want += '\n';
    }
    EXPECT_EQ(got, want);
}

// Also when the first quad was handed to the driver (Flush) before the second was drawn: the
// renderer does that between its passes, and the depth and colour the first left must hold.
TEST_F(GlDeviceTest, DepthTestKeepsTheNearerTriangle) {
    const auto quad = [&](float z, uint32_t colour) {
        const ColourVertex v[4] = {{-0.5f, -0.5f, z, 1, colour},
                                   {8.5f, -0.5f, z, 1, colour},
                                   {-0.5f, 8.5f, z, 1, colour},
                                   {8.5f, 8.5f, z, 1, colour}};
        device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
    };
    constexpr uint32_t kNear = 0xFFFF0000u, kFar = 0xFF0000FFu;
    for (const bool nearFirst : {true, false})
        for (const bool handedOn : {false, true}) {
            SCOPED_TRACE(testing::Message() << "near first " << nearFirst << ", flushed between "
                                            << handedOn);
            device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            device_->SetRenderState(RS_CULLMODE, CULL_NONE);
            device_->SetRenderState(RS_ZENABLE, 1);
            device_->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
            device_->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
            quad(nearFirst ? 0.25f : 0.75f, nearFirst ? kNear : kFar);
            if (handedOn) {
                EXPECT_TRUE(Flush(device_));
            }
            quad(nearFirst ? 0.75f : 0.25f, nearFirst ? kFar : kNear);
            EXPECT_EQ(pixels()[3 * kSize + 3], kNear);
        }
}

// Alpha test runs in the generated fragment shader: fragments whose alpha fails the reference
// leave the target untouched.
TEST_F(GlDeviceTest, AlphaTestDiscardsFragmentsBelowTheReference) {
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_ALPHATESTENABLE, 1);
    device_->SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    device_->SetRenderState(RS_ALPHAREF, 0x80);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2); // diffuse alpha
    device_->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
    const auto quad = [&](float x0, float x1, uint32_t colour) {
        const ColourVertex v[4] = {{x0 - 0.5f, -0.5f, 0.5f, 1, colour},
                                   {x1 - 0.5f, -0.5f, 0.5f, 1, colour},
                                   {x0 - 0.5f, 8.5f, 0.5f, 1, colour},
                                   {x1 - 0.5f, 8.5f, 0.5f, 1, colour}};
        device_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
    };
    quad(0, 4, 0x40FFFFFFu); // alpha 0x40: discarded
    quad(4, 8, 0xC0FFFFFFu); // alpha 0xC0: drawn
    const std::vector<uint32_t> p = pixels();
    EXPECT_EQ(p[2 * kSize + 1] & 0xFFFFFFu, 0u);
    EXPECT_EQ(p[2 * kSize + 6] & 0xFFFFFFu, 0xFFFFFFu);
}

// Untransformed vertices are multiplied as row vectors by world x view x projection; clip-space
// depth runs from 0 to w and y up.
TEST_F(GlDeviceTest, TransformedVerticesUseRowVectorsAndDepthFromZeroToOne) {
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_LIGHTING, 0);
    device_->SetVertexShader(FVF_XYZ | FVF_DIFFUSE);
    // Projection moves x by +0.5 through its last row (a row-vector translation).
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    device_->SetTransform(3, projection);
    // A triangle over the top-left quarter of clip space before the shift, at depth 0.99.
    const Vertex tri[3] = {{-1.0f, 1.0f, 0.99f, 0xFF0000FFu},
                           {0.0f, 1.0f, 0.99f, 0xFF0000FFu},
                           {-1.0f, 0.0f, 0.99f, 0xFF0000FFu}};
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(Vertex)), D3D_OK);
    // In front of the near plane (depth below 0): clipped away.
    const Vertex nearer[3] = {{-1.0f, 0.0f, -0.1f, 0xFF0000FFu},
                              {0.0f, 0.0f, -0.1f, 0xFF0000FFu},
                              {-1.0f, -1.0f, -0.1f, 0xFF0000FFu}};
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, nearer, sizeof(Vertex)), D3D_OK);
    const std::vector<uint32_t> p = pixels();
    EXPECT_EQ(p[0 * kSize + 2] & 0xFFu, 0xFFu); // top row, shifted right by two pixels
    EXPECT_EQ(p[0 * kSize + 0] & 0xFFu, 0u);    // left of the shifted triangle
    EXPECT_EQ(p[5 * kSize + 2] & 0xFFu, 0u);    // the clipped triangle drew nothing
}

// Transformed vertices follow the same pixel-centre rule: a quad from screen x 1.5 to 5.5
// covers the pixels whose whole coordinates lie inside, 2 to 5.
TEST_F(GlDeviceTest, TransformedPixelCentresLieOnWholeCoordinates) {
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_LIGHTING, 0);
    device_->SetVertexShader(FVF_XYZ | FVF_DIFFUSE);
    const float toClip = 2.0f / float(kSize);
    const float left = 1.5f * toClip - 1, right = 5.5f * toClip - 1;
    const float top = 1 - 1.5f * toClip, bottom = 1 - 5.5f * toClip;
    const Vertex quad[6] = {{left, top, 0.5f, 0xFF00FF00u},     {right, top, 0.5f, 0xFF00FF00u},
                            {left, bottom, 0.5f, 0xFF00FF00u},  {right, top, 0.5f, 0xFF00FF00u},
                            {right, bottom, 0.5f, 0xFF00FF00u}, {left, bottom, 0.5f, 0xFF00FF00u}};
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
    const std::vector<uint32_t> p = pixels();
    std::string got;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x)
            got += ((p[y * kSize + x] >> 8) & 0xFF) > 0x80 ? '#' : '.';
        got += '\n';
    }
    EXPECT_EQ(got,
              "........\n........\n..####..\n..####..\n..####..\n..####..\n........\n........\n");
}

// An index buffer of 32-bit indices is read as such: the second triangle of the buffer,
// reached through the start index, is drawn and the first is not.
TEST_F(GlDeviceTest, ThirtyTwoBitIndicesAreReadAsThirtyTwoBits) {
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
    const ColourVertex v[6] = {
        {-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000u}, {3.5f, -0.5f, 0.5f, 1, 0xFFFF0000u},
        {-0.5f, 7.5f, 0.5f, 1, 0xFFFF0000u},  {3.5f, -0.5f, 0.5f, 1, 0xFF00FF00u},
        {7.5f, -0.5f, 0.5f, 1, 0xFF00FF00u},  {7.5f, 7.5f, 0.5f, 1, 0xFF00FF00u}};
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof v, 0, FVF_XYZRHW | FVF_DIFFUSE, POOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(6 * 4, 0, FMT_INDEX32, POOL_MANAGED, &ib), D3D_OK);
    uint8_t* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, v, sizeof v);
    vb->Unlock();
    const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    device_->SetStreamSource(0, vb, sizeof(ColourVertex));
    device_->SetIndices(ib, 0);
    ASSERT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 6, 3, 1), D3D_OK);
    EXPECT_TRUE(RgbNear(pixel(6, 1), 0, 1, 0));
    EXPECT_TRUE(RgbNear(pixel(0, 1), 0, 0, 0));
    device_->SetStreamSource(0, nullptr, 0);
    device_->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

// A buffer keeps no copy of its own beside the driver's once unlocked; locked again, it holds
// the bytes written before (a lock may change only part of it), and the change is drawn.
TEST_F(GlDeviceTest, ABufferLockedAgainHoldsItsBytesAndDrawsTheChange) {
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
    const ColourVertex v[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000u},
                               {7.5f, -0.5f, 0.5f, 1, 0xFFFF0000u},
                               {-0.5f, 7.5f, 0.5f, 1, 0xFFFF0000u}};
    const uint16_t indices[3] = {0, 1, 2};
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof v, 0, FVF_XYZRHW | FVF_DIFFUSE, POOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, 0, FMT_INDEX16, POOL_MANAGED, &ib),
              D3D_OK);
    uint8_t* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v, sizeof v);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    EXPECT_FALSE(BufferKeepsBytes(vb));
    EXPECT_FALSE(BufferKeepsBytes(ib));
    device_->SetStreamSource(0, vb, sizeof(ColourVertex));
    device_->SetIndices(ib, 0);
    ASSERT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK);
    EXPECT_TRUE(RgbNear(pixel(1, 1), 1, 0, 0));
    // The second vertex's colour only: the rest of the buffer must still be what was written.
    ASSERT_EQ(vb->Lock(sizeof(ColourVertex), sizeof(ColourVertex), &data, 0), D3D_OK);
    ColourVertex second{};
    std::memcpy(&second, data, sizeof second);
    EXPECT_EQ(second.colour, 0xFFFF0000u);
    EXPECT_EQ(second.x, 7.5f);
    second.colour = 0xFF00FF00u;
    std::memcpy(data, &second, sizeof second);
    vb->Unlock();
    EXPECT_FALSE(BufferKeepsBytes(vb));
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(data, indices, sizeof indices), 0);
    ib->Unlock();
    device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK);
    // Green towards the second vertex, red still towards the third (a vertex lost to the
    // lock would leave the triangle degenerate and the target black).
    const uint32_t towardsSecond = pixel(6, 0), towardsThird = pixel(0, 6);
    EXPECT_GT((towardsSecond >> 8) & 0xFF, (towardsSecond >> 16) & 0xFF);
    EXPECT_GT((towardsThird >> 16) & 0xFF, 0x80u);
    EXPECT_LT((towardsThird >> 8) & 0xFF, (towardsThird >> 16) & 0xFF);
    device_->SetStreamSource(0, nullptr, 0);
    device_->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

// Lights: a bad type or a negative range is refused, and no more lights are enabled at once
// than the device reports.
TEST_F(GlDeviceTest, LightsOutsideWhatIsReportedAreRefused) {
    Light l{};
    l.Type = 7;
    EXPECT_EQ(device_->SetLight(0, &l), D3DERR_INVALIDCALL);
    l.Type = LIGHT_POINT;
    l.Range = -1.0f;
    EXPECT_EQ(device_->SetLight(0, &l), D3DERR_INVALIDCALL);
    Caps caps{};
    device_->GetDeviceCaps(&caps);
    for (uint32_t i = 0; i < caps.MaxActiveLights; ++i)
        EXPECT_EQ(device_->LightEnable(100 + i, 1), D3D_OK);
    EXPECT_EQ(device_->LightEnable(99, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->LightEnable(100, 0), D3D_OK);
    EXPECT_EQ(device_->LightEnable(99, 1), D3D_OK);
}

// Indexed vertex blending: one buffer of two triangles at the same place, each vertex naming
// the world matrix that moves it; each triangle lands where its own matrix puts it, and the
// world matrix (index 0) still serves a vertex that names it.
TEST_F(GlDeviceTest, EachBlendedVertexFollowsTheWorldMatrixItNames) {
    struct Vertex {
        float x, y, z;
        uint8_t index[4];
        uint32_t colour;
    };
    constexpr uint32_t kFvf = FVF_XYZB1 | FVF_LASTBETA_UBYTE4 | FVF_DIFFUSE;
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_LIGHTING, 0);
    device_->SetRenderState(RS_INDEXEDVERTEXBLENDENABLE, 1);
    device_->SetRenderState(RS_VERTEXBLEND, VBF_0WEIGHTS);
    device_->SetVertexShader(kFvf);
    // A small triangle about the centre of clip space, three times: red by matrix 1, green by
    // matrix 2, blue by the world matrix.
    const auto triangle = [](uint8_t index, uint32_t colour, Vertex* out) {
        const float corners[3][2] = {{-0.35f, 0.35f}, {0.35f, 0.35f}, {0.0f, -0.35f}};
        for (int k = 0; k < 3; ++k)
            out[k] = {corners[k][0], corners[k][1], 0.5f, {index, 0, 0, 0}, colour};
    };
    Vertex v[9];
    triangle(1, 0xFFFF0000u, v);
    triangle(2, 0xFF00FF00u, v + 3);
    triangle(0, 0xFF0000FFu, v + 6);
    // Row vectors: the translation is the last row. Matrix 1 to the upper left, matrix 2 to the
    // lower right, the world matrix to the lower left.
    const auto moveTo = [](float x, float y, float* m) {
        const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
        std::memcpy(m, t, sizeof t);
    };
    float m[3][16];
    moveTo(-0.6f, 0.6f, m[1]);
    moveTo(0.6f, -0.6f, m[2]);
    moveTo(-0.6f, -0.6f, m[0]);
    ASSERT_EQ(device_->SetTransform(TS_WORLDMATRIX(1), m[1]), D3D_OK);
    ASSERT_EQ(device_->SetTransform(TS_WORLDMATRIX(2), m[2]), D3D_OK);
    ASSERT_EQ(device_->SetTransform(TS_WORLD, m[0]), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 3, v, sizeof(Vertex)), D3D_OK);
    EXPECT_TRUE(RgbNear(pixel(1, 1), 1, 0, 0));
    EXPECT_TRUE(RgbNear(pixel(6, 6), 0, 1, 0));
    EXPECT_TRUE(RgbNear(pixel(1, 6), 0, 0, 1));
    EXPECT_TRUE(RgbNear(pixel(4, 4), 0, 0, 0)); // nothing is left at the centre
    EXPECT_TRUE(RgbNear(pixel(6, 1), 0, 0, 0));
    // With blending off the same buffer draws every triangle with the world matrix.
    device_->SetRenderState(RS_INDEXEDVERTEXBLENDENABLE, 0);
    device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 3, v, sizeof(Vertex)), D3D_OK);
    EXPECT_FALSE(RgbNear(pixel(1, 6), 0, 0, 0));
    EXPECT_TRUE(RgbNear(pixel(1, 1), 0, 0, 0));
    EXPECT_TRUE(RgbNear(pixel(6, 6), 0, 0, 0));
}

// What the device does not emulate is refused, not drawn wrongly: blending with weights,
// indices the vertices do not carry, and world matrices past the palette.
TEST_F(GlDeviceTest, IndexedBlendingItCannotDrawIsRefused) {
    struct Case {
        uint32_t blend, fvf;
    };
    const Case cases[] = {
        {1, FVF_XYZB1 | FVF_LASTBETA_UBYTE4 | FVF_DIFFUSE}, // one weight
        {VBF_0WEIGHTS, FVF_XYZB1 | FVF_DIFFUSE},            // no indices
        {VBF_0WEIGHTS, FVF_XYZ | FVF_DIFFUSE},              // no betas at all
    };
    const float vertices[3][5] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        SCOPED_TRACE(c.fvf);
        fresh();
        device_->SetRenderState(RS_INDEXEDVERTEXBLENDENABLE, 1);
        device_->SetRenderState(RS_VERTEXBLEND, c.blend);
        device_->SetVertexShader(c.fvf);
        const uint32_t stride = (c.fvf & FVF_POSITION_MASK) == FVF_XYZ ? 16 : 20;
        EXPECT_EQ(device_->DrawPrimitiveUP(PT_TRIANGLELIST, 1, vertices, stride),
                  D3DERR_INVALIDCALL);
    }
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(device_->SetTransform(TS_WORLDMATRIX(kPaletteMatrices - 1), m), D3D_OK);
    EXPECT_EQ(device_->SetTransform(TS_WORLDMATRIX(kPaletteMatrices), m), D3DERR_INVALIDCALL);
}

} // namespace
