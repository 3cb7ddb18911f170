// The stadium environment's default files: per stadium an effect archive "data/fx%02d.big" (a
// texture page and a few effects), sideline elements "data/sle%d.loc" and floodlights
// "data/flr%02d.loc". Simple shapes chosen so that a match shows haze, lights, flashes and, in
// rain, splashes; nothing here is tuned to any particular stadium.
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/fx_writer.h"
#include "tools/lib/stadium_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace Tools {
namespace data_effects_detail {

JEDILayerDef baseLayer(float lifetime, uint32_t count, float size) {
    JEDILayerDef l;
    l.lifetime = lifetime;
    l.countPerLifetime = count;
    l.probability = 1.0f;
    l.opacity = 1.0f;
    l.size = size;
    l.endSize = size;
    l.frameCount = 1;
    l.frames[0][0] = 0.0f;
    l.frames[0][1] = 0.0f;
    l.frames[0][2] = 1.0f;
    l.keys[0] = {0.0f, {255, 255, 255, 160}};
    l.keys[1] = {1.0f, {255, 255, 255, 0}};
    return l;
}

FXEffect placed(float x, float y, float z, const JEDILayerDef& layer, std::vector<float> mesh) {
    FXEffect e;
    e.hasWorld = e.hasLayer = true;
    e.position[0] = x / 100.0f;
    e.position[1] = y / 100.0f;
    e.position[2] = z / 100.0f;
    e.matrix[0] = e.matrix[5] = e.matrix[10] = e.matrix[15] = 1.0f;
    e.matrix[12] = e.position[0];
    e.matrix[13] = e.position[1];
    e.matrix[14] = e.position[2];
    e.layer = layer;
    e.mesh = std::move(mesh);
    return e;
}

// The one sprite every effect draws with: white, its alpha a bright middle falling smoothly away
// (a bell curve, brought down to nothing at the inscribed circle), so that a particle's quad
// shows as a soft round spot (a glow, a wisp of haze, a flash) and never as the quad itself, and
// an added glow only whitens out its very middle.
constexpr int kSpriteSize = 64;
std::vector<uint32_t> softSprite() {
    std::vector<uint32_t> argb(kSpriteSize * kSpriteSize);
    const float middle = (kSpriteSize - 1) / 2.0f, radius = kSpriteSize / 2.0f;
    for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x) {
            const float d = std::hypot(float(x) - middle, float(y) - middle) / radius;
            const float edge = std::max(0.0f, 1.0f - d * d);
            const float fall = std::exp(-9.0f * d * d) * edge;
            const uint32_t alpha = uint32_t(std::lround(255.0f * fall));
            argb[size_t(y) * kSpriteSize + size_t(x)] = alpha << 24 | 0xFFFFFFu;
        }
    return argb;
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) std::fprintf(stderr, "buildEffectsData: cannot write %s\n", path.c_str());
    return bool(out);
}

} // namespace data_effects_detail

bool buildEffectsData(const char* sourceFolder, const char* outputFolder) {
    // The match's world record names the stadium by its model number (weather and time of day
    // on top of the stadium), as the lighting and screen-effect files are keyed: the effects,
    // floodlights and flags follow it, and the plain stadium numbers stay for the front end.
    std::vector<int> stadiums = worldStadiumModels();
    for (int i = 0; i < worldStadiumCount(); ++i)
        stadiums.push_back(worldStadiumNumber(i));
    return buildEffectsFiles(sourceFolder, outputFolder, stadiums);
}

bool buildEffectsFiles(const char* sourceFolder, const char* outputFolder,
                       const std::vector<int>& stadiums) {
    using namespace data_effects_detail;
    float width = 0.0f, length = 0.0f;
    if (!sourcePitchSize(sourceFolder, &width, &length)) return false;
    const float hw = width / 2.0f, hl = length / 2.0f;

    StadiumSource stadium;
    if (!sourceStadium(sourceFolder, &stadium)) return false;
    const std::vector<std::array<float, 3>> lamps = stadiumFloodlightLamps(stadium, width, length);
    const StadiumStands stands = stadiumTouchLineStands(stadium, width, length);

    std::vector<BigMember> members;
    std::string error;
    FshImage page;
    page.name = "tpag";
    page.width = page.height = kSpriteSize;
    if (!setPixelsFromArgb(&page, softSprite(), &error)) {
        std::fprintf(stderr, "buildEffectsData: texture page: %s\n", error.c_str());
        return false;
    }
    BigMember tpage{"tpage00.fsh", {}};
    if (!buildFsh({page}, &tpage.data, &error)) {
        std::fprintf(stderr, "buildEffectsData: texture page: %s\n", error.c_str());
        return false;
    }
    members.push_back(std::move(tpage));

    // Haze over the stands: slow, large, faint particles along both touch lines. Some twelve of
    // a point's lie on one another, and their category halves their alpha: together they make a
    // faint wash, not a white cloud.
    JEDILayerDef haze = baseLayer(6.0f, 12, 400.0f);
    haze.speed = 8.0f;
    haze.spreadX = 40.0f;
    haze.positionRandom[0] = haze.positionRandom[2] = 200.0f;
    haze.keys[0].rgba[3] = 8;
    std::vector<float> hazePoints;
    for (float z = -hl; z <= hl; z += hl / 2.0f)
        for (float side : {-1.0f, 1.0f})
            hazePoints.insert(hazePoints.end(), {side * (hw + 600.0f), 900.0f, z});
    members.push_back({"fx_AT_haze.jdi", buildEffectMember(placed(0, 0, 0, haze, hazePoints))});

    // Stadium lights: a glow round every floodlight's bank of lamps, where the stadium's model
    // puts them. A new particle every frame, each living half a second, so some thirty lie on
    // one another: together they add up to about one full glow.
    JEDILayerDef lights = baseLayer(0.5f, 1, 450.0f);
    lights.flags = JEDI_ONE_PER_UPDATE;
    lights.keys[0].rgba[3] = 16;
    std::vector<float> lampPoints;
    for (const auto& lamp : lamps)
        lampPoints.insert(lampPoints.end(), lamp.begin(), lamp.end());
    members.push_back({"fx_ST_lights.jdi", buildEffectMember(placed(0, 0, 0, lights, lampPoints))});

    // Floodlight flares: a glint at every white floodlight of the stadium's floodlight file.
    // Some twelve lie on one another, blended: a small bright spot on the lamps.
    JEDILayerDef glint = baseLayer(0.2f, 1, 400.0f);
    glint.flags = JEDI_ONE_PER_UPDATE;
    glint.keys[0].rgba[3] = 40;
    members.push_back(
        {"fx_flr_wh_glint.jdi", buildEffectMember(placed(0, 0, 0, glint, {0.0f, 0.0f, 0.0f}))});

    // Camera flashes in the touch-line stands: brief, bright, small, now and then. An emitter
    // puts each particle between half and twice its random reach beyond its point, so a point
    // stands half a reach short of the seats' near corner and the reach is two thirds of the
    // seats' extent.
    JEDILayerDef flash = baseLayer(0.1f, 1, 25.0f);
    flash.probability = 0.2f;
    const float reach[3] = {stands.depth / 1.5f, (stands.top - stands.base) / 1.5f,
                            2.0f * stands.halfLength / 1.5f};
    for (int k = 0; k < 3; ++k)
        flash.positionRandom[k] = reach[k];
    flash.keys[0].rgba[3] = 255;
    const float flashY = stands.base - reach[1] / 2, flashZ = -stands.halfLength - reach[2] / 2;
    members.push_back({"fx_flash_cameras.jdi",
                       buildEffectMember(placed(0, 0, 0, flash,
                                                {stands.frontX - reach[0] / 2, flashY, flashZ,
                                                 -(stands.frontX + stands.depth) - reach[0] / 2,
                                                 flashY, flashZ}))});

    // The halo around each stadium light in rain: a soft, pale ring that lingers.
    JEDILayerDef halo = baseLayer(1.0f, 2, 700.0f);
    halo.keys[0].rgba[3] = 60;
    members.push_back(
        {"fx_light.fx_rain.jdi", buildEffectMember(placed(0, 0, 0, halo, {0.0f, 0.0f, 0.0f}))});

    // A splash where the ball lands on a wet pitch: made only from the bounce event.
    JEDILayerDef splash = baseLayer(0.4f, 12, 60.0f);
    splash.flags = JEDI_FIXED_COUNT_EVENT;
    splash.speed = 120.0f;
    splash.spreadX = 60.0f;
    splash.spreadZ = 60.0f;
    splash.acceleration[1] = -400.0f;
    members.push_back(
        {"fx_SPL_splash.jdi", buildEffectMember(placed(0, 0, 0, splash, {0.0f, 0.0f, 0.0f}))});

    const fs::path data = fs::path(outputFolder) / "data";
    std::error_code ec;
    fs::create_directories(data, ec);
    bool ok = true;
    for (const int number : stadiums) {
        char name[32];
        std::snprintf(name, sizeof name, "fx%02d.big", number);
        if (!writeBigArchive((data / name).string(), members, BigWriteOptions{}, &error)) {
            std::fprintf(stderr, "buildEffectsData: %s: %s\n", name, error.c_str());
            ok = false;
        }
        // Flags behind both goals and along one touch line, in hundreds of pitch units; the
        // automatic ones share themselves out between the two ends.
        std::vector<SidelineEntry> sideline;
        for (int k = 0; k < 6; ++k)
            sideline.push_back({(-hw + float(k + 1) * width / 7.0f) / 100.0f, 3.0f,
                                (hl + 700.0f) / 100.0f, 1, 0.9f, 0.9f, 0.9f});
        for (int k = 0; k < 2; ++k)
            sideline.push_back({(-hw + float(k + 1) * width / 3.0f) / 100.0f, 3.0f,
                                -(hl + 700.0f) / 100.0f, 2, 0.7f, 0.7f, 0.8f});
        for (int k = 0; k < 4; ++k)
            sideline.push_back({(hw + 800.0f) / 100.0f, 4.0f,
                                (-hl + float(k + 1) * length / 5.0f) / 100.0f, -1, 1, 1, 1});
        std::snprintf(name, sizeof name, "sle%d.loc", number);
        ok &= writeText(data / name, sidelineText(sideline));
        // The floodlights are white; the game reads three of a kind, so the mast it leaves out
        // is the last, one behind the cameras' own stand.
        std::vector<Floodlight> lights;
        for (const auto& lamp : lamps)
            lights.push_back({1, lamp[0], lamp[1], lamp[2]});
        std::snprintf(name, sizeof name, "flr%02d.loc", number);
        ok &= writeText(data / name, floodlightText(lights));
    }
    return ok;
}

} // namespace Tools
