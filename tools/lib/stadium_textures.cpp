// The textures of the match's surroundings, painted by program: the grass, the advertising boards
// (lettered with a small bitmap font of our own), the floodlights' lamps, the crowd's frames, the
// corner flag's flutter, the ball, a sky for each lighting kind and the round soft shadow.
#include "scene/stadium/crowd.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/pixel_font.h"
#include "tools/lib/stadium_models.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

namespace Tools {

namespace stadium_textures_detail {

constexpr float kPi = 3.14159265f;

uint32_t mix(uint32_t a, uint32_t b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float x = float((a >> shift) & 255), y = float((b >> shift) & 255);
        out |= uint32_t(std::lround(x + (y - x) * t)) << shift;
    }
    return out;
}

uint32_t scaleRgb(uint32_t argb, float k) {
    uint32_t out = argb & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(std::clamp(std::lround(float((argb >> shift) & 255) * k), 0l, 255l))
               << shift;
    return out;
}

uint32_t noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// A page of the scene's texture sets: the shape's own page (copied into the pool), mip-mapped.
struct Canvas {
    std::string id;
    int width, height;
    std::vector<uint32_t> argb;
    Canvas(const std::string& name, int w, int h, uint32_t fill = 0)
        : id(name), width(w), height(h), argb(size_t(w * h), fill) {}
    uint32_t& at(int x, int y) { return argb[size_t(y * width + x)]; }
    void put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = c;
    }
    void rect(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                put(x, y, c);
    }
    void ellipse(float cx, float cy, float rx, float ry, uint32_t c) {
        for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; ++y)
            for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; ++x) {
                const float dx = (float(x) + 0.5f - cx) / rx, dy = (float(y) + 0.5f - cy) / ry;
                if (dx * dx + dy * dy <= 1.0f) put(x, y, c);
            }
    }
};

int levelsFor(int w, int h) {
    int n = 0;
    for (int m = std::min(w, h); m > 1; m /= 2)
        ++n;
    return n;
}

bool toImage(const Canvas& c, int content, bool mipmapped, FshImage* image, std::string* error) {
    // The page's whole picture is also a region of its own name, for the managers that draw a
    // region of a page (the soft shadows).
    FshRegion whole;
    for (int k = 0; k < 4; ++k)
        whole.key[k] = c.id[size_t(k)];
    whole.width = c.width;
    whole.height = c.height;
    image->regions = {whole};
    // Room for the graphics library's record of the page's texture, which every model showing
    // the page then shares.
    image->metalBin = 64;
    image->name = c.id;
    image->width = c.width;
    image->height = c.height;
    image->mips = mipmapped ? levelsFor(c.width, c.height) : 0;
    image->text =
        "TXLY," + c.id + ",1," + (mipmapped ? "1" : "0") + ",0,0," + std::to_string(content) + ",0";
    return setPixelsFromArgb(image, c.argb, error);
}

bool file(const std::string& name, const std::vector<Canvas>& pages, bool mipmapped, int content,
          std::vector<NamedFile>* out, std::string* error) {
    std::vector<FshImage> images(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        if (!toImage(pages[i], content + int(i), mipmapped, &images[i], error)) {
            *error = name + ": " + *error;
            return false;
        }
    std::vector<uint8_t> bytes;
    if (!buildFsh(images, &bytes, error)) {
        *error = name + ": " + *error;
        return false;
    }
    out->emplace_back(name, std::move(bytes));
    return true;
}

// ---- The pages ----------------------------------------------------------------------------

// Grass: a soft mottle that the pitch's stripe colours tint. Its detail is broad and faint: the
// pitch is seen at a glancing angle, where fine speckle would shimmer.
float smoothNoise(float x, float y, uint32_t seed, int period) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int i, int j) {
        return float(noise(uint32_t((i % period + period) % period),
                           uint32_t((j % period + period) % period), seed) &
                     255) /
               255.0f;
    };
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

Canvas grassPage() {
    Canvas c("grss", 128, 128);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float broad = smoothNoise(float(x) / 32.0f, float(y) / 32.0f, 1, 4);
            const float patch = smoothNoise(float(x) / 8.0f, float(y) / 8.0f, 2, 16);
            const float v = 0.88f + 0.08f * broad + 0.04f * patch;
            c.at(x, y) = scaleRgb(0xFFF4FFF4u, v);
        }
    return c;
}

// A marking's cross-section: opaque white over the middle six texels of sixteen (the line's own
// width), a half-clear texel either side, clear beyond.
Canvas linePage() {
    Canvas c("line", 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            c.at(x, y) = x >= 5 && x < 11      ? 0xFFFFFFFFu
                         : (x == 4 || x == 11) ? 0x60FFFFFFu
                                               : 0x00FFFFFFu;
    return c;
}

// The boards: one panel a row, each advertiser's name on its colour with a thin rim.
Canvas boardsPage(const StadiumSource& s, int panels) {
    Canvas c("adbd", 256, 256);
    const int rowHeight = c.height / panels;
    for (int p = 0; p < panels; ++p) {
        const StadiumAdvertiser& a = s.advertisers[size_t(p) % s.advertisers.size()];
        const int y0 = p * rowHeight, y1 = y0 + rowHeight;
        c.rect(0, y0, c.width, y1, 0xFF000000u | a.background);
        c.rect(0, y0, c.width, y0 + 1, 0xFF000000u | a.lettering);
        c.rect(0, y1 - 1, c.width, y1, 0xFF000000u | a.lettering);
        const int scale = int(a.name.size()) * 6 * 3 <= c.width - 16 ? 3 : 2;
        drawPixelText(c.argb, c.width, c.height, a.name, 4, y0, c.width - 4, y1, scale,
                      0xFF000000u | a.lettering);
    }
    return c;
}

// A floodlight's bank: rows of lamps in a dark frame.
Canvas lampPage() {
    Canvas c("lamp", 64, 32, 0xFF202226u);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 8; ++k)
            c.ellipse(4.0f + 8.0f * float(k), 4.0f + 8.0f * float(r), 3.4f, 3.4f, 0xFFFFFCE8u);
    return c;
}

// A frame of the crowd, laid on the rake of a stand: four rows of sixteen seats, the left half
// home supporters and the right half away ones, the top row the farthest back. The frame repeats
// up the rake, so a row's supporters rising out of their seats reach into the row behind (and the
// top row's into the bottom row of the frame above). Calm frames sway a little in their seats,
// lively frames rise, clap and throw their arms up, each supporter at a phase of his own. Between
// the supporters the steps show, so the frame is opaque and needs no alpha test.
constexpr int kCrowdSeat = 16, kCrowdRow = 32, kCrowdRows = 4;

void crowdRow(Canvas& c, int y0, int row, bool lively, int frame, uint32_t seat) {
    constexpr int kSeat = kCrowdSeat, kHeight = kCrowdRow;
    const uint32_t skins[] = {0xFFF0C8A0u, 0xFFD8A878u, 0xFFB07850u, 0xFF7A4A2Cu, 0xFFE8B890u};
    const uint32_t hair[] = {0xFF201810u, 0xFF6A4020u, 0xFFC8A060u, 0xFF404040u, 0xFF908070u};
    const uint32_t coats[] = {0xFF2A3040u, 0xFF505860u, 0xFF1A1A1Cu, 0xFF6A5A48u};
    for (int k = 0; k < 16; ++k) {
        const uint32_t who = noise(uint32_t(k), 17 + uint32_t(row) * 31, 5);
        const bool away = k >= 8;
        const int x0 = k * kSeat;
        // The seat back below the supporter.
        c.rect(x0 + 1, y0 + 22, x0 + kSeat - 1, y0 + kHeight, 0xFF000000u | seat);
        c.rect(x0 + 1, y0 + 22, x0 + kSeat - 1, y0 + 23, scaleRgb(0xFF000000u | seat, 1.4f));
        // The pose: lift (texels up out of the seat), arms (0 down, 1 clapping, 2 up).
        int lift = 0, arms = 0, lean = 0;
        const int phase = int(who >> 8) % (lively ? 10 : 4);
        if (lively) {
            const int p = (frame + phase) % 10;
            static const int kLift[10] = {0, 1, 3, 5, 6, 7, 7, 6, 4, 2};
            static const int kArms[10] = {0, 1, 1, 0, 2, 2, 2, 1, 1, 0};
            lift = kLift[p];
            arms = kArms[p];
        } else {
            const int p = (frame + phase) % 4;
            lean = p == 1 ? 1 : p == 3 ? -1 : 0;
            arms = (who >> 20) % 5 == 0 && p == 2 ? 1 : 0;
        }
        const float cx = float(x0) + kSeat / 2.0f + float(lean);
        const int top = y0 + 8 - lift;
        // A shirt in the side's colours for most, a coat of their own for the rest.
        const bool ownCoat = (who >> 12) % 5 == 0;
        const uint32_t markAlpha = away ? kCrowdAwayShirtAlpha : kCrowdHomeShirtAlpha;
        auto shirt = [&](int shade) {
            if (ownCoat) return scaleRgb(coats[(who >> 16) % 4], 0.7f + 0.02f * float(shade));
            return (markAlpha | uint32_t(std::clamp(shade, 0, 15))) << 24 | 0x00FFFFFFu;
        };
        // The body: shoulders lit from above, the lower torso in shade.
        for (int y = top; y < top + 13 && y < y0 + kHeight; ++y)
            for (int x = int(cx) - 5; x <= int(cx) + 4; ++x) {
                if (y == top && (x == int(cx) - 5 || x == int(cx) + 4)) continue;
                const int shade =
                    15 - (y - top) / 2 - (x == int(cx) - 5 || x == int(cx) + 4 ? 3 : 0);
                c.put(x, y, shirt(shade));
            }
        const uint32_t skin = skins[(who >> 4) % 5];
        // Arms.
        if (arms == 2) {
            for (int side : {-1, 1})
                c.rect(int(cx) + side * 6 - (side < 0 ? 1 : 0), top - 7,
                       int(cx) + side * 6 + (side < 0 ? 1 : 2), top + 2, shirt(12));
            for (int side : {-1, 1})
                c.rect(int(cx) + side * 6 - (side < 0 ? 1 : 0), top - 9,
                       int(cx) + side * 6 + (side < 0 ? 1 : 2), top - 7, skin);
        } else if (arms == 1) {
            c.rect(int(cx) - 3, top + 4, int(cx) + 3, top + 6, shirt(13));
            c.rect(int(cx) - 1, top + 2, int(cx) + 1, top + 4, skin);
        }
        // Head and hair.
        c.ellipse(cx, float(top) - 3.0f, 3.0f, 3.5f, skin);
        c.ellipse(cx, float(top) - 5.2f, 3.1f, 1.7f, hair[(who >> 24) % 5]);
    }
}

Canvas crowdPage(const std::string& id, bool lively, int frame, uint32_t seat, uint32_t step) {
    Canvas c(id, kCrowdSeat * 16, kCrowdRow * kCrowdRows);
    // The steps: the tread lit from above, the riser below it in shade.
    for (int r = 0; r < kCrowdRows; ++r) {
        c.rect(0, r * kCrowdRow, c.width, r * kCrowdRow + 20, 0xFF000000u | step);
        c.rect(0, r * kCrowdRow + 20, c.width, (r + 1) * kCrowdRow,
               scaleRgb(0xFF000000u | step, 0.7f));
    }
    for (int r = 0; r < kCrowdRows; ++r)
        crowdRow(c, r * kCrowdRow, r, lively, frame, seat);
    // The top row again one frame lower: what of it rises above the frame's top edge lies over
    // the bottom row of the frame below, as the rake repeats it.
    crowdRow(c, kCrowdRows * kCrowdRow, 0, lively, frame, seat);
    return c;
}

// The corner flag's cloth in four stages of its flutter: a wave running along it.
Canvas flagPage(int frame) {
    static const char* kIds[4] = {"flga", "flgb", "flgc", "flgd"};
    Canvas c(kIds[frame], 32, 32);
    for (int x = 0; x < 32; ++x) {
        const float wave =
            3.0f * std::sin(float(x) * 0.28f - float(frame) * kPi / 2) * float(x) / 32.0f;
        const float light = 0.85f + 0.15f * std::cos(float(x) * 0.28f - float(frame) * kPi / 2);
        const int y0 = int(2.0f + wave + float(x) * 0.08f),
                  y1 = int(30.0f + wave - float(x) * 0.08f);
        for (int y = std::max(0, y0); y < std::min(32, y1); ++y) {
            const bool check = ((x / 8) + (y / 8)) % 2 == 0;
            c.at(x, y) = scaleRgb(check ? 0xFFF2D21Cu : 0xFFD0301Cu, light);
        }
    }
    return c;
}

// The ball: white panels with dark patches spread round it (the texture wraps round the sphere).
Canvas ballPage() {
    Canvas c("ball", 64, 32, 0xFFF8F8F8u);
    const float patches[][2] = {{0.0f, 0.5f},  {0.2f, 0.5f},  {0.4f, 0.5f},  {0.6f, 0.5f},
                                {0.8f, 0.5f},  {0.1f, 0.22f}, {0.5f, 0.22f}, {0.3f, 0.78f},
                                {0.7f, 0.78f}, {0.9f, 0.22f}, {0.5f, 0.0f},  {0.5f, 1.0f}};
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float u = (float(x) + 0.5f) / float(c.width),
                        v = (float(y) + 0.5f) / float(c.height);
            const float lat = (v - 0.5f) * kPi, lon = u * 2 * kPi;
            for (const auto& p : patches) {
                const float plat = (p[1] - 0.5f) * kPi, plon = p[0] * 2 * kPi;
                const float cosd = std::sin(lat) * std::sin(plat) +
                                   std::cos(lat) * std::cos(plat) * std::cos(lon - plon);
                if (cosd > 0.955f) c.at(x, y) = 0xFF1C1C24u;
            }
        }
    return c;
}

// A sky for each lighting kind ("od", "sd", "rd", "cn", "ss", "rn", "pz"): its colour at the
// horizon and overhead, and whether stars or clouds show.
struct SkyKind {
    uint32_t horizon, zenith;
    bool stars, clouds;
};
constexpr SkyKind kSkies[7] = {
    {0xFFC4C8CEu, 0xFF8A94A4u, false, true},  // overcast day
    {0xFFCFE2F4u, 0xFF3F78C8u, false, false}, // sunny day
    {0xFF9EA2A8u, 0xFF6A7078u, false, true},  // rain by day
    {0xFF27304Au, 0xFF070A16u, true, false},  // clear night
    {0xFFF2B070u, 0xFF4A5A98u, false, false}, // sunset
    {0xFF1E232Eu, 0xFF0A0C12u, false, true},  // rain at night
    {0xFFCFE2F4u, 0xFF4A80CCu, false, false}, // another day
};

Canvas skyPage(int kind) {
    const SkyKind& k = kSkies[kind];
    Canvas c("skyt", 64, 64);
    for (int y = 0; y < c.height; ++y) {
        const float t = float(y) / float(c.height - 1); // 0 overhead, 1 the horizon
        for (int x = 0; x < c.width; ++x) {
            uint32_t p = mix(k.zenith, k.horizon, std::pow(t, 1.8f));
            if (k.clouds) {
                const float n = float(noise(uint32_t(x / 4), uint32_t(y / 2), 9) & 255) / 255.0f;
                p = mix(p, scaleRgb(k.horizon, 1.05f), 0.25f * n);
            }
            if (k.stars && t < 0.8f && (noise(uint32_t(x), uint32_t(y), 3) & 127) == 0)
                p = 0xFFE8ECF8u;
            c.at(x, y) = p;
        }
    }
    return c;
}

// The soft shadow: black, its alpha falling off from the middle to nothing at the rim.
Canvas shadowPage() {
    Canvas c("soft", 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = (float(x) + 0.5f - 16) / 16, dy = (float(y) + 0.5f - 16) / 16;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = std::clamp(1.0f - r, 0.0f, 1.0f);
            c.at(x, y) = uint32_t(std::lround(255.0f * a * a * (3 - 2 * a))) << 24;
        }
    return c;
}

} // namespace stadium_textures_detail

bool stadiumSkyColours(int kind, uint32_t* horizon, uint32_t* zenith) {
    using stadium_textures_detail::kSkies;
    if (kind < 0 || kind >= int(std::size(kSkies))) return false;
    *horizon = kSkies[kind].horizon;
    *zenith = kSkies[kind].zenith;
    return true;
}

bool buildStadiumTextures(const StadiumSource& s, std::vector<NamedFile>* out, std::string* error) {
    using namespace stadium_textures_detail;
    ShapeHeapScope heap;
    if (s.advertisers.empty()) {
        *error = "the stadium has no advertiser for its boards";
        return false;
    }
    if (!file("data/scene/pitch.fsh", {grassPage(), linePage()}, true, 1, out, error)) return false;
    if (!file("data/scene/stadium.fsh", {boardsPage(s, 8), lampPage()}, true, 1, out, error))
        return false;
    std::vector<Canvas> crowd;
    for (int f = 0; f < 4; ++f)
        crowd.push_back(
            crowdPage("lo0" + std::to_string(f), false, f, s.seatColour, s.standColour));
    for (int f = 0; f < 10; ++f)
        crowd.push_back(crowdPage("hi0" + std::to_string(f), true, f, s.seatColour, s.standColour));
    if (!file("data/scene/crowd.fsh", crowd, true, 1, out, error)) return false;
    std::vector<Canvas> flags;
    for (int f = 0; f < 4; ++f)
        flags.push_back(flagPage(f));
    if (!file("data/scene/flag.fsh", flags, true, 1, out, error)) return false;
    if (!file("data/scene/ball.fsh", {ballPage()}, true, 1, out, error)) return false;
    for (int kind = 0; kind < 7; ++kind)
        if (!file("data/scene/sky_" + std::to_string(kind) + ".fsh", {skyPage(kind)}, true,
                  1 + kind, out, error))
            return false;
    return file("data/scene/shadow.fsh", {shadowPage()}, true, 1, out, error);
}

} // namespace Tools
