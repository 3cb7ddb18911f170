/*
 * Compresses a 32-bit picture into a palette, a base plane holding one palette offset per block,
 * and a delta plane holding a few index bits per pixel. GST_encode reduces blocks to six-byte
 * features, groups them with Splitter, then runs Splitter again on sample pixels of a group to get
 * its run of colours. Splitter reorders its input in place, so the encoder keeps an unsorted copy
 * of the features and an index array that follows the moves. The planes are written last, because
 * they need the final groups and the finished palette. Working memory comes from Scratch and goes
 * back on every return path.
 */
#include "image/gst/gst_encode.h"

#include "image/gst/gst_shape.h"

#include <cmath>
#include <cstring>

namespace gst_encode_detail {

// Squares of byte differences, i + 256 -> i * i for i = -256..255.
struct SquareTable {
    int v[512];
    constexpr SquareTable() : v() {
        for (int i = -256; i < 256; ++i)
            v[i + 256] = i * i;
    }
};
constexpr SquareTable kSquares;

// The argument must lie in -256..255, which a difference of two bytes satisfies; -3 reads slot 253
// and gives 9.
inline int square(int difference) {
    return kSquares.v[difference + 256];
}

// Working blocks from the codec's allocator, given back when the scope ends.
class Scratch {
  public:
    explicit Scratch(GstAllocator* allocator) : allocator_(allocator) {}
    ~Scratch() {
        for (int i = 0; i < count_; ++i)
            allocator_->release(blocks_[i], 0);
    }
    // Returns null when the allocator fails or the table is full, so callers test the result. No
    // constructor runs, which limits T to plain data. A request for zero elements still asks for
    // one byte.
    template <typename T> T* take(size_t n) {
        if (count_ == kMost) return nullptr;
        const uint32_t info[3] = {0, 0, 0};
        void* p = allocator_->allocate(n ? n * sizeof(T) : 1, info);
        if (p) blocks_[count_++] = p;
        return static_cast<T*>(p);
    }

  private:
    // GST_encode takes seven blocks, so a further two would need a larger table.
    static constexpr int kMost = 8;
    GstAllocator* allocator_;
    void* blocks_[kMost] = {};
    int count_ = 0;
};

// Works on the first D bytes of a point; bytes from D up to the stride travel along without being
// weighed. Boxes are consecutive ranges of the reordered array.
template <int D> struct Splitter {
    uint8_t* points;
    // At least D, and at most 8 because swapPoints holds one point in an eight-byte buffer.
    int stride;
    int* indices;

    const uint8_t* at(int i) const { return points + size_t(i) * size_t(stride); }

    // The partition may swap a point with itself, so the direct copy between the two slots uses
    // memmove.
    void swapPoints(int a, int b) {
        uint8_t t[8];
        std::memcpy(t, points + size_t(a) * stride, size_t(stride));
        std::memmove(points + size_t(a) * stride, points + size_t(b) * stride, size_t(stride));
        std::memcpy(points + size_t(b) * stride, t, size_t(stride));
        if (indices) {
            const int i = indices[a];
            indices[a] = indices[b];
            indices[b] = i;
        }
    }

    // Uses the identity that the squared distances to the mean add up to the sum of squares minus
    // |sum|² / m. For the values 2 and 4 that is 20 - 36 / 2 = 2. m must not be zero; rounding
    // that falls below zero is clamped. Centre bytes from D onwards become 0.
    static void finish(QuantBox* box, const double sum[D], double squares, int m) {
        std::memset(box->centre, 0, sizeof box->centre);
        double s2 = 0;
        for (int d = 0; d < D; ++d) {
            box->centre[d] = uint8_t(std::lround(sum[d] / m));
            s2 += sum[d] * sum[d];
        }
        const double error = squares - s2 / m;
        box->error = float(error > 0 ? error : 0);
    }

    // Splits box a into a and b; false (b untouched) when it cannot be split.
    bool split(QuantBox* a, QuantBox* b) {
        const int first = a->first, last = a->last, m = last - first;
        if (m < 2) return false;
        double mn[D], mx[D], sum[D] = {}, cross[D][D] = {};
        for (int d = 0; d < D; ++d) {
            mn[d] = 255;
            mx[d] = 0;
        }
        for (int i = first; i < last; ++i) {
            const uint8_t* p = at(i);
            for (int d = 0; d < D; ++d) {
                const double x = p[d];
                if (x < mn[d]) mn[d] = x;
                if (x > mx[d]) mx[d] = x;
                sum[d] += x;
                for (int e = 0; e < D; ++e)
                    cross[d][e] += x * p[e];
            }
        }
        double c[D][D];
        double trace = 0;
        for (int d = 0; d < D; ++d)
            for (int e = 0; e < D; ++e) {
                // Covariance of dimensions d and e. The values 2 and 4 alone give (2 * 20 - 6 * 6)
                // / 4 = 1.
                c[d][e] = (double(m) * cross[d][e] - sum[d] * sum[e]) / (double(m) * m);
                if (d == e) trace += c[d][e];
            }
        // The trace is the total variance, so zero means that all points agree in the D dimensions
        // and no axis can part them.
        if (!(trace > 0)) return false;
        // Principal axis by the power method, from the axis of the largest range.
        int widest = 0;
        for (int d = 1; d < D; ++d)
            if (mx[d] - mn[d] > mx[widest] - mn[widest]) widest = d;
        double v[D] = {};
        v[widest] = 1;
        // Repeated multiplication by the covariance matrix turns v towards its direction of
        // greatest spread; normalising in each round keeps the length at 1.
        for (int round = 0; round < 20; ++round) {
            double w[D] = {}, length = 0;
            for (int d = 0; d < D; ++d) {
                for (int e = 0; e < D; ++e)
                    w[d] += c[d][e] * v[e];
                length += w[d] * w[d];
            }
            length = std::sqrt(length);
            if (!(length > 0)) break; // any unit vector serves
            for (int d = 0; d < D; ++d)
                v[d] = w[d] / length;
        }
        // Bounds of the projection over the box mn..mx: each dimension adds its smaller product to
        // lo and its larger to hi, whatever the sign of v. Projections of the points therefore
        // fall within lo..hi.
        double lo = 0, hi = 0;
        for (int d = 0; d < D; ++d) {
            const double p = v[d] * mn[d], q = v[d] * mx[d];
            lo += p < q ? p : q;
            hi += p < q ? q : p;
        }
        const double scale = hi > lo ? 63.0 / (hi - lo) : 0.0;
        int count[64] = {};
        double binSum[64][D] = {}, binSquares[64] = {};
        // Maps the projection onto bins 0..63, with the clamp catching rounding at the ends. With
        // a projection range of 10..73 the scale is 1, and a projection of 20 lands in bin 10. The
        // histogram and the partition must share this function, or the bin sums would not match
        // the points moved.
        auto binOf = [&](const uint8_t* p) {
            double dot = 0;
            for (int d = 0; d < D; ++d)
                dot += v[d] * p[d];
            const long bin = std::lround(scale * dot - scale * lo);
            return int(bin < 0 ? 0 : bin > 63 ? 63 : bin);
        };
        for (int i = first; i < last; ++i) {
            const uint8_t* p = at(i);
            const int bin = binOf(p);
            ++count[bin];
            for (int d = 0; d < D; ++d) {
                binSum[bin][d] += p[d];
                binSquares[bin] += double(p[d]) * p[d];
            }
        }
        // The threshold that best separates the two sides (first of equal values).
        int best = 0;
        // Below any possible value, so threshold 0 is accepted first and later ones must beat it.
        double bestValue = -1;
        for (int t = 0; t < 64; ++t) {
            double left[D] = {}, right[D] = {};
            double nl = 0, nr = 0;
            for (int bin = 0; bin < 64; ++bin) {
                double* side = bin < t ? left : right;
                (bin < t ? nl : nr) += count[bin];
                for (int d = 0; d < D; ++d)
                    side[d] += binSum[bin][d];
            }
            double l2 = 0, r2 = 0;
            for (int d = 0; d < D; ++d) {
                l2 += left[d] * left[d];
                r2 += right[d] * right[d];
            }
            // The sum of squares is the same for every threshold, so the largest value here means
            // the smallest total error. Points 0, 0, 10, 10 score about 100 unsplit and 200 when
            // cut in the middle. The small constant keeps an empty side from dividing by zero.
            const double value = l2 / (nl + 0.00001) + r2 / (nr + 0.00001);
            if (value > bestValue) {
                bestValue = value;
                best = t;
            }
        }
        int split = first;
        // Points before split belong to the left side. A swap brings back to i a point already
        // examined, so none is skipped.
        for (int i = first; i < last; ++i)
            if (binOf(at(i)) < best) swapPoints(i, split++);
        if (split == first || split == last) return false; // every point on one side
        // The bins below best hold exactly the points just moved left, so both sides are totalled
        // from the histogram without rereading the points.
        double ls[D] = {}, rs[D] = {}, lq = 0, rq = 0;
        for (int bin = 0; bin < 64; ++bin) {
            double* side = bin < best ? ls : rs;
            (bin < best ? lq : rq) += binSquares[bin];
            for (int d = 0; d < D; ++d)
                side[d] += binSum[bin][d];
        }
        b->first = split;
        b->last = last;
        a->last = split;
        finish(a, ls, lq, split - first);
        finish(b, rs, rq, last - split);
        return true;
    }

    // Returns the number of boxes made; the array needs room for most of them. A box that was
    // never split has the first point as its centre, not the mean, and error 0.
    int run(int n, int most, QuantBox* boxes) {
        if (n <= 0 || most <= 0) return 0;
        QuantBox& whole = boxes[0];
        std::memset(whole.centre, 0, sizeof whole.centre);
        std::memcpy(whole.centre, at(0), size_t(D));
        whole.first = 0;
        whole.last = n;
        whole.error = 0;
        if (most <= 1) return 1;
        if (!split(&boxes[0], &boxes[1])) {
            boxes[0].first = 0;
            boxes[0].last = n;
            std::memcpy(boxes[0].centre, at(0), size_t(D));
            return 1;
        }
        int made = 2;
        // Splits the box with the largest error each time. A pass either adds a box or sets an
        // error to 0, so the loop ends even if fewer than most boxes can be made.
        while (made < most) {
            int worst = 0;
            for (int i = 1; i < made; ++i)
                if (boxes[i].error > boxes[worst].error) worst = i;
            if (boxes[worst].error <= 0) break;
            if (split(&boxes[worst], &boxes[made]))
                ++made;
            else
                boxes[worst].error = 0; // cannot be split further
        }
        return made;
    }
};

int distance6(const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (int i = 0; i < 6; ++i)
        d += square(int(a[i]) - int(b[i]));
    return d;
}

} // namespace gst_encode_detail

using namespace gst_encode_detail;

// With a stride of 4 the fourth byte, alpha in GST_encode, moves with its point but does not
// affect the split.
int QUANT_splitRgb(uint8_t* points, int stride, int* indices, int count, int maxBoxes,
                   QuantBox* boxes) {
    Splitter<3> s{points, stride, indices};
    return s.run(count, maxBoxes, boxes);
}

// Also serves the six-byte block features when alpha is constant, splitting on the first four
// bytes only.
int QUANT_splitRgba(uint8_t* points, int stride, int* indices, int count, int maxBoxes,
                    QuantBox* boxes) {
    Splitter<4> s{points, stride, indices};
    return s.run(count, maxBoxes, boxes);
}

int QUANT_split6(uint8_t* points, int stride, int* indices, int count, int maxBoxes,
                 QuantBox* boxes) {
    Splitter<6> s{points, stride, indices};
    return s.run(count, maxBoxes, boxes);
}

void GST_blockFeatures(const uint8_t* pixels, int pitch, int blockWidth, int blockHeight,
                       uint8_t out[6]) {
    double weight = 0, chroma0 = 0, chroma1 = 0;
    int minS = 765, maxS = 0, minA = 255, maxA = 0;
    for (int y = 0; y < blockHeight; ++y)
        for (int x = 0; x < blockWidth; ++x) {
            const uint8_t* p = pixels + size_t(y) * size_t(pitch) + 4 * size_t(x);
            const int b = p[0], g = p[1], r = p[2], a = p[3];
            const int s = b + g + r;
            // Greatest at middle brightness and zero for pure black or white, so it measures how
            // much room the block's pixels have for colour.
            weight += double((765 - s) * s);
            chroma0 += double(2 * r - b - g);
            chroma1 += double(g - b);
            if (s < minS) minS = s;
            if (s > maxS) maxS = s;
            if (a < minA) minA = a;
            if (a > maxA) maxA = a;
        }
    // Black and white pixels alone give weight 0, and their chroma sums are 0 too, so any finite
    // factor serves.
    const double x = weight == 0 ? 1.0 : 1.0 / (weight * 0.0000153787);
    // The conversion to a byte wraps, which puts neutral at 128. A block of blue 100, green 100,
    // red 130 gives 30 / 2.21, rounded to 14, and is stored as 142. Pixel count cancels out, so
    // block size does not matter.
    out[0] = uint8_t(std::llround(chroma0 * 0.5 * x) - 128);
    out[1] = uint8_t(std::llround(chroma1 * 0.866 * x) - 128);
    // Brightness 0..765 and alpha 0..255 are both brought to 0..128, giving them comparable weight
    // in the distance.
    out[2] = uint8_t(std::lround(minS / 6.0));
    out[3] = uint8_t(std::lround(maxS / 6.0));
    out[4] = uint8_t(std::lround(minA / 2.0));
    out[5] = uint8_t(std::lround(maxA / 2.0));
}

bool GST_encode(const GstImage& image, int kind, uint8_t* palette, int* paletteSize, uint8_t* data,
                size_t dataBytes, bool swizzled) {
    GST_installAllocator();
    int bw = 4, bh = 2, k = 2;
    GST_getBlockLayout(kind, &bw, &bh, &k);
    const int w = image.width, h = image.height;
    const int run = 1 << k;
    // A base is a byte, so the runs must fit in 256 entries: 64 runs of 4 for k = 2, or 128 runs
    // of 2 for k = 1. A smaller palette lowers this; 100 entries give 25 runs of 4.
    int runs = 1 << (8 - k);
    if ((*paletteSize >> k) < runs) runs = *paletteSize >> k;
    if (runs < 1 || w < 1 || h < 1) return false;
    // Only whole blocks count. A 10 x 5 picture in 4 x 2 blocks has 2 x 2 of them, and the
    // leftover pixels later borrow the nearest block's group.
    const int blocksX = w / bw, blocksY = h / bh;
    const int n = blocksX * blocksY;
    const uint8_t* pixels = image.pixels;
    auto pixel = [&](int x, int y) {
        return pixels + size_t(y) * size_t(image.pitch) + 4 * size_t(x);
    };

    Scratch scratch(GST_allocator());
    uint8_t* features = scratch.take<uint8_t>(size_t(n) * 6 + 6);
    uint8_t* sorted = scratch.take<uint8_t>(size_t(n) * 6 + 6);
    int* order = scratch.take<int>(size_t(n) + 1);
    int* groupOf = scratch.take<int>(size_t(n) + 1);
    QuantBox* boxes = scratch.take<QuantBox>(size_t(runs));
    if (!features || !sorted || !order || !groupOf || !boxes) return false;

    // Blocks grouped by their features.
    int groups = 1;
    bool alphaVaries = false;
    if (n > 0) {
        uint8_t lowest4 = 255, highest5 = 0;
        for (int i = 0; i < n; ++i) {
            uint8_t* f = features + 6 * size_t(i);
            GST_blockFeatures(pixel((i % blocksX) * bw, (i / blocksX) * bh), image.pitch, bw, bh,
                              f);
            if (f[4] < lowest4) lowest4 = f[4];
            if (f[5] > highest5) highest5 = f[5];
            order[i] = i;
        }
        // Compared on halved values, so alphas 253 and 254 both become 127 and count as constant.
        alphaVaries = lowest4 != highest5;
        std::memcpy(sorted, features, size_t(n) * 6);
        // Splits the copy, leaving features in block order for the distance checks below; order
        // records which block each moved point came from.
        groups = alphaVaries ? QUANT_split6(sorted, 6, order, n, runs, boxes)
                             : QUANT_splitRgba(sorted, 6, order, n, runs, boxes);
        if (!alphaVaries)
            for (int g = 0; g < groups; ++g)
                boxes[g].centre[4] = boxes[g].centre[5] = lowest4;
        double total = 0;
        for (int g = 0; g < groups; ++g) {
            total += boxes[g].error;
            for (int i = boxes[g].first; i < boxes[g].last; ++i)
                groupOf[order[i]] = g;
        }
        // Four times the mean squared error. Blocks nearer than this to their own centre stay put;
        // the others look for the nearest centre, the lowest group winning ties. A total of 300
        // over 100 blocks gives 12.
        const double threshold = 4.0 * total / n;
        for (int i = 0; i < n; ++i) {
            const uint8_t* f = features + 6 * size_t(i);
            if (double(distance6(f, boxes[groupOf[i]].centre)) < threshold) continue;
            int best = 0, bestDistance = distance6(f, boxes[0].centre);
            for (int g = 1; g < groups; ++g) {
                const int d = distance6(f, boxes[g].centre);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = g;
                }
            }
            groupOf[i] = best;
        }
    } else {
        // No whole block: one run for the whole picture, base 0 everywhere.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixel(x, y)[3] != pixel(0, 0)[3]) alphaVaries = true;
    }

    // Run colours of each group, from the pixels of its first blocks.
    std::memset(palette, 0, size_t(runs) * size_t(run) * 4);
    int largest = 0;
    if (n > 0) {
        // Each box holds at least one block, so groups is at most n and the counters fit.
        int* sizes = order; // the partition order is no longer needed
        std::memset(sizes, 0, sizeof(int) * size_t(groups));
        for (int i = 0; i < n; ++i)
            if (++sizes[groupOf[i]] > largest) largest = sizes[groupOf[i]];
    }
    // About one block in 64 is sampled per group: 512 x 512 in 4 x 2 blocks gives 512. Capping at
    // the largest group keeps the point buffer no bigger than needed.
    int limit = (w * h / 64) / (bw * bh);
    if (limit > largest) limit = largest;
    if (limit < 1) limit = 1; // small pictures still sample a block
    const size_t most = n > 0 ? size_t(limit) * size_t(bw * bh) : size_t(w) * size_t(h);
    uint8_t* points = scratch.take<uint8_t>(most * 4);
    QuantBox* colours = scratch.take<QuantBox>(size_t(run));
    if (!points || !colours) return false;
    for (int g = 0; g < groups; ++g) {
        int count = 0, taken = 0;
        uint8_t minAlpha = 255;
        // Stores red first and alpha last, so the three-dimensional split leaves alpha out; the
        // palette write swaps the order back.
        auto add = [&](const uint8_t* p) {
            uint8_t* q = points + 4 * size_t(count++);
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
            if (p[3] < minAlpha) minAlpha = p[3];
        };
        if (n > 0) {
            for (int i = 0; i < n && taken < limit; ++i) {
                if (groupOf[i] != g) continue;
                ++taken;
                const int x0 = (i % blocksX) * bw, y0 = (i / blocksX) * bh;
                for (int y = 0; y < bh; ++y)
                    for (int x = 0; x < bw; ++x)
                        add(pixel(x0 + x, y0 + y));
            }
        } else {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    add(pixel(x, y));
        }
        // Reassignment can empty a group. Its entries stay zero and its number remains in use, so
        // the other bases do not shift.
        if (count == 0) continue;
        const int made = alphaVaries ? QUANT_splitRgba(points, 4, nullptr, count, run, colours)
                                     : QUANT_splitRgb(points, 4, nullptr, count, run, colours);
        // When fewer than run colours come out, the remaining entries keep the zeros from the
        // clearing above.
        for (int c = 0; c < made; ++c) {
            uint8_t* e = palette + 4 * (size_t(g) * size_t(run) + size_t(c));
            e[0] = colours[c].centre[2];
            e[1] = colours[c].centre[1];
            e[2] = colours[c].centre[0];
            e[3] = alphaVaries ? colours[c].centre[3] : minAlpha;
        }
    }
    *paletteSize = run * groups;

    // Base plane, then each pixel's nearest colour of its block's run (later of equals).
    const size_t deltaAt = SHAPE_align16(size_t(n));
    // Must precede the delta writes, which OR their bits into place.
    std::memset(data, 0, dataBytes);
    for (int i = 0; i < n; ++i) {
        const int bx = i % blocksX, by = i / blocksX;
        const size_t at =
            swizzled ? GST_swizzledBaseAddress(bx * bw, by * bh, w, bw, bh) : size_t(i);
        // Base plus delta is the palette entry: group 5 with runs of 4 stores 20, and a delta of 3
        // then selects entry 23.
        if (at < dataBytes) data[at] = uint8_t(groupOf[i] * run);
    }
    // Guards the unsigned subtraction; with no room after the base plane, no delta is written.
    const size_t deltaBytes = dataBytes > deltaAt ? dataBytes - deltaAt : 0;
    uint8_t* delta = data + deltaAt;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int group = 0;
            if (n > 0) {
                const int bx = x / bw < blocksX ? x / bw : blocksX - 1;
                const int by = y / bh < blocksY ? y / bh : blocksY - 1;
                group = groupOf[by * blocksX + bx];
            }
            const uint8_t* p = pixel(x, y);
            const uint8_t* entries = palette + 4 * size_t(group) * size_t(run);
            // Larger than the greatest distance, 4 * 255 * 255 = 260100, so the first entry is
            // always accepted.
            int best = 0, bestDistance = 1 << 30;
            for (int c = 0; c < run; ++c) {
                const uint8_t* e = entries + 4 * c;
                const int d = square(int(p[0]) - e[0]) + square(int(p[1]) - e[1]) +
                              square(int(p[2]) - e[2]) + square(int(p[3]) - e[3]);
                if (d <= bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            // Unswizzled rows follow each other without padding, low bits first. With width 10 and
            // k = 2, pixel (3, 1) starts at bit 26, which is byte 3, shift 2.
            const size_t bit = swizzled ? GST_swizzledDeltaBit(x, y, w, k)
                                        : (size_t(y) * size_t(w) + size_t(x)) * size_t(k);
            if (bit / 8 < deltaBytes) delta[bit / 8] = uint8_t(delta[bit / 8] | best << (bit & 7));
        }
    return true;
}
