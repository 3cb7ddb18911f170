// A small 5 x 7 capital font of our own for lettering generated pictures (advertising boards,
// HUD boards, the corner logo): capitals, digits, space and a few signs; other characters leave
// a gap.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

// The width in texels of `text` at `scale` texels a dot (one dot between letters).
int pixelTextWidth(const std::string& text, int scale);

// Letters `text` into the picture (rows from the top, `width` texels a row), centred in the box
// (x0, y0)-(x1, y1), `scale` texels a dot; texels outside the picture are left alone.
void drawPixelText(std::vector<uint32_t>& argb, int width, int height, const std::string& text,
                   int x0, int y0, int x1, int y1, int scale, uint32_t colour);

} // namespace Tools
