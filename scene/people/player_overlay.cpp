#include "scene/people/player_overlay.h"

#include "image/draw.h"
#include "image/draw_blit.h"
#include "image/shape.h"
#include "scene/system/texture_pages.h"

#include <cstdlib>
#include <vector>

namespace player_overlay_detail {

ShapeRecord* gOverlayCanvas = nullptr;

struct Cluster {
    uint32_t count;
    int r, g, b, a;
};

uint32_t argbOf(const Cluster& c) {
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

Cluster merged(const Cluster& a, const Cluster& b) {
    const uint64_t n = uint64_t(a.count) + b.count;
    const auto mix = [&](int x, int y) {
        return n ? int((uint64_t(x) * a.count + uint64_t(y) * b.count) / n) : 0;
    };
    return {uint32_t(n), mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

uint64_t mergeCost(const Cluster& a, const Cluster& b) {
    const Cluster m = merged(a, b);
    return uint64_t(b.count) * PLAYERTEX_distance(argbOf(m), argbOf(b)) +
           uint64_t(a.count) * PLAYERTEX_distance(argbOf(m), argbOf(a));
}

// Appends a cluster; past the limit the cheapest pair of the limit + 1 is merged.
void addCluster(std::vector<Cluster>& list, const Cluster& c, size_t limit) {
    list.push_back(c);
    if (list.size() <= limit || list.size() < 2) return;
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
    list.erase(list.begin() + std::ptrdiff_t(bj));
}

bool withTarget(ShapeRecord* target) {
    return target && DRAW_setTarget(target);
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
    for (int row = y; row < y + h && row < SHAPE_height(gOverlayCanvas); ++row)
        for (int col = x; col < x + w && col < SHAPE_width(gOverlayCanvas); ++col)
            SHAPE_setPixel(gOverlayCanvas, col, row, 0, clear);
}

void PLAYERTEX_drawIntoRegion(const ShapeRecord* source, uint32_t key, int x, int y, int w, int h,
                              int gridWidth, int gridHeight) {
    int rx, ry, rw, rh;
    if (!source || gridWidth <= 0 || gridHeight <= 0 || !PLAYERTEX_region(key, &rx, &ry, &rw, &rh))
        return;
    const float sx = float(rw) / float(gridWidth), sy = float(rh) / float(gridHeight);
    const int dw = int(float(w) * sx), dh = int(float(h) * sy);
    if (dw <= 0 || dh <= 0 || !withTarget(gOverlayCanvas)) return;
    DRAW_blitScaled(source, rx + int(float(x) * sx), ry + int(float(y) * sy), dw, dh);
    DRAW_resetTarget();
}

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
    while ((w >> (levels + 1)) > 0 && (h >> (levels + 1)) > 0)
        ++levels;
    return SGSM_createFontPage4444(nullptr, w, h, 0xFFFFFFu, levels, 0x756E6971u); // 'uniq'
}

TexturePage* PLAYERTEX_createNamePage() {
    int x, y, w, h;
    if (!PLAYERTEX_region(kOverlayNameBottom, &x, &y, &w, &h) || w <= 0 || h <= 0) return nullptr;
    return SGSM_createFontPage4444(nullptr, w, h, 0xFFFFFFu, 0, 0x706C7220u); // 'plr '
}

void PLAYERTEX_reduceInto(TexturePage* page) {
    if (!gOverlayCanvas || !page || !page->shape) return;
    SGSM_detachAllTextures();
    if (withTarget(page->shape)) {
        DRAW_fillClipRect(0);
        DRAW_blit(gOverlayCanvas, 0, 0);
        DRAW_resetTarget();
    }
    SGSM_buildMipChain(page->shape);
    SGSM_rebindAllTextures();
}

uint32_t PLAYERTEX_distance(uint32_t a, uint32_t b) {
    const auto d = [&](int shift) {
        return uint32_t(std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    };
    return d(16) + d(8) + d(0) + 3 * d(24);
}

int PLAYERTEX_nearest(const uint32_t* palette, int count, uint32_t colour, int limit) {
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
            const uint32_t bin = (p >> 29) * 512 + ((p >> 21) & 7) * 64 + ((p >> 13) & 7) * 8 +
                                 ((p >> 5) & 7);
            if (bins[bin] != 0xFFFF) ++bins[bin];
        }
    std::vector<Cluster> clusters;
    for (uint32_t bin = 0; bin < 4096; ++bin) {
        if (!bins[bin]) continue;
        const auto centre = [](uint32_t k) { return int(32 * k + 16); };
        addCluster(clusters,
                   {bins[bin], centre((bin >> 6) & 7), centre((bin >> 3) & 7), centre(bin & 7),
                    centre(bin >> 9)},
                   size_t(limit));
    }
    const int n = int(clusters.size());
    for (int k = 0; k < n; ++k)
        palette[k] = argbOf(clusters[size_t(k)]);
    if (n > 0) palette[PLAYERTEX_nearest(palette, n, 0u, 0)] = 0u;
    return n;
}
