// Presentation fonts: a ".ffn" file written to disk and loaded into a font slot by its path as the
// front end loads "data/gui/Score.ffn", then texts measured, drawn and rendered into a coverage
// buffer with it.
#include "fuzz/support.h"
#include "scene/system/pres_fonts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startScene();
    static const bool started = [] {
        PRES_initFonts();
        return true;
    }();
    (void)started;
    const std::string path = fuzz_support::writeScratch("data/gui/Score.ffn", data, size);
    PRES_unloadFont(4);
    if (PRES_setFont(path.c_str(), 4)) {
        const char* text = "Riwick 2 - 1 Berburg \x7f\xe9\n90+3'";
        PRES_measureText(4, text);
        PRES_drawText(10.0f, 20.0f, 0xFFFFFFFFu, text, 0);
        PRES_drawTextScaled(10.0f, 40.0f, 0xFF00FF00u, text, 2.0f, 0.5f);
        std::vector<uint8_t> buffer(64 * 32);
        int width = 0, height = 0;
        PRES_renderTextAlpha(buffer.data(), 64, 32, 4, 2, 2, text, &width, &height, 1);
    }
    PRES_unloadFont(4);
    return 0;
}
