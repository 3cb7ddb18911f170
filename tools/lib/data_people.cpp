// What the default data set gives the people of the match: the shadow settings of every lighting
// kind ("shad_%i.shd"), the shorts-number layouts ("hotspotshortnumber%d.fsh") and the player
// models' texture set: a blank page, the overlay canvas and a number page of seven-segment digits.
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/scene_models.h"
#include "tools/lib/shadow_settings_writer.h"

#include <algorithm>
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
        if (!setPixelsFromArgb(
                &image, std::vector<uint32_t>(size_t(image.width * image.height), 0u), error))
            return false;
        images.push_back(std::move(image));
    }
    return buildFsh(images, out, error);
}

namespace {
bool jerseyNumberImage(FshImage* out, std::string* error);
} // namespace

bool buildJerseyNumberPage(std::vector<uint8_t>* out, std::string* error) {
    ShapeHeapScope heap;
    FshImage page;
    return jerseyNumberImage(&page, error) && buildFsh({page}, out, error);
}

namespace {

bool jerseyNumberImage(FshImage* out, std::string* error) {
    // Ten 16 x 32 digits side by side in white seven-segment strokes edged in black, on
    // transparent black.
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
    // A dark edge round every stroke, so that a number reads on a light shirt as on a dark one.
    const std::vector<uint32_t> strokes = argb;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW * 10; ++x) {
            if (strokes[size_t(y * kW * 10 + x)] != 0u) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    edge = edge || (nx / kW == x / kW && nx >= 0 && ny >= 0 && ny < kH &&
                                    strokes[size_t(ny * kW * 10 + nx)] != 0u);
                }
            if (edge) argb[size_t(y * kW * 10 + x)] = 0xFF181818u;
        }
    FshImage& page = *out;
    page.name = "JNum";
    page.width = kW * 10;
    page.height = kH;
    // A content id (the page's own four characters) lets every player model share the page.
    page.text = "TXLY,JNum,1,0,160,32," + std::to_string(0x4A4E756Du);
    for (int d = 0; d < 10; ++d) {
        FshRegion r;
        const char key[4] = {'J', 'n', 'u', char('0' + d)};
        std::memcpy(r.key, key, 4);
        r.x = d * kW;
        r.width = kW;
        r.height = kH;
        page.regions.push_back(r);
    }
    return setPixelsFromArgb(&page, argb, error);
}

// A page of transparent black with a layout text naming it, and regions. Its content id is its
// own four characters: the 26 player models then share one page of each instead of making 26.
bool clearPage(FshImage* page, const char* id, int width, int height,
               const std::vector<FshRegion>& regions, std::string* error) {
    page->name = id;
    page->width = width;
    page->height = height;
    const uint32_t content = uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
                             uint32_t(uint8_t(id[2])) << 8 | uint32_t(uint8_t(id[3]));
    page->text = std::string("TXLY,") + id + ",1,0," + std::to_string(width) + "," +
                 std::to_string(height) + "," + std::to_string(content);
    page->regions = regions;
    return setPixelsFromArgb(page, std::vector<uint32_t>(size_t(width * height), 0u), error);
}

} // namespace

bool buildPlayerTextureSet(std::vector<uint8_t>* out, std::string* error) {
    ShapeHeapScope heap;
    std::vector<FshImage> pages(3);
    std::vector<FshRegion> regions;
    for (const PlayerOverlayRegion& r : kPlayerOverlayRegions) {
        FshRegion region;
        std::memcpy(region.key, r.key, 4);
        region.x = r.x;
        region.y = r.y;
        region.width = r.width;
        region.height = r.height;
        regions.push_back(region);
    }
    if (!clearPage(&pages[0], "blnk", 4, 4, {}, error) ||
        !clearPage(&pages[1], "uniq", kPlayerOverlayWidth, kPlayerOverlayHeight, regions, error) ||
        !jerseyNumberImage(&pages[2], error))
        return false;
    // The models' own face, for people who wear no composed one: skin, hair, two eyes.
    FshImage face;
    if (!clearPage(&face, "face", kFaceBaseWidth, kFaceBaseHeight, {}, error)) return false;
    std::vector<uint32_t> argb(size_t(kFaceBaseWidth * kFaceBaseHeight), 0xFFE0B090u);
    for (int y = 0; y < kFaceBaseHeight; ++y)
        for (int x = 0; x < kFaceBaseWidth; ++x) {
            uint32_t& p = argb[size_t(y * kFaceBaseWidth + x)];
            if (y < 16) p = 0xFF3A2A1Au;
            const int ex = x < 147 ? x - 130 : x - 163, ey = y - 48;
            if (x >= 102 && ex * ex + ey * ey <= 16) p = 0xFF203050u;
        }
    if (!setPixelsFromArgb(&face, argb, error)) return false;
    pages.push_back(face);
    // The people's fixed colours: boots, red and yellow cards, the flags' white.
    FshImage props;
    if (!clearPage(&props, kPlayerPropTexture, 4, 1, {}, error) ||
        !setPixelsFromArgb(
            &props, std::vector<uint32_t>(kPlayerPropColours, kPlayerPropColours + 4), error))
        return false;
    pages.push_back(props);
    // The kit's dirt slots start clear; the dirt pages 'DT11'..'DT32' are splashes of mud, more
    // of them at the second level, placed by the variant.
    for (const char* slot : {"dlbs", "dlfj", "dlfk", "drbk", "drbs", "drfj", "drfk", "drfs"}) {
        FshImage clear;
        if (!clearPage(&clear, slot, 4, 4, {}, error)) return false;
        pages.push_back(clear);
    }
    for (int variant = 1; variant <= 3; ++variant)
        for (int level = 1; level <= 2; ++level) {
            constexpr int kSize = 16;
            const std::string id = "DT" + std::to_string(variant) + std::to_string(level);
            FshImage dirt;
            if (!clearPage(&dirt, id.c_str(), kSize, kSize, {}, error)) return false;
            std::vector<uint32_t> mud(size_t(kSize * kSize), 0u);
            for (int spot = 0; spot < 3 * level; ++spot) {
                const int cx = (spot * 5 + variant * 3) % kSize,
                          cy = (spot * 7 + variant * 5) % kSize;
                const int r = 2 + (spot + level) % 3;
                for (int y = 0; y < kSize; ++y)
                    for (int x = 0; x < kSize; ++x)
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                            mud[size_t(y * kSize + x)] = 0xFF5A4020u;
            }
            if (!setPixelsFromArgb(&dirt, mud, error)) return false;
            pages.push_back(dirt);
        }
    // Each page carries room for the graphics library's texture record, so that every model
    // part drawing a page draws it from one texture (the 26 models' parts are a hundred and
    // more for each page); without it, each part would make a texture of its own.
    for (FshImage& page : pages)
        page.metalBin = 64;
    return buildFsh(pages, out, error);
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
    // Face pieces: one archive of every piece, read whole by the front end and member by member
    // through the file table by the match.
    std::vector<BigMember> faces;
    if (!buildFacePieces(&faces, &error) ||
        !writeBigArchive((fs::path(outputFolder) / "data" / "portrafe.big").string(), faces,
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "mkdata: face pieces: %s\n", error.c_str());
        return false;
    }
    std::vector<uint8_t> set;
    if (!buildPlayerTextureSet(&set, &error)) {
        std::fprintf(stderr, "mkdata: player textures: %s\n", error.c_str());
        return false;
    }
    return writePeopleFile(fs::path(outputFolder) / "data" / "scene" / "plr_tex.fsh", set.data(),
                           set.size()) &&
           ok;
}

} // namespace Tools

namespace Tools {

namespace {

// The face art: every shape is drawn from a few filled ellipses and rectangles, in ARGB.
struct FaceCanvas {
    int width, height;
    std::vector<uint32_t> argb;
    FaceCanvas(int w, int h, uint32_t fill) : width(w), height(h), argb(size_t(w * h), fill) {}
    void rect(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                argb[size_t(y * width + x)] = c;
    }
    void ellipse(int cx, int cy, int rx, int ry, uint32_t c) {
        for (int y = cy - ry; y <= cy + ry; ++y)
            for (int x = cx - rx; x <= cx + rx; ++x) {
                const float dx = float(x - cx) / float(rx), dy = float(y - cy) / float(ry);
                if (x >= 0 && y >= 0 && x < width && y < height && dx * dx + dy * dy <= 1.0f)
                    argb[size_t(y * width + x)] = c;
            }
    }
};

// Skin by skin class (1..3). Pieces are copied onto the face whole, so each is opaque: the
// skin of its class around what it draws. Only the age layer is blended, where it is not clear.
constexpr uint32_t kClassSkin[3] = {0xFFE0B090u, 0xFF8A5A3Cu, 0xFFC08860u};
// Hair over the side of the head by face variant.
constexpr uint32_t kBaseHair[4] = {0xFF3A2A1Au, 0xFF101010u, 0xFF6A4020u, 0xFFB09050u};

bool faceShape(const std::string& name, int x, int y, const FaceCanvas& art, BigMember* out,
               std::string* error) {
    FshImage image;
    image.name = "face";
    image.width = art.width;
    image.height = art.height;
    image.positionX = x;
    image.positionY = y;
    out->name = name;
    return setPixelsFromArgb(&image, art.argb, error) && buildFsh({image}, &out->data, error);
}

std::string faceFileName(const char* format, int a, int b, int c, int d = 0) {
    char name[64];
    std::snprintf(name, sizeof name, format, a, b, c, d);
    return name;
}

} // namespace

bool buildFacePieces(std::vector<BigMember>* out, std::string* error) {
    ShapeHeapScope heap;
    BigMember m;
    // Base faces: the front of the face from column 102 on, the side of the head to its left.
    for (int v = 0; v < 4; ++v) {
        FaceCanvas base(kFaceBaseWidth, kFaceBaseHeight, kClassSkin[v % 3]);
        base.rect(0, 0, 102, 24, kBaseHair[v]); // hair over the side
        base.rect(102, 0, kFaceBaseWidth, 14, kBaseHair[v]);
        if (!faceShape(faceFileName("00_morphbaseface_%d.fsh", v + 1, 0, 0), 0, 0, base, &m, error))
            return false;
        out->push_back(m);
    }
    for (int s = 1; s <= 3; ++s) {
        const uint32_t skin = kClassSkin[s - 1];
        struct Piece {
            const char* format;
            int number, x, y, w, h;
        };
        // Positions are from the front's left edge (column 102 of the base face).
        const Piece plain[] = {{"%02d_mouth_%d_%04d.fsh", 1, 30, 92, 30, 10},
                               {"%02d_cheeks_%d_%04d.fsh", 2, 10, 66, 70, 14},
                               {"%02d_nose_%d_%04d.fsh", 3, 38, 56, 14, 22},
                               {"%02d_forehead_%d_%04d.fsh", 4, 14, 14, 62, 16},
                               {"%02d_ears_%d_%04d.fsh", 5, -40, 44, 16, 28},
                               {"%02d_eyes_%d_%04d.fsh", 9, 16, 42, 58, 12}};
        for (const Piece& p : plain) {
            FaceCanvas art(p.w, p.h, skin);
            const uint32_t shade = skin - 0x00181818u;
            switch (p.number) {
            case 1:
                art.ellipse(15, 5, 14, 4, 0xFFB03038u);
                break;
            case 2:
                art.ellipse(10, 7, 9, 6, 0xFFD08878u);
                art.ellipse(59, 7, 9, 6, 0xFFD08878u);
                break;
            case 3:
                art.ellipse(7, 11, 6, 10, shade);
                break;
            case 4:
                art.rect(0, 12, 62, 14, shade);
                break;
            case 5:
                art.ellipse(8, 14, 7, 13, shade);
                break;
            default:
                art.ellipse(12, 6, 10, 5, 0xFFFFFFFFu);
                art.ellipse(45, 6, 10, 5, 0xFFFFFFFFu);
                art.ellipse(12, 6, 4, 4, 0xFF203050u);
                art.ellipse(45, 6, 4, 4, 0xFF203050u);
                break;
            }
            if (!faceShape(faceFileName(p.format, p.number, s, 1), p.x, p.y, art, &m, error))
                return false;
            out->push_back(m);
        }
        // Age layers 1..4: one more pair of lines each, blended by the person's age.
        for (int age = 1; age <= 4; ++age) {
            FaceCanvas art(70, 80, 0u);
            for (int k = 0; k < age; ++k) {
                art.rect(8, 4 + 5 * k, 62, 6 + 5 * k, 0xFF806050u);
                art.rect(6, 60 + 4 * k, 16, 62 + 4 * k, 0xFF806050u);
                art.rect(54, 60 + 4 * k, 64, 62 + 4 * k, 0xFF806050u);
            }
            if (!faceShape(faceFileName("%02d_age%d_%d_%04d.fsh", 6, age, s, 1), 10, 10, art, &m,
                           error))
                return false;
            out->push_back(m);
        }
        // Brows and facial hair: six variants of the one choice, thicker or fuller in turn.
        for (int variant = 1; variant <= 6; ++variant) {
            FaceCanvas brows(58, 8, skin);
            brows.rect(2, 8 - variant, 24, 8, 0xFF2A1E14u);
            brows.rect(34, 8 - variant, 56, 8, 0xFF2A1E14u);
            if (!faceShape(faceFileName("%02d_brows%d_%d_%04d.fsh", 7, 1, s, variant), 16, 32,
                           brows, &m, error))
                return false;
            out->push_back(m);
            FaceCanvas hair(60, 40, skin);
            if (variant >= 2) hair.rect(12, 0, 48, 4, 0xFF2A1E14u);               // moustache
            if (variant >= 4) hair.ellipse(30, 30, 26, 9 + variant, 0xFF2A1E14u); // beard
            if (!faceShape(faceFileName("%02d_facial_hair%d_%d_%04d.fsh", 8, 1, s, variant), 15, 84,
                           hair, &m, error))
                return false;
            out->push_back(m);
        }
    }
    return true;
}

} // namespace Tools
