#include "tools/lib/hud_sheets.h"

#include "tools/lib/fsh_writer.h"
#include "tools/lib/pixel_font.h"

#include <algorithm>
#include <cstring>

namespace Tools {

namespace {

struct SheetFrame {
    const char* tag;
    int width, height;
    uint32_t colour; // the art is tinted by the HUD; most frames are white shapes
    char shape;      // 'b' box, 'r' rounded corner, 'a' arrow right, 'u' arrow up, 'd' down,
                     // 'm' down as wide as the frame, 'i' that inset by two pixels, 'l' left,
                     // 'c' ring, 'o' outline, 's' star, 'p' a dark plate
    const char* text = nullptr; // lettered over the shape, in the frame's colour
};

// Plain shapes drawn into the page: enough to show where each piece goes.
uint32_t pixelOf(const SheetFrame& f, int x, int y) {
    const int w = f.width, h = f.height;
    const float cx = float(w - 1) / 2, cy = float(h - 1) / 2;
    const float dx = float(x) - cx, dy = float(y) - cy;
    bool on = true;
    switch (f.shape) {
    case 'r': // the bottom-right quarter of a disc, centre at the top-left
        on = x * x + y * y <= w * h;
        break;
    case 'a':
        on = std::abs(dy) <= float(x) / 2 + 0.5f;
        break;
    case 'l':
        on = std::abs(dy) <= float(w - 1 - x) / 2 + 0.5f;
        break;
    case 'd':
        on = std::abs(dx) <= float(h - 1 - y) / 2 + 0.5f;
        break;
    case 'm': // a down arrow as wide as its frame
        on = std::abs(dx) <= float(w) / 2 * float(h - 1 - y) / float(h - 1) + 0.25f;
        break;
    case 'i': // the same arrow two pixels inside it: drawn over an 'm', a rim of that shows
        on = y >= 2 && std::abs(dx) <= float(w) / 2 * float(h - 1 - y) / float(h - 1) - 2.5f;
        break;
    case 'u':
        on = std::abs(dx) <= float(y) / 2 + 0.5f;
        break;
    case 'c': {
        const float r = std::min(cx, cy), d2 = dx * dx + dy * dy;
        on = d2 <= r * r && d2 >= (r - 2) * (r - 2);
        break;
    }
    case 'o':
        on = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
        break;
    case 'p': // a dark plate with a light rim, for lettering
        return x < 1 || y < 1 || x >= w - 1 || y >= h - 1 ? 0xFFB0B4BCu : 0xE0101820u;
    case 's':
        on =
            std::abs(dx) + std::abs(dy) <= std::min(cx, cy) || std::abs(dx) < 2 || std::abs(dy) < 2;
        break;
    default:
        break;
    }
    return on ? f.colour : 0u;
}

bool buildSheet(const char* pageId, int width, int height, const std::vector<SheetFrame>& frames,
                std::vector<uint8_t>* out, std::string* error) {
    FshImage image;
    image.name = pageId;
    image.width = width;
    image.height = height;
    // The page is used where it lies (mode 2), with the frames of its region table.
    image.text = std::string("TXLY,") + pageId + ",2,0,0,0,1,0";
    std::vector<uint32_t> argb(size_t(width * height), 0u);
    int x = 0, y = 0, row = 0;
    for (const SheetFrame& f : frames) {
        if (x + f.width > width) {
            x = 0;
            y += row + 1;
            row = 0;
        }
        if (y + f.height > height) {
            *error = std::string("the frames do not fit page ") + pageId;
            return false;
        }
        for (int j = 0; j < f.height; ++j)
            for (int i = 0; i < f.width; ++i)
                argb[size_t((y + j) * width + x + i)] = pixelOf(f, i, j);
        if (f.text)
            drawPixelText(argb, width, height, f.text, x, y, x + f.width, y + f.height, 1,
                          f.colour | 0xFF000000u);
        FshRegion r;
        std::memcpy(r.key, f.tag, 4);
        r.x = x;
        r.y = y;
        r.width = f.width;
        r.height = f.height;
        image.regions.push_back(r);
        x += f.width + 1;
        row = std::max(row, f.height);
    }
    image.metalBin = 64;
    if (!setPixelsFromArgb(&image, argb, error)) return false;
    return buildFsh({image}, out, error);
}

} // namespace

bool buildHudSheets(std::vector<std::pair<std::string, std::vector<uint8_t>>>* files,
                    std::string* error) {
    ShapeHeapScope heap;
    constexpr uint32_t W = 0xFFFFFFFFu;
    const std::vector<SheetFrame> indc = {{"_ut_", 4, 4, W, 'b'},
                                          {"crnr", 8, 8, W, 'r'},
                                          {"qvwk", 60, 14, W, 'p', "PITCHSIDE"},
                                          {"advt", 60, 14, W, 'p', "ADVANTAGE"},
                                          {"et_1", 24, 14, W, 'p', "+1"},
                                          {"et_2", 24, 14, W, 'p', "+2"},
                                          {"et_3", 24, 14, W, 'p', "+3"},
                                          {"et_4", 24, 14, W, 'p', "+4"},
                                          {"pbox", 8, 8, W, 'o'},
                                          {"pb_s", 8, 8, 0xFF30C030u, 'b'},
                                          {"pb_m", 8, 8, 0xFFC03030u, 'b'},
                                          {"injr", 12, 12, 0xFFD02020u, 's'},
                                          {"sk_d", 12, 12, W, 'c'},
                                          {"sk_r", 12, 12, W, 'a'},
                                          {"sk_s", 12, 12, W, 's'},
                                          {"sk_t", 12, 12, W, 'o'},
                                          {"pb_f", 16, 8, W, 'b'},
                                          {"pb_h", 16, 8, 0x80FFFFFFu, 'o'},
                                          {"arou", 10, 6, W, 'u'},
                                          {"arod", 10, 6, W, 'd'},
                                          {"arol", 6, 10, W, 'l'},
                                          {"aror", 6, 10, W, 'a'},
                                          {"but1", 12, 12, 0xFF30C030u, 'c'},
                                          {"but2", 12, 12, 0xFFC03030u, 'c'},
                                          {"but3", 12, 12, 0xFF3030C0u, 'c'},
                                          {"but4", 12, 12, 0xFFC0C030u, 'c'},
                                          {"setp", 32, 14, W, 'b'},
                                          // The controlled player's marker: an arrow over
                                          // his head, white with the ball, grey without,
                                          // filled with his controller's colour.
                                          {"wbal", 24, 13, W, 'm'},
                                          {"nbal", 24, 13, 0xFFB8B8B8u, 'm'},
                                          {"user", 24, 13, W, 'i'},
                                          {"oscr", 16, 16, W, 'a'},
                                          {"task", 12, 8, W, 'd'},
                                          {"circ", 16, 16, W, 'c'},
                                          {"dig1", 8, 8, W, 'b'},
                                          {"dig2", 8, 8, W, 'o'},
                                          {"dig3", 8, 8, W, 's'},
                                          {"targ", 32, 24, W, 'o'}};
    const std::vector<SheetFrame> chmp = {{"star", 64, 64, W, 's'}, {"text", 128, 32, W, 'o'}};
    const std::vector<SheetFrame> misc = {{"crnr", 8, 8, W, 'r'}, {"star", 16, 16, W, 's'}};
    const std::vector<SheetFrame> logo = {{"logo", 64, 32, 0xFF2F3986u, 'b'}};
    struct Page {
        const char* id;
        const char* file;
        int width, height;
        const std::vector<SheetFrame>* frames;
    } pages[] = {{"indc", "data/scene/hud_indc.fsh", 128, 128, &indc},
                 {"chmp", "data/scene/hud_chmp.fsh", 256, 128, &chmp},
                 {"misc", "data/scene/scb_misc.fsh", 32, 16, &misc},
                 {"logo", "data/scene/scb_logo.fsh", 64, 32, &logo}};
    for (const Page& p : pages) {
        std::vector<uint8_t> bytes;
        if (!buildSheet(p.id, p.width, p.height, *p.frames, &bytes, error)) return false;
        files->emplace_back(p.file, std::move(bytes));
    }
    return true;
}

} // namespace Tools
