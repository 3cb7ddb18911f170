// A text service for the HUD's tests: every character 7 pixels wide, lines 13 high, so sizes
// and places can be predicted; the rendered coverage is solid.
#pragma once
#include "scene/hud/indicator_text.h"

#include <algorithm>

namespace hud_fixed_text {

inline bool measure(const uint16_t* text, int, int* width, int* height) {
    int n = 0;
    while (text[n])
        ++n;
    *width = 7 * n;
    *height = 13;
    return true;
}

inline bool render(const uint16_t* text, int size, int, uint8_t* coverage, int width, int height,
                   int* drawnWidth, int* drawnHeight) {
    measure(text, size, drawnWidth, drawnHeight);
    *drawnWidth = std::min(*drawnWidth, width);
    *drawnHeight = std::min(*drawnHeight, height);
    for (int r = 0; r < *drawnHeight; ++r)
        for (int c = 0; c < *drawnWidth; ++c)
            coverage[r * width + c] = 255;
    return true;
}

inline const IndicatorTextService kService = {&measure, &render};

} // namespace hud_fixed_text
