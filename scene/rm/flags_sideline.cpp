#include "scene/rm/flags_sideline.h"

#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace flags_sideline {
namespace {

constexpr int kHomeRoom = 15, kAwayRoom = 5;
constexpr int kWaveFrames = 101;
constexpr float kWaveSpeeds[3] = {0.3f, 0.5666667f, 0.8333333f};

SmallFlagPlacement gPlacement[2][15];
int32_t gSavedKinds[2][15];
bool gPercentageReady = false;
int32_t gPercentage = 0;
uint32_t gFlagRandom = 0x9E3779B9u;

struct Wave {
    float shown = -1.0f, time = -1.0f, speed = 0.0f;
    int32_t lastTick = 0;
};
Wave gWaves[2][3];

uint32_t nextRandom() {
    gFlagRandom = gFlagRandom * 1664525u + 1013904223u;
    return gFlagRandom >> 8;
}

} // namespace
} // namespace flags_sideline

using flags_sideline::gFlagRandom;
using flags_sideline::gPercentage;
using flags_sideline::gPercentageReady;
using flags_sideline::gPlacement;
using flags_sideline::gSavedKinds;
using flags_sideline::gWaves;
using flags_sideline::kAwayRoom;
using flags_sideline::kHomeRoom;
using flags_sideline::kWaveFrames;
using flags_sideline::kWaveSpeeds;
using flags_sideline::nextRandom;
using flags_sideline::Wave;

void RMFLAG_seed(uint32_t seed) {
    gFlagRandom = seed;
}

int SLE_parse(const char* text, size_t length, SideLineElement* out) {
    int count = 0;
    size_t at = 0;
    while (text && at < length && count < kSideLineMax) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        const std::string line(text + at, end - at);
        at = end + 1;
        float x, y, z, r, g, b;
        int side;
        SideLineElement e{};
        if (std::sscanf(line.c_str(), "%f %f %f %d %f %f %f", &x, &y, &z, &side, &r, &g, &b) == 7) {
            e = {x, y, z, side, 0.0f};
        } else if (std::sscanf(line.c_str(), "%f %f %f", &x, &y, &z) == 3) {
            e = {x, y, z, 0, 0.0f};
            r = g = b = 1.0f;
        } else {
            continue;
        }
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        e.x *= 100.0f;
        e.y *= 100.0f;
        e.z *= 100.0f;
        e.brightness = std::max((std::max({r, g, b}) + std::min({r, g, b})) / 2.0f, 0.15f);
        out[count++] = e;
    }
    return count;
}

void SLE_place(const SideLineElement* entries, int count) {
    int filled[2] = {0, 0};
    for (auto& side : gWVWorld.smallFlags.aFlag)
        for (WVSmallFlag& f : side)
            f.nWhichFlag = 0;
    for (int i = 0; i < count; ++i) {
        const SideLineElement& e = entries[i];
        int side;
        if (e.side == 1 || e.side == 2)
            side = e.side - 1;
        else
            side = filled[0] >= filled[1] ? 1 : 0;
        if (filled[side] >= (side == 0 ? kHomeRoom : kAwayRoom)) continue;
        const int slot = filled[side]++;
        gWVWorld.smallFlags.aFlag[side][slot].nWhichFlag = 1;
        gPlacement[side][slot] = {e.x, e.y, e.z, e.brightness, 0};
    }
    if (gPercentageReady) RMFLAG_setupPercentage();
}

int SLE_load(int stadium) {
    SLE_place(nullptr, 0);
    if (SettingsDatabase::Instance().GetInt("RMCONFIG_DATA/SMALLFLAG_ENABLED") == 0) return 0;
    char path[64];
    std::snprintf(path, sizeof(path), "data\\sle%d.loc", stadium);
    size_t size = 0;
    void* block = DATAFILE_loadWithSize("SGSM", path, 0x500, &size, false);
    if (!block) {
        std::fprintf(stderr, "small flags: %s cannot be read; no flags placed\n", path);
        return -1;
    }
    SideLineElement entries[kSideLineMax];
    const int count = SLE_parse(static_cast<const char*>(block), size, entries);
    DATAFILE_free(block);
    SLE_place(entries, count);
    return count;
}

void RMFLAG_setupPercentage() {
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 15; ++i)
            gSavedKinds[s][i] = gWVWorld.smallFlags.aFlag[s][i].nWhichFlag;
    gPercentageReady = true;
    SettingsDatabase::Instance().BindInt("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE",
                                         &gPercentage);
    RMFLAG_applyPercentage();
    for (auto& kind : gWaves)
        for (int v = 0; v < 3; ++v)
            kind[v] = {-1.0f, -1.0f, kWaveSpeeds[v], 0};
}

void RMFLAG_applyPercentage() {
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 15; ++i) {
            const int r = int(nextRandom() % 100u);
            gWVWorld.smallFlags.aFlag[s][i].nWhichFlag = r < gPercentage ? gSavedKinds[s][i] : 0;
        }
}

const SmallFlagPlacement& RMFLAG_placement(int side, int slot) {
    return gPlacement[std::clamp(side, 0, 1)][std::clamp(slot, 0, 14)];
}

float RMFLAG_advanceWave(int kind, int variant, int32_t t) {
    Wave& w = gWaves[std::clamp(kind, 1, 2) - 1][std::clamp(variant, 0, 2)];
    if (w.time < 0.0f && w.lastTick == 0) w.time = float(nextRandom() % kWaveFrames);
    if (t != w.lastTick) {
        float step = float(t - w.lastTick) * w.speed;
        w.lastTick = t;
        if (std::fabs(step) > float(kWaveFrames)) step = 0.0f;
        w.time += step;
        if (w.time > float(kWaveFrames)) w.time -= float(kWaveFrames);
        if (w.time < 0.0f) w.time += float(kWaveFrames);
    }
    return w.time;
}
