// Shared set-up of the image library's tests: shapes on the heap, made and filled in a line.
#pragma once
#include "image/shape.h"
#include "image/shape_convert.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace shape_test {

struct ShapeDeleter {
    void operator()(ShapeRecord* s) const { SHAPE_free(s); }
};
using ShapePtr = std::unique_ptr<ShapeRecord, ShapeDeleter>;

// Every test runs with heap-backed shape memory and no inverse table.
class ShapeTest : public ::testing::Test {
  protected:
    void TearDown() override { SHAPE_setCurrentInverseTable(nullptr); }
    Tools::ShapeHeapScope heap_;
};

// A shape of the type with its pixels set from raw values, row by row (level 0).
inline ShapePtr makeShape(int type, int width, int height, const std::vector<uint32_t>& raw,
                          int mips = 0, int paletteBits = 0) {
    ShapePtr s(SHAPE_create(width, height,
                            SHAPE_bitsOfType(type) == 15 ? 15 : SHAPE_bitsOfType(type), paletteBits,
                            mips, 0, 0, 0));
    if (!s) return s;
    SHAPE_setType(s.get(), type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            SHAPE_setPixel(s.get(), x, y, 0, raw.empty() ? 0 : raw[i % raw.size()]);
        }
    return s;
}

// Expands any plain shape to ARGB through the library (level 0), for comparisons.
inline std::vector<uint32_t> argbOf(const ShapeRecord* shape) {
    ShapePtr wide(SHAPE_converttype(shape, '}', 1, 0, 0));
    std::vector<uint32_t> out;
    if (!wide) return out;
    for (int y = 0; y < SHAPE_height(wide.get()); ++y)
        for (int x = 0; x < SHAPE_width(wide.get()); ++x)
            out.push_back(SHAPE_getPixel(wide.get(), x, y, 0));
    return out;
}

// A photograph-like picture (ARGB, row by row): smooth shading, two hard-edged objects and
// grain of -8..7 levels; translucent pictures ramp alpha from left to right.
inline std::vector<uint32_t> photoPixels(int w, int h, bool translucent) {
    std::vector<uint32_t> out;
    uint32_t grain = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const int n = int(grain >> 28) - 8;
            double r = 120 + 90 * std::sin(x / 11.0) * std::cos(y / 17.0);
            double g = 40 + 1.5 * y;
            double b = 200 - 1.2 * x;
            if ((x - 40) * (x - 40) + (y - 50) * (y - 50) < 400) r = 230, g = 200, b = 30;
            if (x > 80 && y > 70 && x < 110) r = 20, g = 90, b = 160;
            auto c = [&](double v) { return uint32_t(std::clamp(int(v) + n, 0, 255)); };
            const uint32_t a = translucent ? uint32_t((x * 255) / (w > 1 ? w - 1 : 1)) : 255u;
            out.push_back(a << 24 | c(r) << 16 | c(g) << 8 | c(b));
        }
    return out;
}

// Mean absolute difference per channel of two ARGB pictures over the given channels (3: red,
// green and blue; 4: alpha too).
inline double meanChannelError(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                               int channels) {
    double total = 0;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        for (int s = 0; s < 8 * channels; s += 8)
            total += std::abs(int(a[i] >> s & 255) - int(b[i] >> s & 255));
    return n ? total / (double(channels) * double(n)) : 0.0;
}

} // namespace shape_test
