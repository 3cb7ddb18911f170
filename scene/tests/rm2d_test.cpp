// Scene draw arrays, RMDA buffers and the 2-D primitives on the recording device: batch limits,
// mirrored frames, colour transforms, the "_ut_" area, lines and strips.
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/rm2d.h"
#include "scene/system/texture_pages.h"
#include "scene/tests/recording_scene.h"
#include "tools/lib/fsh_writer.h"

namespace {

using scene_test::rec::Op;

class Scene2D : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        ASSERT_TRUE(RM2D_init());
    }
    void TearDown() override {
        for (RM2DSpriteSheet* s : sheets_)
            RM2D_freeSpriteSheet(s);
        RM2D_release();
        SGSM_destroyAllDrawArrays();
        for (ShapeRecord* s : shapes_)
            SHAPE_free(s);
        for (ShapeRecord* s : chains_)
            std::free(s);
        SGSM_destroyTexturePool();
        RecordingScene::TearDown();
    }
    // A sheet over a 64 x 32 shape with the given regions.
    RM2DSpriteSheet* Sheet(const std::vector<Tools::FshRegion>& regions) {
        Tools::FshImage im;
        im.type = SHAPE_8888;
        im.width = 64;
        im.height = 32;
        im.pixels.assign(64 * 32 * 4, 0xFF);
        im.regions = regions;
        im.metalBin = 64;
        std::vector<uint8_t> chain;
        std::string error;
        EXPECT_TRUE(Tools::buildShapeChain(im, &chain, &error)) << error;
        auto* s = static_cast<ShapeRecord*>(std::malloc(chain.size()));
        std::memcpy(s, chain.data(), chain.size());
        chains_.push_back(s);
        sheets_.push_back(RM2D_createSpriteSheet("sheet", s));
        return sheets_.back();
    }
    static size_t Draws() { return Calls(Op::DrawPrimitiveUP).size() + Calls(Op::DrawPrimitive).size(); }
    static RM2DVertex V(float x, float y) { return RM2DVertex{x, y, 0xFFFFFFFFu, 0, 0}; }

    std::vector<ShapeRecord*> shapes_;
    std::vector<ShapeRecord*> chains_; // from malloc
    std::vector<RM2DSpriteSheet*> sheets_;
};

TEST_F(Scene2D, HundredAndOneTrianglesMakeTwoDraws) {
    for (int i = 0; i < 100; ++i)
        RM2D_addTriangle(V(0, 0), V(8, 0), V(0, 8));
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(RM2D_queuedTriangles(), 100);
    RM2D_addTriangle(V(0, 0), V(8, 0), V(0, 8));
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(RM2D_plainDrawArray()->array.VertexCount(), 300u);
    EXPECT_EQ(RM2D_queuedTriangles(), 1);
    RM2D_flush();
    EXPECT_EQ(Draws(), 2u);
    EXPECT_EQ(RM2D_plainDrawArray()->array.VertexCount(), 3u);
    RM2D_flush(); // nothing queued: no draw
    EXPECT_EQ(Draws(), 2u);
}

TEST_F(Scene2D, ColourTransforms) {
    struct Case {
        uint32_t multiply, add, in, out; // multiply 0: the top's multiply left as it starts
    } cases[] = {
        {0, 0, 0xFFFFFFFF, 0xFEFEFEFE},          // identity maps 255 to 254
        {0x80808080, 0, 0xFFFFFFFF, 0x7E7E7E7E}, // 255 x 128 / 256 = 127, then 255 x 127 / 256
        {0, 0x00000010, 0xFF0000FF, 0xFE0000FF}, // the add saturates at 255
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(RM2D_pushColour());
        if (c.multiply) RM2D_multiplyColour(c.multiply);
        RM2D_addColour(c.add);
        EXPECT_EQ(RM2D_transformColour(c.in), c.out) << std::hex << c.in;
        ASSERT_TRUE(RM2D_popColour());
    }
    EXPECT_FALSE(RM2D_popColour()); // the bottom entry stays
    for (int i = 1; i < kRM2DStackDepth; ++i)
        ASSERT_TRUE(RM2D_pushMatrix());
    EXPECT_FALSE(RM2D_pushMatrix());
}

TEST_F(Scene2D, MatrixMovesInLocalSpaceAndScalesTheResult) {
    RM2D_translate(10, 20);
    RM2D_rotate(0.25f); // a quarter turn: x goes to y
    RM2D_scale(2, 3);
    float x = 0, y = 0;
    RM2D_transformPoint(1, 0, &x, &y);
    EXPECT_NEAR(x, 20.0f, 1e-4f);
    EXPECT_NEAR(y, 63.0f, 1e-4f);
}

TEST_F(Scene2D, NegativeWidthMirrorsTheFrame) {
    RM2DSpriteSheet* sheet = Sheet({{{'b', 'a', 'l', 'l'}, 16, 8, 32, 8}});
    ASSERT_EQ(sheet->frameCount, 1);
    RM2DFrame* f = RM2D_findFrame(sheet, SGSM_fourCC("ball"));
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->uLeft, 16.5f / 64);
    EXPECT_FLOAT_EQ(f->du, 0.5f);
    RM2D_drawFrame(f, 100, 10, -32, 8, 0xFFFFFFFF);
    ASSERT_EQ(RM2D_queuedTriangles(), 2);
    EXPECT_EQ(RM2D_currentDrawArray(), RM2D_texturedDrawArray());
    const float* xy = RM2D_coordinates();
    const float* uv = RM2D_texCoords();
    // Top-left, top-right: x - 33 .. x - 1 (plus the half-pixel offset), u running backwards.
    EXPECT_FLOAT_EQ(xy[0], 67.5f);
    EXPECT_FLOAT_EQ(xy[4], 99.5f);
    EXPECT_FLOAT_EQ(uv[0], f->uLeft + f->du - 1.0f / 64);
    EXPECT_FLOAT_EQ(uv[4], f->uLeft - 1.0f / 64);
    EXPECT_EQ(static_cast<SGSMTexturedDrawArray*>(RM2D_texturedDrawArray())->shape, sheet->shape);
}

TEST_F(Scene2D, PlainShapesGoThroughTheWhiteAreaOrEndTheSheet) {
    RM2DSpriteSheet* withWhite =
        Sheet({{{'i', 'c', 'o', 'n'}, 0, 0, 8, 8}, {{'_', 'u', 't', '_'}, 32, 16, 4, 4}});
    RM2D_drawFrameNatural(RM2D_getFrame(withWhite, 0), 0, 0, 0xFFFFFFFF);
    RM2D_drawRect(0, 0, 5, 5, 0xFF00FF00);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(RM2D_queuedTriangles(), 4);
    const RM2DFrame* white = withWhite->untextured;
    ASSERT_NE(white, nullptr);
    EXPECT_FLOAT_EQ(RM2D_texCoords()[4 * 6], white->uLeft + white->du / 2);

    RM2DSpriteSheet* plain = Sheet({{{'i', 'c', 'o', 'n'}, 0, 0, 8, 8}});
    EXPECT_EQ(plain->untextured, nullptr);
    RM2D_drawFrameNatural(RM2D_getFrame(plain, 0), 0, 0, 0xFFFFFFFF); // sheet switch: flush
    EXPECT_EQ(Draws(), 1u);
    RM2D_drawRect(0, 0, 5, 5, 0xFF00FF00); // no white area: flush, plain batch
    EXPECT_EQ(Draws(), 2u);
    EXPECT_EQ(RM2D_currentDrawArray(), RM2D_plainDrawArray());

    // A table whose count is not three per region gives one frame over the whole shape.
    RM2DSpriteSheet* whole = Sheet({});
    EXPECT_EQ(whole->frameCount, 1);
    EXPECT_EQ(whole->frames[0].width, 64);
    EXPECT_FLOAT_EQ(whole->frames[0].du, 1.0f);
    EXPECT_EQ(RM2D_findFrameIndex(whole, SGSM_fourCC("none")), -1);
}

// The renderer's one textured array switches between sheets: a sheet drawn again after another
// finds its texture made, where dropping the array's last reference made and uploaded it anew
// at each switch (every frame for a score panel drawn between texts).
TEST_F(Scene2D, SheetsDrawnInTurnMakeTheirTexturesOnce) {
    RM2DSpriteSheet* a = Sheet({{{'i', 'c', 'o', 'n'}, 0, 0, 8, 8}});
    RM2DSpriteSheet* b = Sheet({{{'b', 'a', 'c', 'k'}, 0, 0, 16, 16}});
    const size_t before = Calls(Op::CreateTexture).size();
    for (int turn = 0; turn < 4; ++turn) {
        RM2D_drawFrameNatural(RM2D_getFrame(a, 0), 0, 0, 0xFFFFFFFF);
        RM2D_drawFrameNatural(RM2D_getFrame(b, 0), 0, 0, 0xFFFFFFFF);
    }
    RM2D_flush();
    EXPECT_EQ(Draws(), 8u);
    EXPECT_EQ(Calls(Op::CreateTexture).size() - before, 2u);
    // A sheet freed lets its texture go with it; drawn again after a new sheet takes its place,
    // the other sheet still shows its own.
    RM2D_freeSpriteSheet(a);
    sheets_.erase(sheets_.begin());
    RM2DSpriteSheet* c = Sheet({{{'n', 'e', 'x', 't'}, 0, 0, 8, 8}});
    RM2D_drawFrameNatural(RM2D_getFrame(c, 0), 0, 0, 0xFFFFFFFF);
    RM2D_drawFrameNatural(RM2D_getFrame(b, 0), 0, 0, 0xFFFFFFFF);
    RM2D_flush();
    EXPECT_EQ(Calls(Op::CreateTexture).size() - before, 3u);
}

TEST_F(Scene2D, LinesAndStrips) {
    RM2D_drawLine(5, 5, 5, 5, 4, 0xFFFFFFFF);
    EXPECT_EQ(RM2D_queuedTriangles(), 0);
    RM2D_drawLine2(0, 0, 10, 0, 4, 0xFF000001, 0xFF000002);
    ASSERT_EQ(RM2D_queuedTriangles(), 2);
    const float* xy = RM2D_coordinates();
    // P0 = start - n with n = (0, 2): (0, -2), then P1 = (10, -2), P2 = (0, 2).
    EXPECT_FLOAT_EQ(xy[1], -1.5f);
    EXPECT_FLOAT_EQ(xy[4], 10.5f);
    EXPECT_FLOAT_EQ(xy[9], 2.5f);
    EXPECT_EQ(RM2D_colours()[1], RM2D_transformColour(0xFF000002));
    RM2D_flush();

    RM2DSpriteSheet* sheet = Sheet({});
    const float strip[5][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 2, 1, 1}};
    RM2D_drawStrip(&strip[0][0], 5, RM2D_getFrame(sheet, 0), 0xFFFFFFFF);
    EXPECT_EQ(RM2D_queuedTriangles(), 3);
    // Triangle 2 is vertices 2, 3, 4.
    EXPECT_FLOAT_EQ(RM2D_coordinates()[4 * 6 + 1], 1.5f);
    EXPECT_FLOAT_EQ(RM2D_coordinates()[4 * 8], 2.5f);
}

// ---- Draw arrays and RMDA buffers -------------------------------------------------------------

TEST_F(Scene2D, DrawArrayPrimitiveTypesBlendModesAndAddressing) {
    float xyzw[64] = {}, uv[64] = {};
    uint32_t colours[16] = {};
    SGSMDrawArray* da = SGSM_createGouraudDrawArray(xyzw, colours);
    ASSERT_NE(da, nullptr);
    SGRDA_setPrimType(da, 1);
    EXPECT_TRUE(SGRDA_draw(da, 5));
    EXPECT_EQ(da->array.VertexCount(), 10u);
    SGRDA_setPrimType(da, 3); // unsupported: nothing changes
    EXPECT_EQ(da->state.primitiveType, 2u);
    SGRDA_setPrimType(da, 4); // the library's type 255 is refused by the array, kept by the state
    EXPECT_EQ(da->state.primitiveType, 255u);
    EXPECT_EQ(da->array.PrimType(), 2u);
    SGRDA_setBlendMode(da, 1);
    SGRDA_setBlendMode(da, 2);
    EXPECT_EQ(da->state.alphaBlendMode, 2u);
    SGRDA_lock(da);
    EXPECT_FALSE(SGRDA_draw(da, 1));
    SGRDA_unlock(da);

    struct Case {
        int w, h;
        uint32_t mode;
    } cases[] = {{256, 128, 1}, {100, 64, 3}};
    for (const Case& c : cases) {
        ShapeRecord* s = SHAPE_create(c.w, c.h, 32, 0, 0, 0, 0, 64);
        shapes_.push_back(s);
        SGSMDrawArray* t = SGSM_createShapeDrawArray(s, uv, xyzw, colours);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(static_cast<SGSMTexturedDrawArray*>(t)->texture->clampMode, c.mode) << c.w;
        EXPECT_EQ(t->state.textureEnable, 1u);
    }
}

TEST_F(Scene2D, RmdaBuffersRebuildWithoutGrowingTheRegistryAndZeroMissingRegions) {
    ASSERT_TRUE(SGSM_createTexturePoolOfSize(1 << 16));
    Tools::FshImage im;
    im.name = "shdw";
    im.type = SHAPE_8888;
    im.width = 32;
    im.height = 16;
    im.pixels.assign(32 * 16 * 4, 0x80);
    im.text = "TXLY,shdw,1,0,0,0,1,0";
    im.regions = {{{'r', 'o', 'u', 'n'}, 8, 4, 9, 5}};
    im.metalBin = 64;
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(Tools::buildFsh({im}, &file, &error)) << error;
    const TexturePageFile f{file.data(), file.size()};
    TexturePage* page = SGSM_getGroupPage(SGSM_createTexturePages("sh", 0, 1, &f), 0);
    ASSERT_NE(page, nullptr);

    const int before = SGSM_drawArrayCount();
    const uint32_t names[2] = {SGSM_fourCC("roun"), SGSM_fourCC("gone")};
    RMDABuffer buffer;
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        ASSERT_TRUE(RMDA_create(&buffer, page, 10, 2, names));
        EXPECT_EQ(SGSM_drawArrayCount(), before + 1);
        if (rebuild < 2) RMDA_destroy(&buffer);
    }
    EXPECT_EQ(buffer.regions[0].width, 9);
    EXPECT_FLOAT_EQ(buffer.regions[0].u, 8.0f / 32);
    EXPECT_FLOAT_EQ(buffer.regions[0].dv, 4.0f / 16);
    EXPECT_EQ(buffer.regions[1].width, 0);
    EXPECT_EQ(buffer.regions[1].u, 0.0f);

    RMDA_begin(&buffer);
    RMDA_end(&buffer); // nothing queued: unlocked, not drawn
    EXPECT_EQ(Draws(), 0u);
    EXPECT_TRUE(SGRDA_draw(buffer.drawArray, 1));
    RMDA_begin(&buffer);
    buffer.queued = 2;
    RMDA_end(&buffer);
    EXPECT_EQ(buffer.drawArray->array.VertexCount(), 6u);
    RMDA_destroy(&buffer);
    EXPECT_EQ(SGSM_drawArrayCount(), before);
}

} // namespace
