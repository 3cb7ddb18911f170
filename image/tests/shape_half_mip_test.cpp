// Half-size images and mip chains.
#include "image/gst/mip_chain.h"
#include "image/shape_half.h"
#include "image/tests/shape_test_support.h"

#include <cstring>

using namespace shape_test;

namespace {

// Halves shapes and builds mip chains, then compares single pixels, sizes and flags with values
// worked out by hand. Most tests make a source with makeShape, pass it to the library and hold the
// result in a ShapePtr that frees it. Halving either averages 2x2 blocks, picks one pixel or, when
// the shape has levels, drops the top one; the chain tests build on that. The last test swaps the
// global allocation hooks for counting ones, so it must save them first and put them back before
// its own shapes are freed.
class ShapeHalfTest : public ShapeTest {};

TEST_F(ShapeHalfTest, OneColourHalvesToTheSameColour) {
    ShapePtr s = makeShape('}', 4, 4, {0x80402010u});
    ShapePtr h(SHAPE_halfSize(s.get()));
    ASSERT_TRUE(h);
    EXPECT_EQ(SHAPE_width(h.get()), 2);
    EXPECT_EQ(SHAPE_height(h.get()), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(SHAPE_getPixel(h.get(), x, y, 0), 0x80402010u);
}

// Each averaging filter takes the floor of the mean of each field of a 2x2 block.
TEST_F(ShapeHalfTest, FiltersAverageEachField) {
    // Fields are summed and divided separately, so no carry crosses from one to the next. In the
    // 'x' case red is (31+31)/4 = 15, green (63+63)/4 = 31 and blue (31+31)/4 = 15, which packs to
    // 0x7BEF. In the '}' case alpha is (255+1)/4 = 64 and blue (3+1)/4 = 1.
    struct Case {
        int type;
        uint32_t pixels[4];
        uint32_t expected;
    } cases[] = {
        {'~', {0x8000 | 31 << 10, 0x8000, 0x8000, 0x0000}, 7 << 10}, // three alpha bits: none
        {'~', {0x8001, 0x8001, 0x8002, 0x8002}, 0x8001},
        {'}', {0xFF000000u, 0x01000003u, 0x00000001u, 0x00000000u}, 0x40000001u},
        {'m', {0xF000, 0x0F00, 0x00F0, 0x000F}, 0x3333},
        {'x', {0xF800, 0x07E0, 0x001F, 0xFFFF}, 0x7BEFu},
        {'e', {0x0102, 0x0304, 0x0506, 0x0708}, 0x0405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // pixels (0,0), (1,0), (0,1), (1,1)
        ShapePtr s = makeShape(c.type, 2, 2, {c.pixels[0], c.pixels[1], c.pixels[2], c.pixels[3]});
        ShapePtr h(SHAPE_halfSize(s.get()));
        ASSERT_TRUE(h);
        EXPECT_EQ(SHAPE_getPixel(h.get(), 0, 0, 0), c.expected);
    }
}

// Palette indices have no meaningful mean, so pixel (x,y) of the half is source pixel (2x,2y).
// Each raw value equals its position, so (1,1) must read 2*5+2 = 12. The odd fifth column and row
// are dropped.
TEST_F(ShapeHalfTest, PaletteAndWideLayoutsArePointSampled) {
    std::vector<uint32_t> raw(25);
    for (uint32_t i = 0; i < 25; ++i)
        raw[i] = i;
    ShapePtr s = makeShape('{', 5, 5, raw, 0, 32);
    ShapePtr h(SHAPE_halfSize(s.get()));
    ASSERT_TRUE(h);
    EXPECT_EQ(SHAPE_width(h.get()), 2);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 0, 0, 0), 0u);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 1, 0, 0), 2u);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 0, 1, 0), 10u);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 1, 1, 0), 12u);
    EXPECT_TRUE(SHAPE_findPalette(h.get()));
    // Averaging would give (1+2+5+6)/4 = 3 for the first pixel; the expected 1 shows that the top
    // left index is taken.
    ShapePtr y = makeShape('y', 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    ShapePtr hy(SHAPE_halfSize(y.get()));
    ASSERT_TRUE(hy);
    EXPECT_EQ(SHAPE_getPixel(hy.get(), 0, 0, 0), 1u);
    EXPECT_EQ(SHAPE_getPixel(hy.get(), 1, 0, 0), 3u);
    ShapePtr f = makeShape('f', 2, 2, {0x123456, 1, 2, 3});
    ShapePtr hf(SHAPE_halfSize(f.get()));
    ASSERT_TRUE(hf);
    EXPECT_EQ(SHAPE_getPixel(hf.get(), 0, 0, 0), 0x123456u);
}

TEST_F(ShapeHalfTest, TypesWithoutAFilterGiveNull) {
    for (int type : {'j', 'h', 'z', 'd'}) {
        ShapePtr s = makeShape(type, 4, 4, {});
        EXPECT_EQ(SHAPE_halfSize(s.get()), nullptr) << type;
    }
    EXPECT_EQ(SHAPE_halfSize(nullptr), nullptr);
}

TEST_F(ShapeHalfTest, ShapesWithLevelsDropTheTopLevel) {
    // Each level gets its own marker in pixel (0,0), so the result shows which source level a
    // pixel came from. Old level 1 becomes level 0, and the count falls from 3 to 2.
    ShapePtr s(SHAPE_create(8, 8, 32, 0, 3, 0, 0, 0));
    ASSERT_TRUE(s);
    for (int level = 0; level <= 3; ++level)
        SHAPE_setPixel(s.get(), 0, 0, level, 0x1000u + uint32_t(level));
    ShapePtr h(SHAPE_halfSize(s.get()));
    ASSERT_TRUE(h);
    EXPECT_EQ(SHAPE_mipCount(h.get()), 2);
    EXPECT_EQ(SHAPE_width(h.get()), 4);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 0, 0, 0), 0x1001u);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 0, 0, 2), 0x1003u);
    // Header, then 4x4, 2x2 and 1x1 levels at four bytes a pixel.
    EXPECT_EQ(SHAPE_recordSize(h.get()), 16u + 64u + 16u + 4u);
    // The same holds for a type without a filter.
    SHAPE_setType(s.get(), 'j');
    // 'j' gives null when it has no levels, but here the smaller image already exists and nothing
    // needs averaging.
    ShapePtr j(SHAPE_halfSize(s.get()));
    EXPECT_TRUE(j);
}

// The height is halved by integer division, 1/2 = 0, and the caller gets a shape rather than null.
// Code that uses a half must therefore be ready for a zero side.
TEST_F(ShapeHalfTest, HeightOneGivesAnEmptyImage) {
    ShapePtr s = makeShape('}', 4, 1, {});
    ShapePtr h(SHAPE_halfSize(s.get()));
    ASSERT_TRUE(h);
    EXPECT_EQ(SHAPE_height(h.get()), 0);
}

// SHAPE_getPixel takes plain coordinates and finds the swizzled address itself. Half pixel (1,1)
// covers source positions 10, 11, 14 and 15, whose values 40, 44, 56 and 60 average to 50.
TEST_F(ShapeHalfTest, SwizzledShapesHalveInPlaceOrder) {
    std::vector<uint32_t> raw(16);
    for (uint32_t i = 0; i < 16; ++i)
        raw[i] = i * 4;
    ShapePtr s = makeShape('}', 4, 4, raw);
    ShapePtr swz(SHAPE_swizzleCopy(s.get()));
    ShapePtr h(SHAPE_halfSize(swz.get()));
    ASSERT_TRUE(h);
    EXPECT_TRUE(SHAPE_flags(h.get()) & SHAPE_FLAG_SWIZZLED);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 1, 1, 0), (40u + 44u + 56u + 60u) / 4);
}

TEST_F(ShapeHalfTest, MipChainsStopAtTheSmallerSide) {
    ShapePtr s(SHAPE_create(256, 64, 16, 0, 0, 0, 0, 0));
    ASSERT_TRUE(s);
    // Ten levels are asked for, but the side of 64 reaches 1 after six halvings, so the chain ends
    // there with the other side still at 4.
    ShapePtr m(SHAPE_mipChain(s.get(), 10));
    ASSERT_TRUE(m);
    EXPECT_EQ(SHAPE_mipCount(m.get()), 6);
    EXPECT_EQ(SHAPE_levelDim(256, 6), 4);
    EXPECT_EQ(SHAPE_levelDim(64, 6), 1);
    EXPECT_EQ(SHAPE_recordSize(m.get()), 16 + SHAPE_calcPixelBytes(256, 64, 16, 6));
    // A 1x1 image has no smaller level, yet it still yields a shape with its pixel kept, not null.
    ShapePtr one = makeShape('}', 1, 1, {0x12345678u});
    ShapePtr m1(SHAPE_fullMipChain(one.get()));
    ASSERT_TRUE(m1);
    EXPECT_EQ(SHAPE_mipCount(m1.get()), 0);
    EXPECT_EQ(SHAPE_getPixel(m1.get(), 0, 0, 0), 0x12345678u);
    EXPECT_EQ(SHAPE_fullMipChain(nullptr), nullptr);
}

// Level 2 must match halving twice, rounding down at each step. For pixel (0,0) the blue field
// goes from 0 and 0x10 to 8, then with its neighbour 0x28 to 0x18.
TEST_F(ShapeHalfTest, MipLevelsAreSuccessiveHalves) {
    std::vector<uint32_t> raw(64);
    for (uint32_t i = 0; i < 64; ++i)
        raw[i] = (i % 8) * 0x10u + (i / 8) * 0x1000u;
    ShapePtr s = makeShape('}', 8, 8, raw, 0, 0);
    ShapePtr m(SHAPE_fullMipChain(s.get()));
    ASSERT_TRUE(m);
    EXPECT_EQ(SHAPE_mipCount(m.get()), 3);
    ShapePtr h1(SHAPE_halfSize(s.get()));
    ShapePtr h2(SHAPE_halfSize(h1.get()));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(SHAPE_getPixel(m.get(), x, y, 2), SHAPE_getPixel(h2.get(), x, y, 0));
}

TEST_F(ShapeHalfTest, MipChainsKeepPalettesAndSwizzling) {
    ShapePtr p = makeShape('{', 4, 4, {1, 2, 3}, 0, 32);
    ShapePtr mp(SHAPE_fullMipChain(p.get()));
    ASSERT_TRUE(mp);
    const ShapeRecord* palette = SHAPE_findPalette(mp.get());
    ASSERT_TRUE(palette);
    // The palette follows the enlarged pixel data, rounded up to 16: 16 + 16 + 4 + 1 = 37 bytes,
    // so it starts at 48.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(palette) - mp->header,
              long(SHAPE_align16(SHAPE_recordSize(mp.get()))));
    ShapePtr s = makeShape('x', 8, 8, {0x1234, 0x5678});
    ShapePtr swz(SHAPE_swizzleCopy(s.get()));
    ShapePtr ms(SHAPE_fullMipChain(swz.get()));
    ASSERT_TRUE(ms);
    EXPECT_TRUE(SHAPE_flags(ms.get()) & SHAPE_FLAG_SWIZZLED);
    ShapePtr plain(SHAPE_fullMipChain(s.get()));
    // Level 3 is 1x1, so x = 1 lies outside it and both chains read 0 there; levels 0 to 2 compare
    // real pixels.
    for (int level = 0; level <= 3; ++level)
        EXPECT_EQ(SHAPE_getPixel(ms.get(), 1, 0, level), SHAPE_getPixel(plain.get(), 1, 0, level));
    // A type that cannot be halved has no chain.
    ShapePtr j = makeShape('j', 4, 4, {});
    EXPECT_EQ(SHAPE_fullMipChain(j.get()), nullptr);
}

// The shorter side of 8 allows three levels. With one colour throughout, averaging changes
// nothing, so the last level must equal the packed source colour.
TEST_F(ShapeHalfTest, ConversionWithMipModeOneMakesAFullChain) {
    ShapePtr s = makeShape('}', 32, 8, {0xFF808080u});
    ShapePtr r(SHAPE_converttype(s.get(), 'x', 1, 0, 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(SHAPE_mipCount(r.get()), 3);
    EXPECT_EQ(SHAPE_getPixel(r.get(), 0, 0, 3), SHAPE_pack565(0xFF808080u));
}

} // namespace

namespace {

// An allocator that gives out a number of blocks and then refuses.
ShapeMemoryHooks gHeap;
// Blocks the counting hooks may still grant; at zero they return null.
int gBlocksLeft = 0;
int gLive = 0; // blocks given out and not yet released
// A refusal returns before either counter changes, so gLive counts granted blocks only. Granted
// requests go on to the saved hook.
void* countedAlign(const char* name, size_t size, int alignment, int header, int memtype) {
    if (gBlocksLeft <= 0) return nullptr;
    --gBlocksLeft;
    ++gLive;
    return gHeap.allocShapeMemory(name, size, alignment, header, memtype);
}
void* countedNamed(const char* name, size_t size, int memtype) {
    if (gBlocksLeft <= 0) return nullptr;
    --gBlocksLeft;
    ++gLive;
    return gHeap.allocNamed(name, size, memtype);
}
// Undoes the count of either allocator, then hands the block to the saved release hook it belongs
// to.
void heapRelease(void* block) {
    --gLive;
    gHeap.release(block);
}

// Every operation that makes shapes meets a refused block at each of its allocations in turn:
// it returns null (freeing what it made so far) and never touches the missing memory.
TEST_F(ShapeHalfTest, RefusedBlocksGiveNullAtEveryStep) {
    // Both inputs are made before the hooks change, so their blocks are not in gLive.
    ShapePtr source = makeShape('y', 16, 8, {1, 2, 3, 4}, 0, 24);
    ShapePtr swizzled(SHAPE_swizzleCopy(makeShape('}', 16, 8, {0x80FF8040u}).get()));
    using Operation = ShapeRecord* (*)(const ShapeRecord*, const ShapeRecord*);
    const Operation operations[] = {
        [](const ShapeRecord* s, const ShapeRecord*) { return SHAPE_converttype(s, 'm', 1, 0, 1); },
        [](const ShapeRecord*, const ShapeRecord* w) {
            return SHAPE_converttype(w, 'b', 1, -1, 1);
        },
        [](const ShapeRecord*, const ShapeRecord* w) {
            return SHAPE_converttype(w, 'x', 1, -1, 1);
        },
        [](const ShapeRecord*, const ShapeRecord* w) { return SHAPE_fullMipChain(w); },
        [](const ShapeRecord*, const ShapeRecord* w) { return SHAPE_halfSize(w); },
        [](const ShapeRecord* s, const ShapeRecord*) { return SHAPE_duplicate(s); },
    };
    // The counting hooks forward to this copy, so it must be taken before they are installed.
    gHeap = SHAPE_memoryHooks();
    for (size_t op = 0; op < std::size(operations); ++op) {
        SHAPE_setAllocators(&countedNamed, &countedAlign, &heapRelease);
        int needed = 0;
        // Allowing 0, 1, 2 and so on blocks makes each allocation in turn the one that fails. An
        // operation that needs three blocks returns null for 0, 1 and 2 and succeeds at 3.
        for (int allowed = 0;; ++allowed) {
            gBlocksLeft = allowed;
            gLive = 0;
            ShapeRecord* result = operations[op](source.get(), swizzled.get());
            // On failure each granted block must have been released. On success only the result's
            // own block may remain, so temporaries must be gone too.
            EXPECT_EQ(gLive, result ? 1 : 0) << "operation " << op << " with " << allowed;
            if (result) {
                SHAPE_free(result);
                needed = allowed;
                break;
            }
            // Ends the otherwise endless loop if an operation keeps returning null.
            ASSERT_LT(allowed, 40) << "operation " << op;
        }
        // Success with no blocks allowed would mean that the operation did not allocate through
        // the hooks.
        EXPECT_GT(needed, 0) << "operation " << op;
    }
    // Must come before the end of the test, where the two input shapes are freed through the hooks
    // then in place.
    SHAPE_memoryHooks() = gHeap;
}

} // namespace
