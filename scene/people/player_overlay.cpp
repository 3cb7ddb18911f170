/*
 * Draws names and numbers into one shared canvas through keyed regions, then reduces the canvas
 * into a texture page, either by mapping each pixel to a small palette made for it or by a plain
 * copy, with the mip levels remade both ways. The canvas pointer is the only state kept here, so
 * PLAYERTEX_setCanvas has to come before the region, clear, draw and page calls. For each player
 * the renderer clears the canvas, draws, clears the regions that stay hidden and calls
 * PLAYERTEX_reduceInto last. One colour distance serves both the merging of clusters and the
 * choice of palette entries.
 */
#include "scene/people/player_overlay.h"

#include "image/draw.h"
#include "image/draw_blit.h"
#include "image/shape.h"
#include "image/shape_convert.h"
#include "scene/system/texture_pages.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace player_overlay_detail {

// Borrowed, not owned: nothing here frees it, so the shape has to outlive its use as canvas.
ShapeRecord* gOverlayCanvas = nullptr;

// A group of sampled pixels: how many there are and their mean colour, each channel within 0..255.
struct Cluster {
    uint32_t count;
    int r, g, b, a;
};

uint32_t argbOf(const Cluster& c) {
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

// The mean is weighted by count and rounded down: red 16 counted 3 times with red 48 counted once
// gives (48 + 48) / 4 = 24. Two empty clusters give all zeros instead of a division by zero.
Cluster merged(const Cluster& a, const Cluster& b) {
    const uint64_t n = uint64_t(a.count) + b.count;
    const auto mix = [&](int x, int y) {
        return n ? int((uint64_t(x) * a.count + uint64_t(y) * b.count) / n) : 0;
    };
    return {uint32_t(n), mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

// The total colour shift the merge would cause: each side's distance to the merged colour times
// its pixel count, so rare colours are absorbed before common ones.
uint64_t mergeCost(const Cluster& a, const Cluster& b) {
    const Cluster m = merged(a, b);
    return uint64_t(b.count) * PLAYERTEX_distance(argbOf(m), argbOf(b)) +
           uint64_t(a.count) * PLAYERTEX_distance(argbOf(m), argbOf(a));
}

// Appends a cluster; past the limit the cheapest pair of the limit + 1 is merged.
void addCluster(std::vector<Cluster>& list, const Cluster& c, size_t limit) {
    list.push_back(c);
    if (list.size() <= limit || list.size() < 2) return;
    // Only a pair below this cost is taken; when none is, the first two entries are merged, so the
    // list shrinks back to the limit in either case.
    uint64_t best = 10000000;
    size_t bi = 0, bj = 1;
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j) {
            const uint64_t cost = mergeCost(list[i], list[j]);
            if (cost < best) {
                best = cost;
                bi = i;
                bj = j;
            }
        }
    list[bi] = merged(list[bi], list[bj]);
    // bj is always greater than bi, so the erase does not move the merged entry.
    list.erase(list.begin() + std::ptrdiff_t(bj));
}

// After a true result the caller must call DRAW_resetTarget; after false no reset is due.
bool withTarget(ShapeRecord* target) {
    return target && DRAW_setTarget(target);
}

// Every pixel of level 0 as ARGB, row by row.
std::vector<uint32_t> canvasArgb(ShapeRecord* canvas) {
    const int width = SHAPE_width(canvas), height = SHAPE_height(canvas);
    std::vector<uint32_t> argb(size_t(width) * size_t(height), 0u);
    // A canvas that cannot be made the target reads as fully transparent black.
    if (!withTarget(canvas)) return argb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            argb[size_t(y) * size_t(width) + size_t(x)] = DRAW_pixelToArgb(DRAW_getPixel(x, y));
    DRAW_resetTarget();
    return argb;
}

void writePaletteEntry(ShapeRecord* palette, int k, uint32_t argb) {
    const int type = SHAPE_type(palette) & 0x7F;
    const int bits = SHAPE_storageBits(SHAPE_bitsOfType(type));
    const uint32_t packed =
        type >= 48 && type <= 50 ? SHAPE_pack4444(argb) : SHAPE_packColour(type, argb);
    // Entries are packed without gaps: with 16-bit entries, entry 3 starts 48 bits into the data.
    SHAPE_writePixelBits(palette->header + 16, size_t(k) * size_t(bits), bits, packed);
}

// The mip levels of a shape as a box filter of level 0: each pixel of level l is the per-channel
// integer average of the two or four pixels of level l - 1 it covers, kept in full ARGB from one
// level to the next (only the written pixels are reduced to the shape's form). Every level the
// shape holds is made, the smallest too.
template <typename Read, typename Write>
void buildMips(ShapeRecord* shape, Read toArgb, Write fromArgb) {
    const int levels = SHAPE_mipCount(shape);
    int w = SHAPE_width(shape), h = SHAPE_height(shape);
    std::vector<uint32_t> level(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            level[size_t(y) * size_t(w) + size_t(x)] = toArgb(SHAPE_getPixel(shape, x, y, 0));
    for (int l = 1; l <= levels; ++l) {
        const int nw = SHAPE_levelDim(SHAPE_width(shape), l);
        const int nh = SHAPE_levelDim(SHAPE_height(shape), l);
        std::vector<uint32_t> next(size_t(nw) * size_t(nh));
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x) {
                uint32_t sum[4] = {0, 0, 0, 0};
                int parts = 0;
                // A side already down to one pixel gives one sample, so a 4 x 1 level averages two
                // pixels, not four.
                for (int dy = 0; dy < (h > 1 ? 2 : 1); ++dy)
                    for (int dx = 0; dx < (w > 1 ? 2 : 1); ++dx) {
                        // The clamp keeps the sample inside the previous level whatever size
                        // SHAPE_levelDim gives.
                        const int sx = std::min(2 * x + dx, w - 1),
                                  sy = std::min(2 * y + dy, h - 1);
                        const uint32_t p = level[size_t(sy) * size_t(w) + size_t(sx)];
                        for (int c = 0; c < 4; ++c)
                            sum[c] += p >> (8 * c) & 255;
                        ++parts;
                    }
                uint32_t avg = 0;
                // Channels are summed apart so none carries into its neighbour; the division
                // rounds down, so 255, 255, 255, 254 give 254.
                for (int c = 0; c < 4; ++c)
                    avg |= (sum[c] / uint32_t(parts)) << (8 * c);
                next[size_t(y) * size_t(nw) + size_t(x)] = avg;
                SHAPE_setPixel(shape, x, y, l, fromArgb(avg));
            }
        level.swap(next);
        // w is also the row stride of `level`, so both sizes must change together with the swap.
        w = nw;
        h = nh;
    }
}

} // namespace player_overlay_detail

using namespace player_overlay_detail;

void PLAYERTEX_setCanvas(ShapeRecord* canvas) {
    gOverlayCanvas = canvas;
}

ShapeRecord* PLAYERTEX_canvas() {
    return gOverlayCanvas;
}

bool PLAYERTEX_region(uint32_t key, int* x, int* y, int* width, int* height) {
    *x = *y = *width = *height = 0;
    if (!gOverlayCanvas) return false;
    // A temporary page wrapped round the canvas, because the region search takes a page and not a
    // shape.
    TexturePage page{};
    page.shape = gOverlayCanvas;
    page.pageId = 0x756E6971u; // 'uniq'
    return SGSM_findShapeRegion(&page, key, x, y, width, height);
}

uint32_t PLAYERTEX_clearValue(const ShapeRecord* shape) {
    return shape && SHAPE_getBitsPerPixel(shape) == 8 ? 255u : 0u;
}

void PLAYERTEX_clearCanvas() {
    if (!withTarget(gOverlayCanvas)) return;
    DRAW_fillClipRect(PLAYERTEX_clearValue(gOverlayCanvas));
    DRAW_resetTarget();
}

void PLAYERTEX_clearRegion(uint32_t key) {
    int x, y, w, h;
    if (!PLAYERTEX_region(key, &x, &y, &w, &h) || w <= 0 || h <= 0) return;
    const uint32_t clear = PLAYERTEX_clearValue(gOverlayCanvas);
    // Rows and columns past the canvas edge are skipped, and only level 0 is written.
    for (int row = y; row < y + h && row < SHAPE_height(gOverlayCanvas); ++row)
        for (int col = x; col < x + w && col < SHAPE_width(gOverlayCanvas); ++col)
            SHAPE_setPixel(gOverlayCanvas, col, row, 0, clear);
}

void PLAYERTEX_drawIntoRegion(const ShapeRecord* source, uint32_t key, int x, int y, int w, int h,
                              int gridWidth, int gridHeight) {
    int rx, ry, rw, rh;
    if (!source || gridWidth <= 0 || gridHeight <= 0 || !PLAYERTEX_region(key, &rx, &ry, &rw, &rh))
        return;
    // Grid units to canvas pixels: a region 128 wide under a 64-wide grid has sx = 2, so x = 10
    // lands 20 pixels into the region.
    const float sx = float(rw) / float(gridWidth), sy = float(rh) / float(gridHeight);
    const int dw = int(float(w) * sx), dh = int(float(h) * sy);
    // Sizes are cut to whole pixels, so a part 3 units wide at a scale of 0.25 comes to 0 and is
    // not drawn.
    if (dw <= 0 || dh <= 0 || !withTarget(gOverlayCanvas)) return;
    DRAW_blitScaled(source, rx + int(float(x) * sx), ry + int(float(y) * sy), dw, dh);
    DRAW_resetTarget();
}

// The same rectangle goes to both regions in 64ths of each, so they may differ in size; a missing
// region does not stop the other.
void PLAYERTEX_drawBackAndFront(const ShapeRecord* source, int x, int y, int w, int h) {
    PLAYERTEX_drawIntoRegion(source, kOverlayBackNumber, x, y, w, h, 64, 64);
    PLAYERTEX_drawIntoRegion(source, kOverlayFrontNumber, x, y, w, h, 64, 64);
}

void PLAYERTEX_drawShorts(const ShapeRecord* source, int x, int y, int w, int h) {
    PLAYERTEX_drawIntoRegion(source, kOverlayShortsRight, x, y, w, h, 32, 32);
    PLAYERTEX_drawIntoRegion(source, kOverlayShortsLeft, x, y, w, h, 32, 32);
}

void PLAYERTEX_drawName(const ShapeRecord* name) {
    if (!name) return;
    for (const uint32_t key : {kOverlayNameBottom, kOverlayNameTop}) {
        // Cleared first because the old name would otherwise remain wherever the blit leaves
        // pixels alone.
        PLAYERTEX_clearRegion(key);
        int x, y, w, h;
        if (PLAYERTEX_region(key, &x, &y, &w, &h) && w > 0 && h > 0 && withTarget(gOverlayCanvas)) {
            DRAW_blitScaled(name, x, y, w, h);
            DRAW_resetTarget();
        }
    }
}

TexturePage* PLAYERTEX_createOverlayPage() {
    if (!gOverlayCanvas) return nullptr;
    const int w = SHAPE_width(gOverlayCanvas), h = SHAPE_height(gOverlayCanvas);
    int levels = 0;
    // Counts halvings until the shorter side is 1: 256 x 128 gives 7 levels, the last 2 x 1.
    while ((w >> (levels + 1)) > 0 && (h >> (levels + 1)) > 0)
        ++levels;
    return SGSM_createFontPage4444(nullptr, w, h, 0xFFFFFFu, levels, 0x756E6971u); // 'uniq'
}

// Needs the canvas set first; null when the region is missing or empty.
TexturePage* PLAYERTEX_createNamePage() {
    int x, y, w, h;
    if (!PLAYERTEX_region(kOverlayNameBottom, &x, &y, &w, &h) || w <= 0 || h <= 0) return nullptr;
    return SGSM_createFontPage4444(nullptr, w, h, 0xFFFFFFu, 0, 0x706C7220u); // 'plr '
}

void PLAYERTEX_reduceInto(TexturePage* page) {
    if (!gOverlayCanvas || !page || !page->shape) return;
    ShapeRecord* target = page->shape;
    // Textures stay detached while the pixels change. The early return stands before this call, so
    // each detach is matched by the rebind at the end.
    SGSM_detachAllTextures();
    if (ShapeRecord* palette = SHAPE_findPalette(target); palette && SHAPE_width(palette) > 0) {
        const int width = SHAPE_width(gOverlayCanvas), height = SHAPE_height(gOverlayCanvas);
        const std::vector<uint32_t> argb = canvasArgb(gOverlayCanvas);
        uint32_t clusters[32];
        const int entries = SHAPE_width(palette);
        const int count =
            PLAYERTEX_buildPalette(argb.data(), width, height, std::min(entries, 32), clusters);
        for (int k = 0; k < count; ++k)
            writePaletteEntry(palette, k, clusters[k]);
        // Only the area both shapes share is written, while the canvas's full width remains the
        // row stride of argb.
        const int w = std::min(width, SHAPE_width(target)),
                  h = std::min(height, SHAPE_height(target));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SHAPE_setPixel(
                    target, x, y, 0,
                    uint32_t(PLAYERTEX_nearest(clusters, count,
                                               argb[size_t(y) * size_t(width) + size_t(x)], 0)));
        // Must follow the palette writes, since the mip colours are read back from the shape's own
        // palette.
        PLAYERTEX_buildPaletteMips(target, 0);
    } else {
        if (withTarget(target)) {
            // Clears what an earlier reduction left wherever the canvas does not reach.
            DRAW_fillClipRect(0);
            DRAW_blit(gOverlayCanvas, 0, 0);
            DRAW_resetTarget();
        }
        PLAYERTEX_build4444Mips(target);
    }
    SGSM_rebindAllTextures();
}

void PLAYERTEX_buildPaletteMips(ShapeRecord* shape, int limit) {
    ShapeRecord* palette = shape ? SHAPE_findPalette(shape) : nullptr;
    if (!palette) return;
    uint32_t table[256];
    const uint32_t* colours = SHAPE_expandPalette(shape, table);
    const int entries = std::min(SHAPE_width(palette), 256);
    buildMips(
        shape, [&](uint32_t raw) { return colours[raw & 255]; },
        [&](uint32_t argb) { return uint32_t(PLAYERTEX_nearest(colours, entries, argb, limit)); });
}

void PLAYERTEX_build4444Mips(ShapeRecord* shape) {
    if (!shape) return;
    buildMips(
        shape,
        [](uint32_t p) {
            // Each 4-bit channel moves to the top half of a byte with zeros below, and the writer
            // takes that half back, so 0xF80F becomes 0xF08000F0 and returns unchanged.
            return (p >> 12 & 15) << 28 | (p >> 8 & 15) << 20 | (p >> 4 & 15) << 12 | (p & 15) << 4;
        },
        [](uint32_t c) {
            return (c >> 24 & 0xF0) << 8 | (c >> 16 & 0xF0) << 4 | (c >> 8 & 0xF0) |
                   (c & 0xF0) >> 4;
        });
}

uint32_t PLAYERTEX_distance(uint32_t a, uint32_t b) {
    const auto d = [&](int shift) {
        return uint32_t(std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    };
    // Alpha weighs as much as the three colours together, so the range is 0 to 1530; opaque
    // against alpha 128 of the same colour is 3 * 127 = 381.
    return d(16) + d(8) + d(0) + 3 * d(24);
}

int PLAYERTEX_nearest(const uint32_t* palette, int count, uint32_t colour, int limit) {
    // An empty palette also answers 0, which looks the same as a match on the first entry.
    if (!palette || count <= 0) return 0;
    const int n = limit > 0 && limit < count ? limit : count;
    int best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (int i = 0; i < n; ++i) {
        const uint32_t d = PLAYERTEX_distance(palette[i], colour);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
        // Entry order matters here: with distances 70 and then 0, the first entry is returned.
        if (bestDistance <= 79) break;
    }
    return best;
}

int PLAYERTEX_buildPalette(const uint32_t* argb, int width, int height, int limit,
                           uint32_t* palette) {
    if (!argb || !palette || width <= 0 || height <= 0 || limit <= 0) return 0;
    if (limit > 32) limit = 32;
    std::vector<uint16_t> bins(4096, 0);
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8) {
            const uint32_t p = argb[size_t(y) * size_t(width) + size_t(x)];
            // The top three bits of each channel form a 12-bit index, alpha highest: 0xFF804020
            // gives 7 * 512 + 4 * 64 + 2 * 8 + 1 = 3857.
            const uint32_t bin = (p >> 29) * 512 + ((p >> 21) & 7) * 64 + ((p >> 13) & 7) * 8 +
                                 ((p >> 5) & 7);
            // The count stops at 65535; wrapping round would make a very common colour look rare
            // or absent.
            if (bins[bin] != 0xFFFF) ++bins[bin];
        }
    std::vector<Cluster> clusters;
    for (uint32_t bin = 0; bin < 4096; ++bin) {
        if (!bins[bin]) continue;
        // The middle of a 32-wide bin, so channels run from 16 to 240 and that example becomes
        // 0xF0905030.
        const auto centre = [](uint32_t k) { return int(32 * k + 16); };
        addCluster(clusters,
                   {bins[bin], centre((bin >> 6) & 7), centre((bin >> 3) & 7), centre(bin & 7),
                    centre(bin >> 9)},
                   size_t(limit));
    }
    const int n = int(clusters.size());
    for (int k = 0; k < n; ++k)
        palette[k] = argbOf(clusters[size_t(k)]);
    // No cluster channel falls below 16, so none is fully transparent by itself. Every distance to
    // 0 is at least 96, above the early stop of 79, so the search really finds the nearest. A lone
    // entry becomes 0 too.
    if (n > 0) palette[PLAYERTEX_nearest(palette, n, 0u, 0)] = 0u;
    return n;
}
