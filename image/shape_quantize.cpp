/*
 * Turns a true-colour image into palette indices: it counts pixels per alpha band, divides the
 * palette among the bands and cuts each band's colour grid into boxes whose average colours become
 * the entries. The cuts also fill a table from band and reduced colour to index, through which
 * SHAPE_quantize maps the pixels. Separate functions build and free inverse tables for a given
 * palette and search for the nearest entry. The random state, the mask and the list of live tables
 * are shared globals, so calls must not overlap, and the palette split depends on earlier random
 * draws unless the generator is reseeded.
 */
#include "image/shape_quantize.h"

#include "image/shape_convert.h"
#include "image/shape_hooks.h"
#include "platform/exit_list.h"

#include <cmath>
#include <cstring>

namespace shape_quantize_detail {

constexpr int kCells = 17 * 33 * 17; // 9537: 16 x 32 x 16 cells plus a zero plane on each axis
constexpr int kPlaneR = 33 * 17;     // 561
constexpr int kPlaneG = 17;

struct Band {
    int low, high, alpha;
    double weight;
};
// The ranges ascend from 0 to 255 without gaps, which SHAPE_alphaBand needs because it compares
// only the upper bounds. The weight is the chance that one trial in shareEntries wins an entry for
// the band; the eight weights add up to 1.
constexpr Band kBands[SHAPE_ALPHA_BANDS] = {
    {0, 17, 0, 0.0325},      {18, 54, 37, 0.05},    {55, 90, 73, 0.08},    {91, 127, 109, 0.1},
    {128, 163, 146, 0.1375}, {164, 200, 182, 0.16}, {201, 236, 219, 0.21}, {237, 255, 255, 0.23},
};

uint32_t gRandomState = 1;
uint8_t gMask[256];
bool gMaskReady = false;

// Tables made by SHAPE_makeInverseTable that are still alive; the exit function frees the
// current table only when it is one of them.
constexpr int kTracked = 16;
const uint8_t* gMade[kTracked];

// When all slots are taken the table is not recorded, and freeCurrentAtExit then leaves it alone.
void track(const uint8_t* table) {
    for (const uint8_t*& slot : gMade)
        if (!slot) {
            slot = table;
            return;
        }
}
// Clearing the slot matters: a stale address could later match a different block and lead to a
// second release.
bool untrack(const uint8_t* table) {
    for (const uint8_t*& slot : gMade)
        if (slot == table) {
            slot = nullptr;
            return true;
        }
    return false;
}

// A current table that was set by someone else is not in the list and is left to its owner. The
// pointer is cleared before the release so that it never names a freed block.
void freeCurrentAtExit() {
    const uint8_t* current = SHAPE_currentInverseTable();
    if (current && untrack(current)) {
        SHAPE_setCurrentInverseTable(nullptr);
        SHAPE_release(const_cast<uint8_t*>(current));
    }
}

// Box of cells, half-open below: covers r0 + 1 .. r1 and so on.
struct Box {
    // The volume counts grid cells, not pixels. With r0 = 0 and r1 = 5 the box holds the red cells
    // 1 to 5, and a neighbour starting at r0 = 5 shares no cell with it.
    int r0, r1, g0, g1, b0, b1, volume;
};

// Working state of one band's cuts: cumulative moments over the cell grid.
struct Moments {
    // Pixel count, sums of red, green and blue, and the sum of squared components. They hold
    // per-cell values until cumulate turns them into prefix sums in place; volume, bottom and top
    // are meaningful only after that.
    int64_t* wt;
    int64_t* mr;
    int64_t* mg;
    int64_t* mb;
    float* m2;
};

// Red moves by 561, green by 17 and blue by 1. Coordinate 0 on an axis is the zero plane, so the
// last cell is 16 x 561 + 32 x 17 + 16 = 9536.
inline int cell(int r, int g, int b) {
    return r * kPlaneR + g * kPlaneG + b;
}

// Sum over a box by inclusion and exclusion of its eight corners in the prefix sums. The lower
// corners may lie on coordinate 0, which is why those planes have to exist and stay zero.
template <typename T> T volume(const Box& c, const T* m) {
    return m[cell(c.r1, c.g1, c.b1)] - m[cell(c.r1, c.g1, c.b0)] - m[cell(c.r1, c.g0, c.b1)] +
           m[cell(c.r1, c.g0, c.b0)] - m[cell(c.r0, c.g1, c.b1)] + m[cell(c.r0, c.g1, c.b0)] +
           m[cell(c.r0, c.g0, c.b1)] - m[cell(c.r0, c.g0, c.b0)];
}

enum Axis { RED, GREEN, BLUE };

// The part of a box's moment that lies below the plane of the box's lower bound on the axis.
int64_t bottom(const Box& c, Axis axis, const int64_t* m) {
    // This part does not depend on the cut position, so maximize takes it once per axis and adds
    // top for each position. The two together give the sum of the half below the cut.
    switch (axis) {
    case RED:
        return -m[cell(c.r0, c.g1, c.b1)] + m[cell(c.r0, c.g1, c.b0)] + m[cell(c.r0, c.g0, c.b1)] -
               m[cell(c.r0, c.g0, c.b0)];
    case GREEN:
        return -m[cell(c.r1, c.g0, c.b1)] + m[cell(c.r1, c.g0, c.b0)] + m[cell(c.r0, c.g0, c.b1)] -
               m[cell(c.r0, c.g0, c.b0)];
    default:
        return -m[cell(c.r1, c.g1, c.b0)] + m[cell(c.r1, c.g0, c.b0)] + m[cell(c.r0, c.g1, c.b0)] -
               m[cell(c.r0, c.g0, c.b0)];
    }
}

// The same at position pos on the axis.
int64_t top(const Box& c, Axis axis, int pos, const int64_t* m) {
    switch (axis) {
    case RED:
        return m[cell(pos, c.g1, c.b1)] - m[cell(pos, c.g1, c.b0)] - m[cell(pos, c.g0, c.b1)] +
               m[cell(pos, c.g0, c.b0)];
    case GREEN:
        return m[cell(c.r1, pos, c.b1)] - m[cell(c.r1, pos, c.b0)] - m[cell(c.r0, pos, c.b1)] +
               m[cell(c.r0, pos, c.b0)];
    default:
        return m[cell(c.r1, c.g1, pos)] - m[cell(c.r1, c.g0, pos)] - m[cell(c.r0, c.g1, pos)] +
               m[cell(c.r0, c.g0, pos)];
    }
}

// Squared distance of the box's pixels from their mean, summed and not divided by the count. Two
// pixels that differ only in red, 10 and 20, give 500 - 30 x 30 / 2 = 50. An empty box gives 0, so
// it is never picked for a cut.
float variance(const Box& c, const Moments& m) {
    const double w = double(volume(c, m.wt));
    if (w == 0.0) return 0.0f;
    const double r = double(volume(c, m.mr)), g = double(volume(c, m.mg)),
                 b = double(volume(c, m.mb));
    const double x = double(volume(c, m.m2));
    return float(x - (r * r + g * g + b * b) / w);
}

// The best value over the cut positions strictly inside the box along the axis; cut = -1 when
// no position leaves weight on both sides.
float maximize(const Box& c, Axis axis, int first, int last, int* cut, int64_t wr, int64_t wg,
               int64_t wb, int64_t ww, const Moments& m) {
    // The sum of squares of the whole box is the same for every cut, so the least remaining
    // variance is found where the squared sums divided by the weights, added over both halves, are
    // largest. For reds 10 and 20 the cut between them gives 100 + 400 = 500, against 450 uncut.
    const int64_t baseR = bottom(c, axis, m.mr), baseG = bottom(c, axis, m.mg),
                  baseB = bottom(c, axis, m.mb), baseW = bottom(c, axis, m.wt);
    float best = 0.0f;
    *cut = -1;
    // Callers pass the lower bound + 1 and the upper bound, which is excluded, so a box one cell
    // thick on this axis has no positions to try.
    for (int i = first; i < last; ++i) {
        const int64_t hr = baseR + top(c, axis, i, m.mr), hg = baseG + top(c, axis, i, m.mg),
                      hb = baseB + top(c, axis, i, m.mb), hw = baseW + top(c, axis, i, m.wt);
        // A position with no pixels on one side would divide by zero and separate nothing.
        if (hw == 0) continue;
        float value =
            float((double(hr) * double(hr) + double(hg) * double(hg) + double(hb) * double(hb)) /
                  double(hw));
        const int64_t rr = wr - hr, rg = wg - hg, rb = wb - hb, rw = ww - hw;
        if (rw == 0) continue;
        value +=
            float((double(rr) * double(rr) + double(rg) * double(rg) + double(rb) * double(rb)) /
                  double(rw));
        if (value > best) {
            best = value;
            *cut = i;
        }
    }
    return best;
}

// Splits a in two: a keeps the lower part and b receives the upper. On false a is unchanged and b
// is not written.
bool cutBox(Box* a, Box* b, const Moments& m) {
    const int64_t wr = volume(*a, m.mr), wg = volume(*a, m.mg), wb = volume(*a, m.mb),
                  ww = volume(*a, m.wt);
    int cutR = -1, cutG = -1, cutB = -1;
    const float maxR = maximize(*a, RED, a->r0 + 1, a->r1, &cutR, wr, wg, wb, ww, m);
    const float maxG = maximize(*a, GREEN, a->g0 + 1, a->g1, &cutG, wr, wg, wb, ww, m);
    const float maxB = maximize(*a, BLUE, a->b0 + 1, a->b1, &cutB, wr, wg, wb, ww, m);
    Axis axis;
    // Ties go to red, and only red needs the check for a missing cut. Green or blue is reached
    // only with a value above red's, which is at least 0, and a value above 0 means that maximize
    // has set a position.
    if (maxR >= maxG && maxR >= maxB) {
        axis = RED;
        if (cutR < 0) return false;
    } else if (maxG >= maxR && maxG >= maxB) {
        axis = GREEN;
    } else {
        axis = BLUE;
    }
    // The upper corner has to be copied before the switch, which lowers one of a's upper bounds to
    // the cut.
    b->r1 = a->r1;
    b->g1 = a->g1;
    b->b1 = a->b1;
    switch (axis) {
    case RED:
        b->r0 = a->r1 = cutR;
        b->g0 = a->g0;
        b->b0 = a->b0;
        break;
    case GREEN:
        b->g0 = a->g1 = cutG;
        b->r0 = a->r0;
        b->b0 = a->b0;
        break;
    case BLUE:
        b->b0 = a->b1 = cutB;
        b->r0 = a->r0;
        b->g0 = a->g0;
        break;
    }
    a->volume = (a->r1 - a->r0) * (a->g1 - a->g0) * (a->b1 - a->b0);
    b->volume = (b->r1 - b->r0) * (b->g1 - b->g0) * (b->b1 - b->b0);
    return true;
}

// Three-dimensional prefix sums over the inner cells.
void cumulate(const Moments& m) {
    int64_t areaW[33], areaR[33], areaG[33], areaB[33];
    float area2[33];
    for (int r = 1; r <= 16; ++r) {
        for (int i = 0; i <= 32; ++i) {
            areaW[i] = areaR[i] = areaG[i] = areaB[i] = 0;
            area2[i] = 0.0f;
        }
        for (int g = 1; g <= 32; ++g) {
            int64_t lineW = 0, lineR = 0, lineG = 0, lineB = 0;
            float line2 = 0.0f;
            for (int b = 1; b <= 16; ++b) {
                const int i = cell(r, g, b);
                lineW += m.wt[i];
                lineR += m.mr[i];
                lineG += m.mg[i];
                lineB += m.mb[i];
                line2 += m.m2[i];
                areaW[b] += lineW;
                areaR[b] += lineR;
                areaG[b] += lineG;
                areaB[b] += lineB;
                area2[b] += line2;
                const int below = i - kPlaneR;
                m.wt[i] = m.wt[below] + areaW[b];
                m.mr[i] = m.mr[below] + areaR[b];
                m.mg[i] = m.mg[below] + areaG[b];
                m.mb[i] = m.mb[below] + areaB[b];
                m.m2[i] = m.m2[below] + area2[b];
            }
        }
    }
}

// Palette entries per band (step 4 of the quantiser: a random share, then scaled to count).
void shareEntries(const int64_t pixels[SHAPE_ALPHA_BANDS], int count,
                  int entries[SHAPE_ALPHA_BANDS]) {
    int total = 0;
    for (int band = SHAPE_ALPHA_BANDS - 1; band >= 0; --band) {
        entries[band] = 0;
        const int64_t trials = int64_t(std::sqrt(double(pixels[band])));
        for (int64_t t = 0; t < trials; ++t)
            if (double(SHAPE_quantizerRandom()) / 32767.0 < kBands[band].weight) {
                ++entries[band];
                ++total;
            }
    }
    // At least one per band, even for a band without pixels, which also keeps the total from being
    // zero in the division below.
    for (int band = 0; band < SHAPE_ALPHA_BANDS; ++band)
        if (entries[band] == 0) {
            entries[band] = 1;
            ++total;
        }
    int sum = 0;
    for (int band = SHAPE_ALPHA_BANDS - 1; band >= 0; --band) {
        // Truncation makes the sum fall short of count; in the example above it is 174 + 7 x 11 =
        // 251, leaving a remainder of 5.
        entries[band] = int(double(entries[band]) / double(total) * double(count));
        sum += entries[band];
    }
    int remainder = count - sum;
    for (int band = SHAPE_ALPHA_BANDS - 1; band >= 0; --band) {
        // Only a band that has pixels but was scaled down to nothing is given an entry, first from
        // the remainder and then from the band with the most entries, where band 0 is never the
        // donor.
        if (pixels[band] == 0 || entries[band] != 0) continue;
        if (remainder > 0) {
            --remainder;
        } else {
            int donor = SHAPE_ALPHA_BANDS - 1;
            for (int b = SHAPE_ALPHA_BANDS - 1; b >= 1; --b)
                if (entries[b] > entries[donor]) donor = b;
            --entries[donor];
        }
        entries[band] = 1;
    }
    // What is left goes to the opaque band, so the shares add up to count: 174 + 5 = 179 in the
    // example.
    entries[SHAPE_ALPHA_BANDS - 1] += remainder;
}

// Packs 3 bits of band, 4 of red, 5 of green and 4 of blue into 16 bits. Band 7 with white gives
// 65535, the last byte of the table, and band 1 with black gives 8192.
inline int bandedIndex(int band, uint32_t r, uint32_t g, uint32_t b) {
    return int((((uint32_t(band) << 4 | r >> 4) << 5 | g >> 3) << 4) | b >> 4);
}

// The result 0 doubles as the sign of an unsupported palette type, which SHAPE_quantize refuses.
int paletteBitsOf(int paletteType) {
    switch (paletteType) {
    case SHAPE_PAL_8888:
        return 32;
    case SHAPE_PAL_888:
        return 24;
    case SHAPE_PAL_565:
        return 16;
    case SHAPE_PAL_1555:
        return 15;
    case SHAPE_PAL_RGB6:
        return 18;
    default:
        return 0;
    }
}

// Fills the banded table and the colour table for every band, as the bands' shares allow.
void quantizeBands(const uint8_t* pixels, int width, int height, int pitch,
                   const int entries[SHAPE_ALPHA_BANDS], int count, const Moments& m,
                   uint8_t* banded, uint32_t* colours) {
    // A band never makes more boxes than the entries left in the palette, so count elements are
    // enough for each band in turn.
    Box* boxes = new Box[size_t(count)];
    float* vv = new float[size_t(count)];
    int base = 0, carry = 0;
    for (int band = 0; band < SHAPE_ALPHA_BANDS; ++band) {
        const int n = entries[band];
        if (n <= 0) continue;
        // The grids are reused by each band, so the previous band's prefix sums must be wiped,
        // zero planes included.
        std::memset(m.wt, 0, sizeof(int64_t) * kCells);
        std::memset(m.mr, 0, sizeof(int64_t) * kCells);
        std::memset(m.mg, 0, sizeof(int64_t) * kCells);
        std::memset(m.mb, 0, sizeof(int64_t) * kCells);
        std::memset(m.m2, 0, sizeof(float) * kCells);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = pixels + size_t(y) * size_t(pitch);
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + 4 * x;
                if (p[3] < kBands[band].low || p[3] > kBands[band].high) continue;
                const int b = p[0], g = p[1], r = p[2];
                // The + 1 keeps pixels off the zero planes: red 255 lands in 16, green 255 in 32,
                // and black in cell (1, 1, 1).
                const int i = cell((r >> 4) + 1, (g >> 3) + 1, (b >> 4) + 1);
                m.wt[i] += 1;
                m.mr[i] += r;
                m.mg[i] += g;
                m.mb[i] += b;
                m.m2[i] += float(r * r + g * g + b * b);
            }
        }
        cumulate(m);
        // Entries that earlier bands could not use are offered to this one. In the example of 4096
        // opaque pixels, bands 0 to 6 make one box each out of 11, so band 7 may make 179 + 70 =
        // 249, just the 256 - 7 that remain.
        int want = n + carry;
        if (want > count - base) want = count - base;
        int made = 1;
        boxes[0] = {0, 16, 0, 32, 0, 16, 16 * 32 * 16};
        int next = 0;
        for (int i = 1; i < want; ++i) {
            if (cutBox(&boxes[next], &boxes[i], m)) {
                // A single cell cannot be cut further, so it is given 0 whatever its spread.
                vv[next] = boxes[next].volume > 1 ? variance(boxes[next], m) : 0.0f;
                vv[i] = boxes[i].volume > 1 ? variance(boxes[i], m) : 0.0f;
            } else {
                // The box cannot be cut. Zero keeps it from being chosen again, and stepping i
                // back lets the next round fill the same slot from another box.
                vv[next] = 0.0f;
                --i;
            }
            next = 0;
            float best = vv[0];
            for (int k = 1; k <= i; ++k)
                if (vv[k] > best) {
                    best = vv[k];
                    next = k;
                }
            made = i + 1;
            // No box has any variance left, so further entries would gain nothing; the unused ones
            // go to the next band through carry.
            if (best <= 0.0f) break;
        }
        if (want <= 0) made = 0;
        for (int j = 0; j < made; ++j) {
            const Box& c = boxes[j];
            // The boxes of a band cover its whole grid without overlap, so cells that no pixel
            // fell into get an index too. The shifts undo those in bandedIndex, and the - 1
            // removes the offset of the zero plane.
            for (int r = c.r0 + 1; r <= c.r1; ++r)
                for (int g = c.g0 + 1; g <= c.g1; ++g)
                    for (int b = c.b0 + 1; b <= c.b1; ++b)
                        banded[bandedIndex(band, uint32_t(r - 1) << 4, uint32_t(g - 1) << 3,
                                           uint32_t(b - 1) << 4)] = uint8_t(base + j);
            const int64_t w = volume(c, m.wt);
            // A box without pixels has no mean; its entry keeps the zero that the caller filled
            // in.
            if (w != 0)
                colours[base + j] =
                    uint32_t(kBands[band].alpha) << 24 | uint32_t(volume(c, m.mr) / w) << 16 |
                    uint32_t(volume(c, m.mg) / w) << 8 | uint32_t(volume(c, m.mb) / w);
        }
        base += made;
        carry = n + carry - made;
    }
    delete[] boxes;
    delete[] vv;
}

// The bytes are stored lowest first whatever the host's byte order, and the smaller of count and
// the palette's width limits the writing.
void writePalette(ShapeRecord* palette, const uint32_t* colours, int count) {
    const int type = SHAPE_type(palette);
    const int bytes = SHAPE_storageBits(SHAPE_bitsOfType(type)) / 8;
    uint8_t* p = SHAPE_pixels(palette);
    const int entries = SHAPE_width(palette);
    for (int j = 0; j < count && j < entries; ++j) {
        const uint32_t c = SHAPE_packColour(type, colours[j]);
        for (int k = 0; k < bytes; ++k)
            p[j * bytes + k] = uint8_t(c >> (8 * k));
    }
}

} // namespace shape_quantize_detail

using namespace shape_quantize_detail;

// Alpha 60 is above 17 and 54 but not above 90, so it falls in band 2, whose entries carry alpha
// 73. A value over 255 gives the last band, a negative one band 0.
int SHAPE_alphaBand(int alpha) {
    for (int band = 0; band < SHAPE_ALPHA_BANDS; ++band)
        if (alpha <= kBands[band].high) return band;
    return SHAPE_ALPHA_BANDS - 1;
}

int SHAPE_bandAlpha(int band) {
    return band >= 0 && band < SHAPE_ALPHA_BANDS ? kBands[band].alpha : 0;
}

void SHAPE_seedQuantizer(uint32_t seed) {
    gRandomState = seed;
}

// Unsigned arithmetic wraps at 32 bits by design. From seed 1 the state becomes 1103527590 and the
// first result is 16838.
int SHAPE_quantizerRandom() {
    gRandomState = gRandomState * 1103515245u + 12345u;
    return int((gRandomState / 65536u) % 32768u);
}

// The mask is filled on the first call only, so changes made through the pointer last and affect
// later searches by SHAPE_nearestColour.
uint8_t* SHAPE_paletteMask() {
    if (!gMaskReady) {
        std::memset(gMask, 1, sizeof gMask);
        gMaskReady = true;
    }
    return gMask;
}

// Alpha plays no part in the distance. If the mask excludes all entries the result is 0.
int SHAPE_nearestColour(const uint32_t* palette, uint32_t argb) {
    if (!palette) palette = SHAPE_defaultPalette();
    const uint8_t* mask = SHAPE_paletteMask();
    const int r = int(argb >> 16 & 255), g = int(argb >> 8 & 255), b = int(argb & 255);
    int best = 99999, index = 0;
    for (int i = 0; i < 256; ++i) {
        if (!mask[i]) continue;
        const int dr = int(palette[i] >> 16 & 255) - r, dg = int(palette[i] >> 8 & 255) - g,
                  db = int(palette[i] & 255) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

// Tries all 256 entries on all 32768 cells, keeping the best distance so far per cell. It does not
// consult the palette mask.
uint8_t* SHAPE_makeInverseTable(const uint32_t* palette) {
    SYS_addexit(&freeCurrentAtExit);
    if (!palette) palette = SHAPE_defaultPalette();
    uint8_t* table = static_cast<uint8_t*>(SHAPE_allocNamed("inversetbl", 32768, 0));
    if (!table) return nullptr;
    uint32_t* distance = static_cast<uint32_t*>(SHAPE_allocNamed("inversetmp", 131072, 0));
    if (!distance) {
        SHAPE_release(table);
        return nullptr;
    }
    for (int i = 0; i < 32768; ++i)
        distance[i] = 0xFFFFFFFFu;
    std::memset(table, 0, 32768);
    // Each entry's squared distance to the cell centres (8 x level + 4) spreads over the grid
    // by increments: moving one cell along an axis adds 64 x (2 x step + 1) plus the offset.
    for (int e = 0; e < 256; ++e) {
        const int cr = int(palette[e] >> 16 & 255), cg = int(palette[e] >> 8 & 255),
                  cb = int(palette[e] & 255);
        // Offsets from the entry to the centre of level 0, which is 4. For red 20 the offset is
        // -16, so the distance starts at 256 and the step at -192; the next values are 64 and then
        // 0 at level 2, whose centre is 20.
        const int dr0 = 4 - cr, dg0 = 4 - cg, db0 = 4 - cb;
        int64_t distR = int64_t(dr0) * dr0;
        int64_t stepR = 2 * 8 * int64_t(dr0) + 64;
        uint32_t* d = distance;
        uint8_t* t = table;
        for (int r = 0; r < 32; ++r, distR += stepR, stepR += 128) {
            int64_t distG = distR + int64_t(dg0) * dg0;
            int64_t stepG = 2 * 8 * int64_t(dg0) + 64;
            for (int g = 0; g < 32; ++g, distG += stepG, stepG += 128) {
                int64_t dist = distG + int64_t(db0) * db0;
                int64_t stepB = 2 * 8 * int64_t(db0) + 64;
                for (int b = 0; b < 32; ++b, dist += stepB, stepB += 128, ++d, ++t)
                    if (uint32_t(dist) < *d) {
                        *d = uint32_t(dist);
                        *t = uint8_t(e);
                    }
            }
        }
    }
    SHAPE_release(distance);
    track(table);
    return table;
}

// The current pointer and the tracking slot are cleared before the block goes, so neither the
// mapping code nor the exit function can meet a freed table. A table that was never tracked is
// released as well.
void SHAPE_freeInverseTable(const uint8_t* table) {
    const uint8_t* current = SHAPE_currentInverseTable();
    if (!table) table = current;
    if (!table) return;
    if (table == current) SHAPE_setCurrentInverseTable(nullptr);
    untrack(table);
    SHAPE_release(const_cast<uint8_t*>(table));
}

ShapeRecord* SHAPE_quantize(const ShapeRecord* shape, int pixelType, int paletteType, int count,
                            int memtype) {
    if (!shape) {
        SHAPE_setError(SHAPE_ERROR_NULL, "SHAPE_quantize - NO SHAPE");
        return nullptr;
    }
    const int bits = pixelType == SHAPE_INDEX4 ? 4 : 8;
    const int paletteBits = paletteBitsOf(paletteType);
    if ((pixelType != SHAPE_INDEX4 && pixelType != SHAPE_INDEX8) || paletteBits == 0) {
        SHAPE_setError(SHAPE_ERROR_NO_ROUTE,
                       "SHAPE_quantize - PIXEL TYPE ($%02x) OR PALETTE TYPE ($%02x) NOT POSSIBLE",
                       pixelType, paletteType);
        return nullptr;
    }
    // More colours than the indices can name would wrap into wrong entries.
    const int most = bits == 4 ? 16 : 256;
    if (count > most) count = most;
    if (count < 1) count = 1;
    const int width = SHAPE_width(shape), height = SHAPE_height(shape);

    const bool swizzled = (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED) != 0;
    ShapeRecord* wide = nullptr;
    const ShapeRecord* source = shape;
    // The loops below read four bytes per pixel in blue, green, red, alpha order and row by row,
    // so other layouts go through a converted copy.
    if (SHAPE_type(shape) != SHAPE_8888 || swizzled) {
        wide = SHAPE_converttype(shape, SHAPE_8888, 1, 0, 0);
        if (!wide) return nullptr;
        source = wide;
    }
    ShapeRecord* result = SHAPE_createSingle(width, height, bits, paletteBits, memtype);
    uint8_t* banded = static_cast<uint8_t*>(SHAPE_allocNamed("inversetbl", 65536, 0));
    void* momentBlock = SHAPE_allocAligned("Wu Memory", sizeof(int64_t) * 4 * kCells, 16, 0, 0x100);
    float* cube = static_cast<float*>(
        SHAPE_allocAligned("Colour Cube", sizeof(float) * kCells, 16, 0, 0x100));
    uint32_t* colours =
        static_cast<uint32_t*>(SHAPE_allocNamed("Colour Table", sizeof(uint32_t) * 256, 0));
    // All five blocks are requested before the check, so this one branch cleans up whichever of
    // them were obtained.
    if (!result || !banded || !momentBlock || !cube || !colours) {
        SHAPE_free(result);
        SHAPE_release(banded);
        SHAPE_release(momentBlock);
        SHAPE_release(cube);
        SHAPE_release(colours);
        SHAPE_free(wide);
        SHAPE_setError(SHAPE_ERROR_OUT_OF_MEMORY, "SHAPE_quantize - OUT OF MEMORY");
        return nullptr;
    }
    // The shape was created from bit depths alone, so the exact types are set here, before
    // writePalette reads the palette's type.
    SHAPE_setType(result, pixelType);
    ShapeRecord* palette = SHAPE_findPalette(result);
    SHAPE_setType(palette, paletteType);
    std::memset(banded, 0, 65536);
    std::memset(colours, 0, sizeof(uint32_t) * 256);
    // The banded table is current while the pixels are mapped; whatever was current before is
    // still in use by its owner and comes back afterwards.
    const uint8_t* previous = SHAPE_currentInverseTable();
    SHAPE_setCurrentInverseTable(banded);

    const uint8_t* pixels = SHAPE_pixels(source);
    const int pitch = SHAPE_getPitch(source);
    int64_t counts[SHAPE_ALPHA_BANDS] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ++counts[SHAPE_alphaBand(pixels[size_t(y) * size_t(pitch) + 4 * size_t(x) + 3])];
    int entries[SHAPE_ALPHA_BANDS];
    shareEntries(counts, count, entries);

    int64_t* words = static_cast<int64_t*>(momentBlock);
    const Moments m = {words, words + kCells, words + 2 * kCells, words + 3 * kCells, cube};
    quantizeBands(pixels, width, height, pitch, entries, count, m, banded, colours);
    writePalette(palette, colours, count);
    SHAPE_release(colours);
    SHAPE_release(momentBlock);
    SHAPE_release(cube);

    // Looks the band up once per alpha value instead of searching the bands for each pixel.
    uint8_t bandOf[256];
    for (int a = 0; a < 256; ++a)
        bandOf[a] = uint8_t(SHAPE_alphaBand(a));
    uint8_t* out = SHAPE_pixels(result);
    const int outPitch = SHAPE_getPitch(result);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(pitch);
        uint8_t* o = out + size_t(y) * size_t(outPitch);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + 4 * x;
            const uint8_t index = banded[bandedIndex(bandOf[p[3]], p[2], p[1], p[0])];
            // Two 4-bit indices share a byte, the even pixel in the low half: pixels 4 and 5 both
            // go to byte 2. Each write keeps the other half. The count was limited to 16, so an
            // index fits.
            if (bits == 8)
                o[x] = index;
            else if (x & 1)
                o[x / 2] = uint8_t((o[x / 2] & 0x0F) | index << 4);
            else
                o[x / 2] = uint8_t((o[x / 2] & 0xF0) | (index & 0x0F));
        }
    }
    // The previous table must be current again before banded is released.
    SHAPE_setCurrentInverseTable(previous);
    SHAPE_release(banded);
    // The pixels pointer leads into this copy when one was made, so it can go only after the
    // mapping.
    SHAPE_free(wide);
    // The indices were written row by row, so a swizzled source gets its swizzled layout back
    // through a second copy, and the linear one is freed whether or not that copy succeeded.
    if (swizzled) {
        ShapeRecord* again = SHAPE_swizzleCopy(result);
        SHAPE_free(result);
        return again;
    }
    return result;
}
