// Font blocks: the check for blocks read from files, then, for one that passes it, a text laid
// out and measured with every glyph and the fallback.
#include "image/bitfont.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> font(data, data + size);
    if (font.empty() || !BITFONT_checkFont(font.data(), font.size())) return 0;
    float left, top, width, height;
    BITFONT_measure(font.data(), "AVAy Wo,\n\x7f\xe9 g", &left, &top, &width, &height);
    const uint16_t wide[] = {'T', 'o', 0x100, 10, 'j', 0};
    BITFONT_measureWide(font.data(), wide, &left, &top, &width, &height);
    BITFONT_glyphCount(font.data());
    BITFONT_lineHeight(font.data());
    return 0;
}
