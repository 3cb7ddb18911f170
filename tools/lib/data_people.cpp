// What the default data set gives the people of the match: the shadow settings of every lighting
// kind ("shad_%i.shd"), the shorts-number layouts ("hotspotshortnumber%d.fsh") and a jersey
// number page of plain seven-segment digits.
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/shadow_settings_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace Tools {

namespace {

bool writePeopleFile(const std::filesystem::path& path, const void* bytes, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    if (!out) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

bool buildShortsNumberLayout(int hotspot, std::vector<uint8_t>* out, std::string* error) {
    // Rectangles on the 32 by 32 grid: tens, units and a single digit; hotspot 2 sits lower.
    const int top = hotspot == 2 ? 8 : 4;
    const int rects[3][4] = {{4, top, 12, 22}, {16, top, 12, 22}, {10, top, 12, 22}};
    ShapeHeapScope heap;
    std::vector<FshImage> images;
    for (int i = 0; i < 3; ++i) {
        FshImage image;
        image.name = "nmb" + std::to_string(i);
        image.width = rects[i][2];
        image.height = rects[i][3];
        image.positionX = rects[i][0];
        image.positionY = rects[i][1];
        if (!setPixelsFromArgb(&image,
                               std::vector<uint32_t>(size_t(image.width * image.height), 0u),
                               error))
            return false;
        images.push_back(std::move(image));
    }
    return buildFsh(images, out, error);
}

bool buildJerseyNumberPage(std::vector<uint8_t>* out, std::string* error) {
    // Ten 16 x 32 digits side by side in white seven-segment strokes on transparent black.
    constexpr int kW = 16, kH = 32;
    static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                          0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    std::vector<uint32_t> argb(size_t(kW * 10 * kH), 0u);
    const auto stroke = [&](int digit, int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                argb[size_t(y * kW * 10 + digit * kW + x)] = 0xFFFFFFFFu;
    };
    for (int d = 0; d < 10; ++d) {
        const uint8_t s = kSegments[d];
        if (s & 0x01) stroke(d, 3, 2, 13, 5);    // top
        if (s & 0x02) stroke(d, 10, 2, 13, 16);  // top right
        if (s & 0x04) stroke(d, 10, 16, 13, 30); // bottom right
        if (s & 0x08) stroke(d, 3, 27, 13, 30);  // bottom
        if (s & 0x10) stroke(d, 3, 16, 6, 30);   // bottom left
        if (s & 0x20) stroke(d, 3, 2, 6, 16);    // top left
        if (s & 0x40) stroke(d, 3, 14, 13, 17);  // middle
    }
    ShapeHeapScope heap;
    FshImage page;
    page.name = "JNum";
    page.width = kW * 10;
    page.height = kH;
    page.text = "TXLY,JNum,1,0,160,32,0,0";
    for (int d = 0; d < 10; ++d) {
        FshRegion r;
        const char key[4] = {'J', 'n', 'u', char('0' + d)};
        std::memcpy(r.key, key, 4);
        r.x = d * kW;
        r.width = kW;
        r.height = kH;
        page.regions.push_back(r);
    }
    if (!setPixelsFromArgb(&page, argb, error)) return false;
    return buildFsh({page}, out, error);
}

bool buildPeopleData(const char*, const char* outputFolder) {
    namespace fs = std::filesystem;
    bool ok = true;
    for (int kind = 0; kind <= 6; ++kind) {
        const std::string text = writeShadowSettings(defaultShadowSettings(kind));
        char name[32];
        std::snprintf(name, sizeof name, "shad_%d.shd", kind);
        ok = writePeopleFile(fs::path(outputFolder) / name, text.data(), text.size()) && ok;
    }
    std::string error;
    for (int hotspot = 1; hotspot <= 2; ++hotspot) {
        std::vector<uint8_t> layout;
        char name[48];
        std::snprintf(name, sizeof name, "hotspotshortnumber%d.fsh", hotspot);
        if (!buildShortsNumberLayout(hotspot, &layout, &error)) {
            std::fprintf(stderr, "mkdata: %s: %s\n", name, error.c_str());
            return false;
        }
        ok = writePeopleFile(fs::path(outputFolder) / name, layout.data(), layout.size()) && ok;
    }
    std::vector<uint8_t> page;
    if (!buildJerseyNumberPage(&page, &error)) {
        std::fprintf(stderr, "mkdata: jersey numbers: %s\n", error.c_str());
        return false;
    }
    return writePeopleFile(fs::path(outputFolder) / "data" / "scene" / "jerseynumbers.fsh",
                           page.data(), page.size()) &&
           ok;
}

} // namespace Tools
