// Shared set-up of the image library's tests: shapes on the heap, made and filled in a line.
#pragma once
#include "image/shape.h"
#include "image/shape_convert.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace shape_test
