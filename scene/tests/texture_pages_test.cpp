// Texture pages on the recording device: atlases shared between groups, pool compaction when a
// page is released, pages used in place, mip filters, region look-ups and font pages.
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/texture_pages.h"
#include "scene/tests/recording_scene.h"
#include "tools/lib/fsh_writer.h"

#include <list>

namespace {

class TexturePages : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        ASSERT_TRUE(SGSM_createTexturePoolOfSize(1 << 20));
    }
    // Draw arrays go first because their textures point at shapes inside the pool; the pool
    // follows, and the base fixture goes last, the reverse of SetUp.
    void TearDown() override {
        SGSM_destroyAllDrawArrays();
        SGSM_destroyTexturePool();
        RecordingScene::TearDown();
    }

    // A 565 image whose pixels are all value, with a layout text.
    static Tools::FshImage Image(const char* name, const std::string& layout, int w, int h,
                                 uint16_t value, int px = 0, int py = 0) {
        Tools::FshImage im;
        im.name = name;
        im.type = SHAPE_565;
        im.width = w;
        im.height = h;
        im.positionX = px;
        im.positionY = py;
        // The layout text decides what becomes of the image. "TXLY,logo,0,1,16,16,0x11,0" means
        // page "logo", mode 0, a page of 16 by 16 and content id 0x11. Mode 0 builds an atlas, 1
        // copies the image into the pool and 2 uses it where it lies in the file.
        im.text = layout;
        im.pixels.resize(size_t(w * h * 2));
        // Pixels are stored low byte first: 0x1234 becomes 0x34, 0x12.
        for (size_t i = 0; i < im.pixels.size(); i += 2) {
            im.pixels[i] = uint8_t(value);
            im.pixels[i + 1] = uint8_t(value >> 8);
        }
        im.metalBin = 64;
        return im;
    }
    // The returned structure holds just a pointer and a size; the bytes themselves belong to
    // files_ and live as long as the fixture.
    TexturePageFile File(const std::vector<Tools::FshImage>& images) {
        files_.emplace_back();
        std::string error;
        EXPECT_TRUE(Tools::buildFsh(images, &files_.back(), &error)) << error;
        return TexturePageFile{files_.back().data(), files_.back().size()};
    }
    // Two atlas members on page "logo" and one copied page "smal".
    std::vector<Tools::FshImage> Atlas() {
        // The two 8x8 members fill the top left and bottom right quarters of the 16x16 page, so
        // the other two quarters stay empty. Their content ids are 0x11, which is 17, and octal
        // 012, which is 10.
        return {Image("aaaa", "TXLY,logo,0,1,16,16,0x11,0", 8, 8, 0x1111, 0, 0),
                Image("bbbb", "TXLY,logo,0,1,16,16,012,0", 8, 8, 0x2222, 8, 8)};
    }
    // A list does not move its elements when it grows, so files handed out earlier stay valid.
    // That matters most for pages used in place, whose shape is inside these bytes.
    std::list<std::vector<uint8_t>> files_;
};

TEST_F(TexturePages, OneAtlasInTwoGroupsIsOnePageWithTwoReferences) {
    // The files are two buffers with equal contents, so the sharing cannot come from the address
    // of the file.
    const TexturePageFile f1 = File(Atlas()), f2 = File(Atlas());
    TextureGroup* g1 = SGSM_createTexturePages("one", 0, 1, &f1);
    TextureGroup* g2 = SGSM_createTexturePages("two", 7, 1, &f2);
    TexturePage* page = SGSM_findPageById(g1, SGSM_fourCC("logo"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SGSM_findPageById(g2, SGSM_fourCC("logo")), page);
    EXPECT_EQ(page->referenceCount, 2u);
    EXPECT_EQ(SGSM_pagesInUse(), 1);
    EXPECT_TRUE(page->poolOwned);
    // Members sorted highest name first, each with its own content id (hex and octal).
    ASSERT_EQ(page->memberCount, 2u);
    EXPECT_EQ(page->members[0].name, SGSM_fourCC("bbbb"));
    EXPECT_EQ(page->members[0].contentId, 012u);
    EXPECT_EQ(page->members[1].contentId, 0x11u);
    // Each member blitted at its position; the mip chain averages them.
    ShapeRecord* s = UTIL_getFirstField(page);
    EXPECT_EQ(SHAPE_width(s), 16);
    // The count leaves out the full-size level: below 16 come 8, 4, 2 and 1.
    EXPECT_EQ(SHAPE_mipCount(s), 4);
    EXPECT_EQ(SHAPE_getPixel(s, 1, 1, 0), 0x1111u);
    EXPECT_EQ(SHAPE_getPixel(s, 12, 12, 0), 0x2222u);
    // This point lies in the top right quarter, which neither member covers.
    EXPECT_EQ(SHAPE_getPixel(s, 12, 1, 0), 0u);
    EXPECT_EQ(SHAPE_getPixel(s, 0, 0, 1), 0x1111u);
    // Pixels start on a 128-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(SHAPE_pixels(s)) % 128, 0u);

    // One of the two references goes, so the page stays in use and the first group still lists it.
    // That group has one page, and the indices 1 and -1 on either side give null.
    SGSM_releaseTexturePage(page);
    EXPECT_TRUE(page->inUse);
    EXPECT_EQ(page->referenceCount, 1u);
    EXPECT_EQ(SGSM_getGroupPage(g1, 0), page);
    EXPECT_EQ(SGSM_getGroupPage(g1, 1), nullptr);
    EXPECT_EQ(SGSM_getGroupPage(g1, -1), nullptr);
}

TEST_F(TexturePages, ReleasingAMiddlePageCompactsAndRebindsTheLastTruncates) {
    // The size fields may be 0 here because a copied page takes the size of its image. For an
    // atlas a width of 0 is refused.
    const TexturePageFile f = File({Image("aaaa", "TXLY,pgA_,1,0,0,0,1,0", 8, 8, 0xAAAA),
                                    Image("bbbb", "TXLY,pgB_,1,0,0,0,2,0", 8, 8, 0xBBBB),
                                    Image("cccc", "TXLY,pgC_,1,0,0,0,3,0", 8, 8, 0xCCCC)});
    TextureGroup* g = SGSM_createTexturePages("grp", 0, 1, &f);
    ASSERT_EQ(g->pageCount, 3u);
    TexturePage* a = SGSM_findPageById(g, SGSM_fourCC("pgA_"));
    TexturePage* b = SGSM_findPageById(g, SGSM_fourCC("pgB_"));
    TexturePage* c = SGSM_findPageById(g, SGSM_fourCC("pgC_"));
    ASSERT_TRUE(a && b && c);
    ShapeRecord* oldB = b->shape;
    ShapeRecord* oldC = c->shape;
    // This is the room page B takes in the pool, alignment included. C must move down by this
    // much, and the cursor and the used bytes must fall by it.
    const ptrdiff_t distance = oldC->header - oldB->header;
    TexturePool* pool = SGSM_getTexturePool();
    const uint8_t* cursor = pool->cursor;
    const uint32_t used = pool->usedBytes;
    // A draw array over page C must follow its shape down.
    float xyzw[12] = {}, uv[12] = {};
    uint32_t colours[3] = {};
    SGSMDrawArray* da = SGSM_createPageDrawArray(c, uv, xyzw, colours);
    ASSERT_NE(da, nullptr);
    // The texture is made before the release, so finding it null afterwards means it was dropped
    // and not that it never existed.
    QVGL::TAR* pageTexture = SGSM_getPageTexture(c);
    ASSERT_NE(pageTexture, nullptr);

    SGSM_releaseTexturePage(b);
    EXPECT_FALSE(b->inUse);
    EXPECT_EQ(SGSM_pagesInUse(), 2);
    // C now has the shape address that B had, so any shape pointer kept across a release may refer
    // to another page's image. The pixel check shows that the contents moved as well.
    EXPECT_EQ(c->shape, oldB);
    EXPECT_EQ(SHAPE_getPixel(c->shape, 7, 7, 0), 0xCCCCu);
    EXPECT_EQ(pool->cursor, cursor - distance);
    EXPECT_EQ(pool->usedBytes, used - uint32_t(distance));
    EXPECT_EQ(c->texture, nullptr); // page textures are released and made again on use
    // The draw array is treated differently from the page: it keeps a texture, and that texture is
    // pointed at the moved shape.
    EXPECT_EQ(static_cast<SGSMTexturedDrawArray*>(da)->texture->GetShape(), c->shape);

    // C is now last: releasing it cuts the pool back to where its shape began.
    SGSM_releaseTexturePage(c);
    EXPECT_EQ(pool->cursor, oldB->header);
    // Page A lies below both released pages, so neither the move nor the cut may touch it.
    EXPECT_EQ(SHAPE_getPixel(a->shape, 0, 0, 0), 0xAAAAu);
}

// A shape file is checked before the pages follow its offsets: one cut short or damaged is left
// out with a message naming it, and the group's other files still make their pages.
TEST_F(TexturePages, ADamagedFileIsLeftOutAndNamed) {
    File({Image("good", "TXLY,good,1,0,0,0,1,0", 8, 8, 0x1111)});
    // A copy is needed because files_.back() changes with each file added below.
    const std::vector<uint8_t> whole = files_.back();
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)},
        {"zeroed", std::vector<uint8_t>(whole.size(), 0)},
        {"entry past the end",
         [&] {
             std::vector<uint8_t> b = whole;
             // The word at byte 20 becomes an offset 64 bytes past the end. The rest of the file
             // is intact, so the offset itself has to be checked.
             SHAPE_wr32(b.data() + 20, uint32_t(b.size() + 64));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files_.push_back(c.bytes);
        // Initialisers in braces are evaluated in order, so files_.back() still means the damaged
        // bytes here; the File call after it appends another file.
        const TexturePageFile files[2] = {
            {files_.back().data(), files_.back().size(), "data/bad.fsh"},
            File({Image("othr", "TXLY,othr,1,0,0,0,2,0", 8, 8, 0x2222)})};
        // Clearing the message keeps the text of an earlier case from satisfying the search below.
        SGSM_setLastPageMessageForTests("");
        TextureGroup* g = SGSM_createTexturePages("dmg", 0, 2, files);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->pageCount, 1u);
        EXPECT_NE(SGSM_findPageById(g, SGSM_fourCC("othr")), nullptr);
        const std::string message = SGSM_lastPageMessage();
        EXPECT_NE(message.find("texture file data/bad.fsh is damaged"), std::string::npos)
            << message;
    }
}

TEST_F(TexturePages, ModeTwoIsUsedInPlaceAndANamelessGroupIsReported) {
    const TexturePageFile f = File({Image("in__", "TXLY,here,2,0,0,0,0,0", 4, 4, 0x1234)});
    TextureGroup* g = SGSM_createTexturePages("pl", 0, 1, &f);
    TexturePage* p = SGSM_getGroupPage(g, 0);
    ASSERT_NE(p, nullptr);
    // The page points straight at the entry in the file's bytes and takes nothing from the pool,
    // so the file must outlive the page.
    EXPECT_EQ(p->shape, SHAPE_getFshEntry(f.data, 0));
    EXPECT_FALSE(p->poolOwned);
    EXPECT_EQ(SGSM_getTexturePool()->usedBytes, 0u);
    SGSM_releaseTexturePage(p);
    // Releasing a page used in place must leave the file's own pixels untouched.
    EXPECT_EQ(SHAPE_getPixel(SHAPE_getFshEntry(f.data, 0), 0, 0, 0), 0x1234u);

    const TexturePageFile none = File({Image("none", "not a layout", 4, 4, 0)});
    TextureGroup* empty = SGSM_createTexturePages("emp", 0, 1, &none);
    ASSERT_NE(empty, nullptr);
    // An image without a valid layout makes no page. The group is still created, empty, and the
    // message tells the caller.
    EXPECT_EQ(empty->pageCount, 0u);
    EXPECT_STREQ(SGSM_lastPageMessage(), "ERROR: no texture pages created in 'emp'\n");
}

TEST_F(TexturePages, LayoutTextsAreReadOrRefused) {
    TextureLayout l;
    // The content id is read by its prefix, so 0x10 is 16, and a last field that is no number does
    // not make the text invalid.
    ASSERT_TRUE(SGSM_parseTextureLayout("TXLY,noiz,7,1,64,32,0x10,x", &l));
    EXPECT_EQ(l.pageId, SGSM_fourCC("noiz"));
    EXPECT_EQ(l.mode, 0); // unknown modes build atlases
    EXPECT_EQ(l.width, 64);
    EXPECT_EQ(l.contentId, 16u);
    // The refusals are, in order: empty text, a wrong tag, a page id that is too short with fields
    // lacking, a text that ends after the width, a width of 0 and a width that is too large.
    for (const char* bad : {"", "TXLX,noiz,0,1,64,32,1,0", "TXLY,no,0", "TXLY,noiz,0,1,64",
                            "TXLY,noiz,0,1,0,32,1,0", "TXLY,noiz,0,1,99999,32,1,0"})
        EXPECT_FALSE(SGSM_parseTextureLayout(bad, &l)) << bad;
    EXPECT_FALSE(SGSM_parseTextureLayout(nullptr, &l));
}

TEST_F(TexturePages, MipFiltersByPixelType) {
    struct Case {
        int type;
        uint32_t p[4];
        // Channels are averaged separately and rounded down. Indices 1, 2, 3, 5 give 11 / 4 = 2.
        // In 1555 the low channel gives 31 / 4 = 7, and the alpha bit is lost as the fourth pixel
        // lacks it. In 8888 the alphas sum to 512, giving 0x80, and the low channel 7 / 4 = 1. In
        // 4444 they give 30 / 4 = 7 and 31 / 4 = 7. For INDEX8 an average would be 3, so 9 proves
        // that the top-left index was taken.
        uint32_t want;
        bool warns;
    } cases[] = {
        {SHAPE_INDEX4, {1, 2, 3, 5}, 2, false},            // indices averaged as numbers
        {SHAPE_INDEX8, {9, 1, 1, 1}, 9, true},             // top-left index, with a warning
        {SHAPE_1555, {0x8000 | 31, 0x8000, 0x8000, 0}, 7, false}, // alpha only when all four
        {SHAPE_8888, {0xFF000004, 0xFF000000, 0x01000000, 0x01000003}, 0x80000001, false},
        {SHAPE_4444, {0xF00F, 0xF000, 0x000F, 0x0001}, 0x7007, false},
    };
    for (const Case& c : cases) {
        // With -1 as the level count the shape gets its whole chain, which for 2x2 is the single
        // 1x1 level.
        ShapeRecord* s = SGSM_allocPoolShape(2, 2, c.type, -1);
        ASSERT_NE(s, nullptr) << c.type;
        EXPECT_EQ(SHAPE_mipCount(s), 1);
        for (int k = 0; k < 4; ++k)
            SHAPE_setPixel(s, k & 1, k >> 1, 0, c.p[k]);
        // The warning from the INDEX8 case must not still be there when the next case expects
        // none.
        SGSM_setLastPageMessageForTests("");
        SGSM_buildMipChain(s);
        EXPECT_EQ(SHAPE_getPixel(s, 0, 0, 1), c.want) << c.type;
        EXPECT_EQ(std::string(SGSM_lastPageMessage()).find("mipmapping paletted") != std::string::npos, c.warns)
            << c.type;
    }
    EXPECT_EQ(SGSM_allocPoolShape(2, 2, 77, 0), nullptr);
    EXPECT_STREQ(SGSM_lastPageMessage(), "error: unknown shape type '77'\n");
}

TEST_F(TexturePages, RegionsAndFontPages) {
    Tools::FshImage im = Image("regs", "TXLY,rgns,1,0,0,0,5,0", 16, 16, 0);
    im.regions = {{{'b', 'a', 'l', 'l'}, 2, 3, 4, 5}};
    const TexturePageFile f = File({im});
    TexturePage* p = SGSM_getGroupPage(SGSM_createTexturePages("rg", 0, 1, &f), 0);
    ASSERT_NE(p, nullptr);
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_TRUE(SGSM_findShapeRegion(p, SGSM_fourCC("ball"), &x, &y, &w, &h));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{2, 3, 4, 5}));
    // The results go back to -1 so that the failed search can be seen to leave them unwritten.
    x = y = w = h = -1;
    EXPECT_FALSE(SGSM_findShapeRegion(p, SGSM_fourCC("goal"), &x, &y, &w, &h));
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_STREQ(SGSM_lastPageMessage(), "warning: couldn't find shape 'goal' in texture 'rgns'\n");

    // A group may be made from no files at all; it starts empty, so the font page becomes its page
    // 0.
    TextureGroup* g = SGSM_createTexturePages("fn", 0, 0, nullptr);
    TexturePage* font = SGSM_createFontPage(g, 32, 16, 0x102030, SHAPE_INDEX8, 0, 9);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pageId, SGSM_fourCC("font"));
    EXPECT_EQ(SGSM_getGroupPage(g, 0), font);
    const uint8_t* palette = SHAPE_findPalette(font->shape)->header + 16;
    // Palette entries share the colour and differ in alpha. Entry 10 has alpha 20, twice its
    // index, but entry 126 has 255 and not 252, so the ramp is not plain doubling up to its end.
    EXPECT_EQ(SHAPE_rd32(palette + 4 * 10), 20u << 24 | 0x102030u);
    EXPECT_EQ(SHAPE_rd32(palette + 4 * 126), 0xFF102030u);
    EXPECT_EQ(SGSM_createFontPage4444(g, 8, 8, 0, 0, 0)->shape->header[0], SHAPE_4444);
}

TEST_F(TexturePages, MembersAreConvertedToWhatTheDeviceTakes) {
    struct Case {
        const char* what;
        // The half-size cases carry one mip level, so their file holds a 4x4 image besides the 8x8
        // one. Copied, the page comes out 4 wide; used in place, it keeps its 8.
        int type, mips, mode;
        void (*set)();
        int pageType, pageWidth;
    } cases[] = {
        {"8888 to 4444, copied", SHAPE_8888, 0, 1, [] { SGSM_setConvert8888(1); }, SHAPE_4444, 8},
        {"8888 to 4444, in place", SHAPE_8888, 0, 2, [] { SGSM_setConvert8888(1); }, SHAPE_4444, 8},
        {"8888 kept", SHAPE_8888, 0, 1, [] {}, SHAPE_8888, 8},
        {"DXT1 decoded", SHAPE_DXT1, 0, 1, [] { SGSM_setDxtConversion(1, 1); }, SHAPE_1555, 8},
        {"DXT1 kept", SHAPE_DXT1, 0, 1, [] { SGSM_setDxtConversion(3, 1); }, SHAPE_DXT1, 8},
        {"half size", SHAPE_565, 1, 1, [] { SGSM_setHalfSizeTextures(1); }, SHAPE_565, 4},
        {"half size not in place", SHAPE_565, 1, 2, [] { SGSM_setHalfSizeTextures(1); }, SHAPE_565, 8},
    };
    for (const Case& c : cases) {
        // The settings and pages of the previous case must go before the next setting is made. The
        // case "8888 kept" sets nothing itself and relies on this to undo the conversion to 4444,
        // and the page and content ids are the same in each case.
        SGSM_resetForTests();
        SGSM_freeAllTexturePages();
        c.set();
        Tools::FshImage im = Image("conv", "TXLY,conv," + std::to_string(c.mode) + ",0,0,0,1,0", 8,
                                   8, 0);
        im.type = c.type;
        im.mips = c.mips;
        size_t bytes = 0;
        // The helper sized the pixels for one 565 level, so they are sized again for the real type
        // and its levels. A 565 image with one mip needs 128 + 32 = 160 bytes.
        for (int l = 0; l <= c.mips; ++l)
            bytes += SHAPE_levelBytes(c.type, 8 >> l, 8 >> l);
        im.pixels.assign(bytes, 0x40);
        const TexturePageFile f = File({im});
        TexturePage* p = SGSM_getGroupPage(SGSM_createTexturePages("cv", 0, 1, &f), 0);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(SHAPE_type(p->shape) & 0x7F, c.pageType) << c.what;
        EXPECT_EQ(SHAPE_width(p->shape), c.pageWidth) << c.what;
    }
    // The last case switched half-size textures on, and that must not outlast the test.
    SGSM_resetForTests();
}

TEST_F(TexturePages, SwapReplacesASharedPageForItsGroupAndReusesAnUnsharedOne) {
    const TexturePageFile f1 = File(Atlas()), f2 = File(Atlas());
    TextureGroup* mine = SGSM_createTexturePages("min", 0, 1, &f1);
    TextureGroup* theirs = SGSM_createTexturePages("thr", 0, 1, &f2);
    TexturePage* shared = SGSM_findPageById(mine, SGSM_fourCC("logo"));
    ASSERT_EQ(shared->referenceCount, 2u);
    // New content for "aaaa" only; "bbbb" stays from the old page.
    const TexturePageFile swapIn = File({Image("aaaa", "TXLY,logo,0,1,16,16,0x99,0", 8, 8, 0x7777)});
    // This stands for a reference held outside the group. The swap gets it in the list and must
    // redirect it, or its holder would go on drawing the old page.
    SGSMTextureRef ref{shared, shared->pageId};
    SGSMTextureRefList refs{1, &ref};
    SGSM_swapTexturePages(mine, 1, &swapIn, &refs);
    TexturePage* now = SGSM_findPageById(mine, SGSM_fourCC("logo"));
    ASSERT_NE(now, nullptr);
    // The other group still uses the old page, so it cannot be rewritten; the new content goes
    // into a page of its own and the old one loses a reference.
    EXPECT_NE(now, shared);
    EXPECT_EQ(ref.page, now);
    EXPECT_EQ(SGSM_findPageById(theirs, SGSM_fourCC("logo")), shared);
    EXPECT_EQ(shared->referenceCount, 1u);
    EXPECT_EQ(SHAPE_getPixel(now->shape, 1, 1, 0), 0x7777u);  // swapped in
    EXPECT_EQ(SHAPE_getPixel(now->shape, 12, 12, 0), 0x2222u); // kept from the old page
    EXPECT_EQ(SHAPE_getPixel(shared->shape, 1, 1, 0), 0x1111u);
    ASSERT_EQ(now->memberCount, 2u);
    // Members are sorted highest name first, so "aaaa" is at index 1, after "bbbb".
    EXPECT_EQ(now->members[1].contentId, 0x99u);

    // Their page is held by them alone now: a copied page of the same size is rewritten in place.
    const TexturePageFile copied = File({Image("cccc", "TXLY,copy,1,0,0,0,1,0", 8, 8, 0x0101)});
    TextureGroup* solo = SGSM_createTexturePages("sol", 0, 1, &copied);
    TexturePage* before = SGSM_getGroupPage(solo, 0);
    const TexturePageFile next = File({Image("cccc", "TXLY,copy,1,0,0,0,2,0", 8, 8, 0x0202)});
    SGSM_swapTexturePages(solo, 1, &next, nullptr);
    // The page object stays the same and just its pixels and content id change, so pointers to it
    // remain good and no reference list is passed.
    EXPECT_EQ(SGSM_getGroupPage(solo, 0), before);
    EXPECT_EQ(SHAPE_getPixel(before->shape, 3, 3, 0), 0x0202u);
    EXPECT_EQ(before->members[0].contentId, 2u);

    // A page id the group does not hold is added with a warning.
    const TexturePageFile fresh = File({Image("dddd", "TXLY,new_,1,0,0,0,1,0", 8, 8, 0x0303)});
    SGSM_swapTexturePages(solo, 1, &fresh, nullptr);
    // The earlier page "copy" is not named in the swap file and stays, so the count goes from 1 to
    // 2.
    EXPECT_EQ(solo->pageCount, 2u);
    EXPECT_NE(std::string(SGSM_lastPageMessage()).find("Swap semantics"), std::string::npos);
}

} // namespace
