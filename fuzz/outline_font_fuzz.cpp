// The outline font "data/gui/font.ttf": written to disk, read as the HUD and the player names read
// it, made a face, and texts measured and drawn into coverage buffers at a few sizes, with pens
// inside and outside the buffer.
#include "fuzz/support.h"
#include "port/font/font.h"
#include "system/data_paths.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startData();
    fuzz_support::writeScratch("data/gui/font.ttf", data, size);
    size_t bytes = 0;
    void* file = DATAFILE_loadWithSize("fuzz", "data/gui/font.ttf", 0, &bytes, true);
    if (!file) return 0;
    if (port::font::Face* face = port::font::load(file, bytes)) {
        const uint16_t text[] = {'H', 'a', 'l', 'e', ' ', '2', '3', 0xE9, 0x2019, 0xFFFD, 0};
        std::vector<uint8_t> buffer(48 * 24);
        for (int pixels : {1, 12, 40}) {
            int width = 0, height = 0;
            port::font::measureText(face, text, pixels, &width, &height);
            port::font::drawText(face, text, pixels, buffer.data(), 48, 24, 2, 3, &width, &height);
            port::font::drawText(face, text, pixels, buffer.data(), 48, 24, -30, 20, &width,
                                 &height);
        }
        port::font::release(face);
    }
    DATAFILE_free(file);
    return 0;
}
