// Shape files: the whole-file check, then for a file that passes it every entry's pixels at the
// corners of every level and its attachments, and every entry unpacked and converted as the
// texture pages and fonts convert theirs.
#include "fuzz/support.h"
#include "image/shape.h"
#include "image/shape_convert.h"
#include "image/shape_dxt.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startCore(); // the conversions take their shapes from the memory classes
    std::vector<uint8_t> file(data, data + size);
    char error[200];
    if (file.empty() || !SHAPE_checkFsh(file.data(), file.size(), error, sizeof error)) return 0;
    const int count = SHAPE_getFshCount(file.data());
    for (int i = 0; i < count; ++i) {
        ShapeRecord* shape = SHAPE_getFshEntry(file.data(), i);
        uint32_t name[2];
        SHAPE_getFshEntryName(file.data(), i, name);
        if (!shape || !SHAPE_bitsOfType(SHAPE_type(shape) & 0x7F)) continue;
        if (ShapeRecord* plain = SHAPE_unpackCopy(shape)) {
            if (ShapeRecord* wide = SHAPE_convertDefault(plain, SHAPE_8888)) SHAPE_free(wide);
            SHAPE_free(plain);
        }
        if (SHAPE_type(shape) & SHAPE_TYPE_PACKED) continue;
        for (int level = 0; level <= SHAPE_mipCount(shape); ++level) {
            const int w = SHAPE_levelDim(SHAPE_width(shape), level);
            const int h = SHAPE_levelDim(SHAPE_height(shape), level);
            SHAPE_getPixel(shape, 0, 0, level);
            SHAPE_getPixel(shape, w - 1, h - 1, level);
        }
        SHAPE_findPalette(shape);
        SHAPE_findName(shape);
        SHAPE_findText(shape);
    }
    return 0;
}
