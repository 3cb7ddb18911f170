// The immediate 2-D batch on the recording device: the shape-texture cache and its 51st shape,
// the render state mappings, textured and untextured draws, RMDRAWONFIELD's batching and the
// screen rectangles.
#include "gfx/device/geo_prim_state.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/screen_rect.h"
#include "scene/tests/recording_scene.h"

namespace {

using namespace port::gpu;
using scene_test::rec::Op;

// Drives the immediate batch, the field quads and the screen rectangles against a device that
// records its calls, then checks those calls as text along with the vertex bytes of the last draw.
// Draws read as DrawPrimitiveUP(primitive type, primitive count, bytes per vertex), so one string
// shows both how much was batched and whether texture coordinates were included. State set through
// the SGSM calls carries from one call to the next, which is why several tests set a known value
// before the one they check. The fixture owns the shapes the tests draw with.
class ImmediateBatch : public scene_test::RecordingScene {
  protected:
    // The cached textures were made from these shapes, so the cache is released before the shapes
    // are freed. The base fixture is torn down last.
    void TearDown() override {
        SGSM_releaseShapeTextureCache();
        for (ShapeRecord* s : shapes_)
            SHAPE_free(s);
        RecordingScene::TearDown();
    }
    // The shape stays in shapes_ and is freed in TearDown, so a test must not free it itself.
    ShapeRecord* Shape() {
        ShapeRecord* s = SHAPE_create(4, 4, 32, 0, 0, 0, 0, 64);
        SHAPE_setType(s, SHAPE_8888);
        shapes_.push_back(s);
        return s;
    }
    std::vector<ShapeRecord*> shapes_;
};

TEST_F(ImmediateBatch, FiftyFirstShapeReplacesTheOldestAndTakesSlotZero) {
    std::vector<ShapeRecord*> shapes;
    std::vector<QVGL::TAR*> made;
    for (int i = 0; i < kShapeTextureCacheSize; ++i) {
        shapes.push_back(Shape());
        SGSM_setTexture(shapes.back());
        made.push_back(SGSM_getCurrentTexture());
        ASSERT_NE(made.back(), nullptr);
        EXPECT_EQ(SGSM_shapeTextureCacheSlot(i), made.back());
    }
    // Counted with the cache full. The extra shape makes one texture and pushes one out, so the
    // count must come back to the same number.
    const int liveBefore = scene_test::rec::LiveTextures();
    ShapeRecord* extra = Shape();
    SGSM_setTexture(extra);
    EXPECT_EQ(SGSM_shapeTextureCacheCount(), kShapeTextureCacheSize);
    EXPECT_EQ(SGSM_shapeTextureCacheSlot(0), SGSM_getCurrentTexture());
    // The 50th made was released; its device texture went with it.
    EXPECT_EQ(scene_test::rec::LiveTextures(), liveBefore);
    // The entries move up by one: made[0] is now in slot 1 and made[48] in slot 49. made[49],
    // which was in the last slot, has dropped out.
    for (int i = 0; i < kShapeTextureCacheSize - 1; ++i)
        EXPECT_EQ(SGSM_shapeTextureCacheSlot(i + 1), made[size_t(i)]) << i;
    // The other 49 are still found without making anything.
    for (int i = 0; i < kShapeTextureCacheSize - 1; ++i) {
        SGSM_setTexture(shapes[size_t(i)]);
        EXPECT_EQ(SGSM_getCurrentTexture(), made[size_t(i)]);
    }
    EXPECT_EQ(scene_test::rec::LiveTextures(), liveBefore);
    SGSM_releaseShapeTextureCache();
    EXPECT_EQ(SGSM_shapeTextureCacheCount(), 0);
    // Releasing the cache also clears the current texture, which would otherwise point at a
    // released one.
    EXPECT_EQ(SGSM_getCurrentTexture(), nullptr);
}

TEST_F(ImmediateBatch, AlphaFunctionAndBlendModeMappings) {
    // The position in this table is the mode number passed to SGSM_setAlphaFunc.
    const uint32_t functions[] = {CMP_NEVER, CMP_ALWAYS,       CMP_LESS,    CMP_LESSEQUAL,
                                  CMP_EQUAL, CMP_GREATEREQUAL, CMP_GREATER, CMP_NOTEQUAL};
    for (int mode = 0; mode < 8; ++mode) {
        SGSM_setAlphaFunc(mode);
        EXPECT_EQ(SGSM_getBatchState().alphaTestMethod, functions[mode]) << mode;
    }
    for (int mode : {8, -1, 1000}) {
        // Mode 1 sets CMP_ALWAYS first, so the CMP_NEVER checked below must come from the
        // out-of-range mode and not from the round before.
        SGSM_setAlphaFunc(1);
        SGSM_setAlphaFunc(mode);
        EXPECT_EQ(SGSM_getBatchState().alphaTestMethod, uint32_t(CMP_NEVER)) << mode;
    }
    struct Blend {
        int mode;
        uint32_t preset;
    } blends[] = {{0, 1}, {1, 2}, {3, 0}, {2, 0}, {7, 0}, {0, 1}, {2, 1}};
    // The order of the rows matters, since mode 2 keeps the preset already in force: it gives 0
    // after mode 3 has set 0, and 1 after mode 0 has set 1.
    for (const Blend& b : blends) {
        SGSM_setBlendMode(b.mode);
        EXPECT_EQ(SGSM_getBatchState().alphaBlendMode, b.preset) << b.mode;
    }
    // With the depth test off, the comparison becomes one that passes whatever the depth.
    SGSM_setDepthTest(0);
    EXPECT_EQ(SGSM_getBatchState().depthTestMethod, uint32_t(CMP_ALWAYS));
    SGSM_setDepthTest(1);
    EXPECT_EQ(SGSM_getBatchState().depthTestMethod, uint32_t(CMP_LESSEQUAL));
}

TEST_F(ImmediateBatch, TexturedAndUntexturedDrawsUseTheirOwnBatch) {
    ShapeRecord* shape = Shape();
    SGSM_setTextureAddress(1);
    SGSM_setTextureFilter(0);
    SGSM_setTexture(shape);
    // Mode 2 draws a triangle list, so three vertices make the one primitive of type 4 expected
    // below.
    SGSM_begin(2);
    for (int i = 0; i < 3; ++i)
        SGSM_vertexXYZW(float(i), 0.0f, 0.0f, 1.0f);
    SGSM_end();
    EXPECT_EQ(SGSM_getCurrentTexture()->addressU, uint32_t(TADDRESS_WRAP));
    EXPECT_EQ(SGSM_getCurrentTexture()->filter, uint32_t(TEXF_POINT));
    // A null shape turns texturing off, so the same three vertices now go out in the smaller
    // format.
    SGSM_setTexture(nullptr);
    SGSM_begin(2);
    for (int i = 0; i < 3; ++i)
        SGSM_vertexXYZW(float(i), 0.0f, 0.0f, 1.0f);
    SGSM_end();
    // Texture coordinates make the textured vertex 24 bytes; the plain one is 16.
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP),
              (std::vector<std::string>{"DrawPrimitiveUP(4,1,24)", "DrawPrimitiveUP(4,1,16)"}));
    // Texturing on with no screen grab to bind draws untextured.
    SGSM_setTextureToScreenGrab();
    SGSM_begin(0);
    SGSM_vertexXYZW(1.0f, 1.0f, 0.0f, 1.0f);
    SGSM_end();
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP).back(), "DrawPrimitiveUP(1,1,16)");
    // Vertices outside begin and end are not drawn.
    SGSM_vertexXYZW(1.0f, 1.0f, 0.0f, 1.0f);
    // This end has no begin before it, so the count of draws stays at three.
    SGSM_end();
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP).size(), 3u);
}

TEST_F(ImmediateBatch, DrawOnFieldBatchesQuadsOfOneShape) {
    ShapeRecord* a = Shape();
    ShapeRecord* b = Shape();
    RMDRAWONFIELD_begin();
    RMDRAWONFIELD_drawQuad(a, 0.0f, 0.0f, 2.0f, 1.0f, 0xFF00FF00u);
    // Same shape as the quad before, so nothing is drawn yet. The change to shape b sends both
    // quads in one call: two quads of two triangles, hence the 4 primitives.
    RMDRAWONFIELD_drawQuad(a, 5.0f, 5.0f, 2.0f, 1.0f, 0xFF00FF00u);
    EXPECT_TRUE(Calls(Op::DrawPrimitiveUP).empty());
    RMDRAWONFIELD_drawQuad(b, 1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP), std::vector<std::string>{"DrawPrimitiveUP(4,4,24)"});
    // The quad lies on the pitch (y = 0): A B C and B C D.
    struct TexVertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // Has to be read before RMDRAWONFIELD_end, which draws the quad of b and replaces the recorded
    // vertices. Only the first quad is copied, 6 of the 12 vertices, and TexVertex must match the
    // 24 bytes per vertex of the draw.
    std::vector<TexVertex> v(6);
    ASSERT_GE(scene_test::rec::LastUpVertices().size(), sizeof(TexVertex) * 6);
    std::memcpy(v.data(), scene_test::rec::LastUpVertices().data(), sizeof(TexVertex) * 6);
    // The columns are x, z, u and v: the quad's width of 2 runs along x and its height of 1 along
    // z.
    const float expected[6][4] = {{0, 0, 0, 0}, {2, 0, 1, 0}, {0, 1, 0, 1},
                                  {2, 0, 1, 0}, {0, 1, 0, 1}, {2, 1, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, expected[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].y, 0.0f);
        EXPECT_EQ(v[size_t(i)].z, expected[i][1]) << i;
        EXPECT_EQ(v[size_t(i)].u, expected[i][2]) << i;
        EXPECT_EQ(v[size_t(i)].v, expected[i][3]) << i;
        EXPECT_EQ(v[size_t(i)].colour, 0xFF00FF00u);
    }
    RMDRAWONFIELD_end();
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP).back(), "DrawPrimitiveUP(4,2,24)");
    // Depth writes went off for the quads and came back on.
    EXPECT_EQ(Calls(Op::SetRenderState).front(), "SetRenderState(14,0)");
    EXPECT_EQ(SGR_getDisplay()->GetDepthWriteEnable(), 1);
}

TEST_F(ImmediateBatch, ScreenRectangleFillsTheScreenInScreenSpace) {
    SGR_beginFrame(1);
    SCREENRECT_begin();
    EXPECT_EQ(SGR_settings().projectionMode, 1);
    SCREENRECT_fill(0, 0, 640, 480, 0xFF000000u, nullptr, nullptr);
    ASSERT_EQ(Calls(Op::DrawPrimitiveUP), std::vector<std::string>{"DrawPrimitiveUP(4,2,16)"});
    const auto v = LastPlainVertices();
    ASSERT_EQ(v.size(), 6u);
    const float corners[6][2] = {{0, 0}, {640, 0}, {0, 480}, {640, 0}, {0, 480}, {640, 480}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, corners[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].y, corners[i][1]) << i;
        EXPECT_EQ(v[size_t(i)].colour, 0xFF000000u);
    }
    // The projection in force maps pixels to the whole screen: (0, 0) top left.
    const Matrix44& p = SGR_getViewport(0)->GetProjectionMatrix();
    // Pixel x 640 must land on 1, the right edge in clip space, and pixel y 0 on 1, the top edge.
    EXPECT_NEAR(p.m[0][0] * 640.0f + p.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(p.m[3][1], 1.0f, 1e-5f);
    SCREENRECT_end();
    EXPECT_EQ(SGR_settings().projectionMode, 2);
    EXPECT_EQ(SGSM_getBatchState().depthTestMethod, uint32_t(CMP_LESSEQUAL));
    SGR_endFrame();
}

TEST_F(ImmediateBatch, ScreenRectangleCornerColoursAndEmptyRectangles) {
    const uint32_t colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    SCREENRECT_draw(10, 20, 0, 5, colours, nullptr, nullptr);
    const auto v = LastPlainVertices();
    ASSERT_EQ(v.size(), 6u);
    // Four corner colours feed six vertices; corners 1 and 2 are shared by the two triangles.
    const int order[6] = {0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[size_t(i)].colour, colours[order[i]]) << i;
    // Width 0: both triangles are degenerate.
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_EQ(v[3].x, v[5].x);
    // Without colours nothing is drawn, so the count stays at the one draw of the zero-width
    // rectangle, which does reach the device.
    SCREENRECT_draw(0, 0, 4, 4, nullptr, nullptr, nullptr);
    EXPECT_EQ(Calls(Op::DrawPrimitiveUP).size(), 1u);
}

TEST(ColourQuad, SwitchAndColourAsGiven) {
    EXPECT_EQ(RMSCREENFX_isColourQuadEnabled(), 0);
    // The pointer is to the live colour, not a copy: the checks below see the new values through
    // it without asking again.
    const uint8_t* c = RMSCREENFX_getColourQuadColour();
    EXPECT_EQ(c[0], 50);
    RMSCREENFX_setColourQuadColour(128, 0, 0, 0);
    RMSCREENFX_setColourQuadEnabled(0x101); // the low byte counts
    EXPECT_EQ(RMSCREENFX_isColourQuadEnabled(), 1);
    EXPECT_EQ(c[0], 128);
    EXPECT_EQ(c[1], 0);
    // The switch and colour outlive this test, so they are put back to what its first checks
    // expect, 0 and 50, or a second run in the same process would fail.
    RMSCREENFX_setColourQuadEnabled(0);
    RMSCREENFX_setColourQuadColour(50, 255, 255, 255);
}

} // namespace
