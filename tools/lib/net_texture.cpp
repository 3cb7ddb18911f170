#include "tools/lib/net_texture.h"

#include "tools/lib/fsh_writer.h"

namespace Tools {

bool buildNetTexture(std::vector<uint8_t>* out, std::string* error) {
    ShapeHeapScope heap;
    // The nets repeat the page three times a mesh step of the spring net: two cells across the
    // page, about ten centimetres each, cords two texels thick. The levels below fade the cords
    // into a faint veil at a distance instead of breaking them into dots.
    constexpr int kSize = 32, kCell = 16;
    FshImage image;
    image.name = "nett";
    image.width = image.height = kSize;
    image.mips = 5;
    image.text = "TXLY,nett,1,1,0,0,1,0";
    std::vector<uint32_t> argb(size_t(kSize * kSize), 0u);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (x % kCell < 2 || y % kCell < 2) argb[size_t(y * kSize + x)] = 0xFFF4F4F4u;
    image.metalBin = 64;
    if (!setPixelsFromArgb(&image, argb, error)) return false;
    return buildFsh({image}, out, error);
}

} // namespace Tools
