// TAR textures on the recording device: one texture per shape however many TARs use it, the
// default image for shapes the device cannot take, cached binding, and clear ownership when a
// texture cannot be made.
#include "gfx/core/cage.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/tests/recording_display.h"
#include "gfx/render/render_layer.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace gfx_test;
using QVGL::TAR;

// Makes a shape from its bit depth, then sets the type, since SHAPE_create is given only the
// depth. A failed creation returns null with no type set.
ShapeRecord* makeShape(int type, int bits, int width, int height, int metalBin,
                       int paletteBits = 0) {
    ShapeRecord* s = SHAPE_create(width, height, bits, paletteBits, 0, 0, 0, metalBin);
    if (s) SHAPE_setType(s, type);
    return s;
}

// Finds the shared record from the shape's side, 4 bytes into the bin after the "USED" tag. Tests
// can thus read the counts after a TAR has been released. Null when the shape has no bin.
const QVGL::TARPrivate* recordIn(ShapeRecord* shape) {
    uint8_t* bin = SHAPE_findMetalBin(shape);
    return bin ? reinterpret_cast<const QVGL::TARPrivate*>(bin + 4) : nullptr;
}

class Tars : public RecordingDisplay {
  protected:
    void SetUp() override {
        QVGL::InstallRenderLayer();
        RecordingDisplay::SetUp();
    }
    // Takes DXT3 off the adapter's format list, which makes a DXT3 shape one the device does not
    // take. The default image test relies on this.
    void Configure() override {
        auto& formats = rec::Adapter().textureFormats;
        formats.erase(std::remove(formats.begin(), formats.end(), uint32_t(port::gpu::FMT_DXT3)),
                      formats.end());
    }
    // Frees memory only: no TAR is released here, so each test releases its own first. The record
    // lies in the shape's bin and goes with the shape.
    void TearDown() override {
        for (ShapeRecord* s : shapes_)
            SHAPE_free(s);
        for (TAR* t : tars_)
            CAGE_free(t);
        RecordingDisplay::TearDown();
    }
    // The default bin of 64 bytes holds the 4-byte tag and the 56-byte record, 60 in all. A bin of
    // 0 makes a shape with no room for a record.
    ShapeRecord* Shape(int type, int bits, int w, int h, int bin = 64, int paletteBits = 0) {
        shapes_.push_back(makeShape(type, bits, w, h, bin, paletteBits));
        return shapes_.back();
    }
    // TARs are records that 32-bit words may name: they live in the cage.
    TAR& Tar() {
        auto* t = static_cast<TAR*>(CAGE_alloc(sizeof(TAR)));
        *t = TAR{};
        // The list keeps pointers, so a reference returned earlier stays valid when the list
        // grows. Tests hold two TARs at once this way.
        tars_.push_back(t);
        return *t;
    }
    Tools::ShapeHeapScope heap_;
    std::vector<ShapeRecord*> shapes_;
    std::vector<TAR*> tars_;
};

TEST_F(Tars, TarsOfOneShapeShareOneTextureUntilTheLastRelease) {
    ShapeRecord* shape = Shape(SHAPE_8888, 32, 8, 4);
    // Textures are counted against this starting number, so those alive before the test do not
    // matter.
    const int live = rec::LiveTextures();
    rec::GetLog().clear();
    TAR& a = Tar();
    TAR& b = Tar();
    a.InitFromShape(shape);
    b.InitFromShape(shape);
    EXPECT_EQ(Calls(rec::Op::CreateTexture),
              (std::vector<std::string>{"CreateTexture(8,4,1,0,21,1)"}));
    EXPECT_EQ(a.Shared(), b.Shared());
    a.Release();
    EXPECT_EQ(rec::LiveTextures(), live + 1);
    b.Release();
    EXPECT_EQ(rec::LiveTextures(), live);
    // The last release leaves the tag and a record with a count of 0 in the bin. A later TAR of
    // the shape starts from there and gets a new texture.
    EXPECT_EQ(std::memcmp(SHAPE_findMetalBin(shape), "USED", 4), 0);
    EXPECT_EQ(recordIn(shape)->references, 0u);
    TAR& again = Tar();
    again.InitFromShape(shape);
    EXPECT_EQ(rec::LiveTextures(), live + 1);
    again.Release();
}

TEST_F(Tars, ShapesTheDeviceCannotTakeDrawAsTheDefaultImage) {
    struct Case {
        int type, bits, bin;
    };
    // One case for each way to the default image: a format taken off the adapter's list, a shape
    // without a metal bin, and a 24-bit type. InitFromShape falls back for the missing bin, where
    // SetShape makes a library record instead.
    const Case cases[] = {{SHAPE_DXT3, 8, 64}, {SHAPE_8888, 32, 0}, {'f', 24, 64}};
    for (const Case& c : cases) {
        ShapeRecord* shape = Shape(c.type, c.bits, 8, 8, c.bin);
        TAR& t = Tar();
        t.InitFromShape(shape);
        EXPECT_EQ(t.GetShape(), TAR::DefaultImage()) << c.type;
        t.Release();
    }
}

TEST_F(Tars, SetShapeOfAShapeWithoutMetalBinUsesALibraryRecord) {
    ShapeRecord* plain = Shape(SHAPE_565, 16, 16, 16, 0);
    TAR& t = Tar();
    t.InitFromShape(Shape(SHAPE_565, 16, 4, 4));
    // Cleared after the first shape's texture is made, so the log holds only what SetShape
    // creates.
    rec::GetLog().clear();
    EXPECT_TRUE(t.SetShape(plain));
    EXPECT_EQ(t.GetShape(), plain);
    EXPECT_EQ(Calls(rec::Op::CreateTexture),
              (std::vector<std::string>{"CreateTexture(16,16,1,0,23,1)"}));
    // The mask 2 is bit 1 of the flags, the mark of a record allocated by the library and not
    // placed in a bin.
    EXPECT_NE(t.Shared()->flags & 2u, 0u);
    t.Release();
}

TEST_F(Tars, AFailedSetShapeKeepsOneClearReference) {
    ShapeRecord* first = Shape(SHAPE_565, 16, 4, 4);
    ShapeRecord* second = Shape(SHAPE_565, 16, 8, 8);
    const int live = rec::LiveTextures();
    TAR& t = Tar();
    t.InitFromShape(first);
    // Both pools must fail, because SetShape gives up only when neither can make the texture. Each
    // failure is set for one creation, so the later TAR succeeds.
    rec::FailTextures(port::gpu::POOL_MANAGED, 1);
    rec::FailTextures(port::gpu::POOL_SYSTEMMEM, 1);
    EXPECT_FALSE(t.SetShape(second));
    EXPECT_EQ(rec::LiveTextures(), live); // the first shape's texture went with its last TAR
    // The failed TAR is still counted, so its Release further down balances: the count goes 1, 2
    // with the other TAR, then 1 and 0.
    EXPECT_EQ(recordIn(second)->references, 1u);
    EXPECT_EQ(recordIn(second)->texture, 0u);
    t.Bind(); // binds no texture, and nothing breaks
    TAR& other = Tar();
    other.InitFromShape(second); // a later TAR makes the texture the failed one lacked
    EXPECT_EQ(rec::LiveTextures(), live + 1);
    t.Release();
    EXPECT_EQ(recordIn(second)->references, 1u);
    other.Release();
    EXPECT_EQ(recordIn(second)->references, 0u);
    EXPECT_EQ(rec::LiveTextures(), live);
}

TEST_F(Tars, BindingTheSameTarTwiceSendsOnlyThePaletteAgain) {
    ShapeRecord* shape = Shape(SHAPE_INDEX8, 8, 4, 4, 64, 32);
    TAR& t = Tar();
    t.InitFromShape(shape);
    // A slot of -1 means no palette, and the expected call below is built from this number.
    ASSERT_GE(t.Shared()->paletteSlot, 0);
    rec::GetLog().clear();
    t.Bind();
    // The first bind is checked by counts, which leaves room for other calls. The second compares
    // the whole log, so one extra call would fail it.
    EXPECT_EQ(rec::GetLog().count(rec::Op::SetTexture), 1u);
    EXPECT_EQ(rec::GetLog().count(rec::Op::SetCurrentTexturePalette), 1u);
    rec::GetLog().clear();
    t.Bind();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetCurrentTexturePalette(" +
                                                 std::to_string(t.Shared()->paletteSlot) + ")"}));
    t.Release();
}

TEST_F(Tars, ARunTimeTextMakesCopiesSharingOneRecord) {
    ShapeRecord* shape = Shape(SHAPE_565, 16, 8, 8);
    QVGL::SymbolPool::AddSymbol("shape_kit0", shape);
    uint32_t count = 0;
    uint8_t uid = 0;
    TAR* array = TAR::ConstructArray(
        "UID=1;SHAPENAME=kit0,3;SetClampMode=QVGL::CM_CLAMP;PCEXTOBJ_SetStage=QVGL::STAGE_TWO",
        &count, &uid);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(uid, 1);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(array[i].GetShape(), shape);
        EXPECT_EQ(array[i].addressU, 3u);
        EXPECT_EQ(array[i].stage, 1u);
    }
    EXPECT_EQ(recordIn(shape)->references, 3u);
    // The array comes from ConstructArray, not from Tar(), so it is released here and not in
    // TearDown.
    TAR::DestructArray(array, count);
    EXPECT_EQ(recordIn(shape)->references, 0u);
    EXPECT_EQ(TAR::ConstructArray("SetClampMode=QVGL::CM_WRAP", &count, &uid), nullptr);
    EXPECT_EQ(count, 1u);
    // The pool would otherwise go on naming a shape that TearDown frees.
    QVGL::SymbolPool::RemoveSymbol("shape_kit0");
}

// The default people's texture pages are shared by every part of the 26 player models: each
// page is drawn from one texture, however many TARs show it.
TEST_F(Tars, EveryPageOfThePeoplesTextureSetIsOneTextureForAllItsTars) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(Tools::buildPlayerTextureSet(&file, &error)) << error;
    char why[128] = {};
    ASSERT_TRUE(SHAPE_checkFsh(file.data(), file.size(), why, sizeof why)) << why;
    const int pages = SHAPE_getFshCount(file.data());
    ASSERT_GT(pages, 0);
    const int live = rec::LiveTextures();
    for (int i = 0; i < pages; ++i) {
        SCOPED_TRACE(i);
        // The page belongs to the loaded set and is not added to shapes_, so TearDown does not
        // free it.
        ShapeRecord* page = SHAPE_getFshEntry(file.data(), i);
        TAR& a = Tar();
        TAR& b = Tar();
        a.InitEmpty();
        b.InitEmpty();
        ASSERT_TRUE(a.SetShape(page));
        ASSERT_TRUE(b.SetShape(page));
        EXPECT_EQ(a.Shared(), b.Shared());
        EXPECT_EQ(rec::LiveTextures(), live + 1);
        a.Release();
        b.Release();
        // Each page's texture must be gone before the next page, or the count of live + 1 would
        // not hold there.
        EXPECT_EQ(rec::LiveTextures(), live);
    }
}

TEST_F(Tars, EnumerationTextsAreMatchedWhole) {
    EXPECT_EQ(TAR::ParseApiValue("QVGL::CM_CLAMP"), 3);
    EXPECT_EQ(TAR::ParseApiValue("QVGL::FM_QUINCUNX"), -1);
    // One more letter makes it an unknown text, which gives 0 and not the 3 of CM_CLAMP.
    EXPECT_EQ(TAR::ParseApiValue("QVGL::CM_CLAMPX"), 0);
    EXPECT_EQ(TAR::ParseValue("QVGL::STAGE_SIX"), 5);
    EXPECT_EQ(TAR::ParseValue("QVGL::PCCM_CLAMPTOEDGE"), 5);
    EXPECT_EQ(TAR::ShapeTypeOfFormat(port::gpu::FMT_X8R8G8B8), 125u);
}

TEST_F(Tars, AlphaLuminanceShapesBecomeAlphaLuminanceTextures) {
    // Checks the mapping both ways, from shape type to texture format and back.
    ShapeRecord* shape = Shape(SHAPE_AL88, 16, 4, 4);
    EXPECT_EQ(TAR::FormatOfShape(shape), uint32_t(port::gpu::FMT_A8L8));
    EXPECT_EQ(TAR::ShapeTypeOfFormat(port::gpu::FMT_A8L8), uint32_t(SHAPE_AL88));
}

} // namespace
