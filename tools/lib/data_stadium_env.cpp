// The stadium's lighting and screen-effect defaults: per lighting kind the lights text
// "data/direct_<code>.ini", the irradiance text "data/i_xx_<kind>.irr" and the sub-surface text
// "data/s_xx_<kind>.skn"; "data/baked.ini"; per stadium model a coverage map "data/covmap<nn>.fsh"
// and a screen-effects text "data/scfx<n>.txt". The values are chosen, not measured: day kinds are
// lit by a warm high sun, night kinds by cooler, weaker floodlights, so that a night match is
// visibly darker than a day match; every stadium casts the shadow of its main stand over the
// near touchline.
#include "scene/stadium/light_man.h"
#include "tools/lib/data_set.h"
#include "tools/lib/stadium_env_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace Tools {
namespace data_stadium_env {

// Kinds lit by floodlights after dark: "cn" clear night, "rn" rain at night.
bool isNight(int kind) {
    return kind == 3 || kind == 5;
}

LightsSettings lightsFor(int kind) {
    LightsSettings l{};
    const bool night = isNight(kind);
    // A key light from high over one corner and two fills from the other sides, so that every
    // upright face of a player or a stand takes some light and the pitch takes the full light
    // of a day (the lights' sum saturates there). Colours above 1 are the saturating part: by
    // day a side face still shows two thirds of its colour. Night floodlights are about half
    // as strong and bluer, so the pitch takes about two thirds and a side face a quarter.
    const float dirs[3][3] = {{0.5f, 0.8f, 0.6f}, {-0.8f, 0.6f, 0.2f}, {0.2f, 0.5f, -0.85f}};
    const float keyColour[3] = {night ? 0.42f : 1.3f, night ? 0.45f : 1.25f,
                                night ? 0.55f : 1.1f};
    const float fillColour[3] = {night ? 0.28f : 0.8f, night ? 0.3f : 0.8f, night ? 0.36f : 0.8f};
    const float ambient = night ? 0.12f : 0.25f;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) {
                l.direction[s][i][c] = dirs[i][c];
                l.colour[s][i][c] = i == 0 ? keyColour[c] : fillColour[c];
            }
        for (int c = 0; c < 3; ++c)
            l.ambient[s][c] = ambient;
    }
    return l;
}

IrradianceSettings irradianceFor(int kind) {
    IrradianceSettings r;
    float entries[10][3];
    // At night the pitch takes about half the light of a day.
    const float scale = isNight(kind) ? 0.45f : 1.0f;
    for (int e = 0; e < 10; ++e)
        for (int c = 0; c < 3; ++c)
            entries[e][c] = kLightManStartIrradiance[e][c] * scale;
    setAllIrradianceBlocks(&r, entries);
    r.irradianceScale = scale;
    r.shadowToneDown = 0.6f;
    for (float& v : r.shadowScale)
        v = 0.05f;
    return r;
}

bool writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) std::fprintf(stderr, "buildStadiumEnvData: cannot write %s\n", path.c_str());
    return bool(out);
}

} // namespace data_stadium_env

bool buildStadiumEnvData(const char*, const char* outputFolder) {
    using namespace data_stadium_env;
    const fs::path data = fs::path(outputFolder) / "data";
    std::error_code ec;
    fs::create_directories(data, ec);
    bool ok = true;
    char name[64];
    for (int kind = 0; kind < 7; ++kind) {
        std::snprintf(name, sizeof name, "direct_%s.ini", LIGHTMAN_kindCode(kind));
        ok = writeFile(data / name, writeLightsSettings(lightsFor(kind))) && ok;
        std::snprintf(name, sizeof name, "i_xx_%d.irr", kind);
        ok = writeFile(data / name, writeIrradiance(irradianceFor(kind))) && ok;
        SubSurfaceSettings skin;
        skin.enabled = 1;
        skin.colour[0] = 40, skin.colour[1] = 2, skin.colour[2] = 22;
        skin.density = 60;
        skin.specular = 0.1f;
        std::snprintf(name, sizeof name, "s_xx_%d.skn", kind);
        ok = writeFile(data / name, writeSubSurface(skin)) && ok;
    }
    // Baked lighting: the overcast day's lights.
    ok = writeFile(data / "baked.ini", writeLightsSettings(lightsFor(0))) && ok;

    // Coverage: rows run across the pitch; the smallest value is full shade. The first quarter
    // (the main stand's side) lies in shade.
    constexpr int kW = 32, kH = 32;
    std::vector<uint8_t> values(size_t(kW * kH), 255);
    for (int row = 0; row < kH / 4; ++row)
        for (int col = 0; col < kW; ++col)
            values[size_t(row * kW + col)] = 0;
    std::vector<uint8_t> map;
    std::string error;
    if (!buildCoverageMap(kW, kH, values, &map, &error)) {
        std::fprintf(stderr, "buildStadiumEnvData: coverage map: %s\n", error.c_str());
        return false;
    }
    // No fog, and the grain as the screen effects start. No sky gradient: the stadium's sky
    // dome covers the whole sky, and a gradient under it would be shaded over the whole picture
    // each frame only to be hidden.
    ScreenFxSettings screenFx;
    screenFx.skyGradient[0] = 0;
    const std::string effects = writeScreenFx(screenFx);
    for (int stadium : worldStadiumModels()) {
        std::snprintf(name, sizeof name, "covmap%02d.fsh", stadium);
        ok = writeFile(data / name, std::string(map.begin(), map.end())) && ok;
        std::snprintf(name, sizeof name, "scfx%d.txt", stadium);
        ok = writeFile(data / name, effects) && ok;
    }
    return ok;
}

} // namespace Tools
