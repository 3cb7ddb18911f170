/*
 * Draws rain as one set of short lines inside a unit cube, repeated in each visible box of a grid
 * over the pitch. RMRAIN_setup binds the settings to the shared gRain and builds the tables,
 * buffers and draw array; each render then moves the drops, adjusts how many are active and draws
 * the boxes. The draw array reads the drop buffers directly, so they are locked while being
 * changed and freed together with it. With rain off or a count of zero nothing is built, and
 * advance and render return at once.
 */
#include "scene/rm/rain_drops.h"

#include "platform/timer.h"
#include "scene/core/rm_config.h"
#include "scene/rm/env_clock.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/draw_arrays.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rain_drops {
namespace {

SGSM::RMRain gRain;
float gPitchWidth = 0.0f, gPitchLength = 0.0f;
uint32_t gRainRandom = 0x2545F491u;

// The low bits of such a generator repeat after short periods, so the lowest eight are dropped.
uint32_t nextRandom() {
    gRainRandom = gRainRandom * 1664525u + 1013904223u;
    return gRainRandom >> 8;
}
// Gives 1024 evenly spaced values from 0 to 1, both ends included.
float draw() {
    return float(nextRandom() & 1023u) / 1023.0f;
}

// Packs four settings as alpha, red, green, blue from the top byte down: the defaults 64, 96, 96,
// 128 give 0x40606080. Clamping keeps a value from spilling into its neighbour's byte.
uint32_t packKey(const char* prefix, const int defaults[4]) {
    static const char* const channels[4] = {"_A", "_R", "_G", "_B"};
    uint32_t word = 0;
    for (int c = 0; c < 4; ++c) {
        char key[64];
        std::strcpy(key, "RMCONFIG_DATA/RMRAIN_");
        std::strcat(key, prefix);
        std::strcat(key, channels[c]);
        const int v =
            std::clamp(SettingsDatabase::Instance().GetIntDefault(key, defaults[c]), 0, 255);
        word = (word << 8) | uint32_t(v);
    }
    return word;
}

// Both shares are cut to whole numbers before they are added, so a mix may come out one lower: 96
// with 96 at t = 0.3 gives 67 + 28 = 95.
uint32_t mixColour(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int ca = std::clamp(int(float((a >> shift) & 255u) * (1.0f - t)), 0, 255);
        const int cb = std::clamp(int(float((b >> shift) & 255u) * t), 0, 255);
        out |= uint32_t(std::min(ca + cb, 255)) << shift;
    }
    return out;
}

// A drop is eight floats, base then tip, in cube units. The tip lies against the direction of
// fall, so it trails above the base and may stick out of the cube. The masks pick from the small
// tables, whose sizes must stay powers of two.
void makeDrop(SGSM::RMRain& r, int i) {
    float* base = r.coords + 8 * i;
    float* tip = base + 4;
    base[0] = draw();
    base[1] = draw();
    base[2] = draw();
    base[3] = 1.0f;
    for (int a = 0; a < 3; ++a)
        tip[a] = base[a] - r.lengths[i & 7] * r.directions[i & 15][a];
    tip[3] = 1.0f;
    r.colours[2 * i] = r.baseColours[i & 31];
    r.colours[2 * i + 1] = r.tipColours[i & 31];
}

// The draw array points at the buffers: it goes with them, so that neither a rebuild nor a purge
// leaves a registered array over freed memory.
// The scene purge destroys every registered draw array before the managers' purges run: only an
// array still registered is destroyed here.
void freeBuffers(SGSM::RMRain& r) {
    if (r.drawArray && SGSM_isDrawArrayRegistered(r.drawArray)) SGSM_destroyDrawArray(r.drawArray);
    r.drawArray = nullptr;
    delete[] r.boxes;
    delete[] r.coords;
    delete[] r.colours;
    r.boxes = r.coords = nullptr;
    r.colours = nullptr;
    r.built = 0;
    r.activeDrops = 0;
    r.boxCount = 0;
}

// Expects the old buffers to be freed already, as RMRAIN_rebuild does; otherwise the new ones
// would replace them and leak.
void build(SGSM::RMRain& r) {
    static const int kBase[4] = {64, 96, 96, 128}, kTip[4] = {12, 96, 96, 128};
    r.base0 = packKey("BASE0", kBase);
    r.base1 = packKey("BASE1", kBase);
    r.tip0 = packKey("TIP0", kTip);
    r.tip1 = packKey("TIP1", kTip);
    // The grid reaches past the pitch: 1.1 times its width and 1.12 times its length. Its height
    // equals halfWidth, starting at zero.
    r.halfWidth = 0.55f * gPitchWidth;
    r.halfLength = 0.56f * gPitchLength;
    r.quarterWidth = r.halfWidth / 2.0f;
    // A negative time marks that no step has been taken, so the first advance moves nothing.
    r.lastTime = -1.0f;
    r.activeDrops = 0;
    if (r.regionsX <= 0 || r.regionsY <= 0 || r.regionsZ <= 0 || r.dropCount <= 0) return;
    r.boxCount = r.regionsX * r.regionsY * r.regionsZ;
    r.boxSize[0] = 2.0f * r.halfWidth / float(r.regionsX);
    r.boxSize[1] = r.halfWidth / float(r.regionsY);
    r.boxSize[2] = 2.0f * r.halfLength / float(r.regionsZ);
    // Half the diagonal of a cube with the longest side (the square root of 3, halved), so the
    // sphere encloses the whole box.
    r.boxRadius = std::max({r.boxSize[0], r.boxSize[1], r.boxSize[2]}) * 0.8660254f;
    r.boxes = new float[size_t(r.boxCount) * 5];
    int b = 0;
    for (int x = 0; x < r.regionsX; ++x)
        for (int y = 0; y < r.regionsY; ++y)
            for (int z = 0; z < r.regionsZ; ++z, ++b) {
                // A box holds its centre, a 1 and a visibility flag. With halfWidth 40 and four
                // regions the sides are 20 and the centres lie at x = -30, -10, 10 and 30.
                float* box = r.boxes + 5 * b;
                box[0] = r.boxSize[0] / 2.0f - r.halfWidth + float(x) * r.boxSize[0];
                box[1] = r.boxSize[1] / 2.0f + float(y) * r.boxSize[1];
                box[2] = r.boxSize[2] / 2.0f - r.halfLength + float(z) * r.boxSize[2];
                box[3] = 1.0f;
                box[4] = 0.0f;
            }
    for (int k = 0; k < 32; ++k) {
        // One t serves both ends, so the base and tip colours of a drop vary together.
        const float t = draw();
        r.baseColours[k] = mixColour(r.base0, r.base1, t);
        r.tipColours[k] = mixColour(r.tip0, r.tip1, t);
    }
    for (int i = 0; i < 8; ++i) {
        // x runs from 0.05 to 0.15, so speeds and lengths stay near their low setting: 1 and 2
        // give 1.05 to 1.15.
        float x = draw() * 0.1f + 0.05f;
        r.speeds[i] = r.speedLow * (1.0f - x) + r.speedHigh * x;
        x = draw() * 0.1f + 0.05f;
        r.lengths[i] = r.lengthLow * (1.0f - x) + r.lengthHigh * x;
    }
    for (auto& d : r.directions) {
        d[0] = draw() * 0.03f + 0.1f;
        d[1] = -1.0f;
        d[2] = draw() * 0.03f + 0.1f;
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int a = 0; a < 3; ++a)
            d[a] /= len;
    }
    // Room is made for the full dropCount at once, so growing activeDrops later never moves the
    // buffers under the draw array.
    r.coords = new float[size_t(r.dropCount) * 8];
    r.colours = new uint32_t[size_t(r.dropCount) * 2];
    for (int i = 0; i < r.dropCount; ++i)
        makeDrop(r, i);
    r.drawArray = SGSM_createGouraudDrawArray(r.coords, r.colours);
    if (r.drawArray) {
        SGRDA_setPrimType(r.drawArray, 1); // one line per drop
        SGRDA_setZWrite(r.drawArray, 0);
        SGRDA_setDepthTest(r.drawArray, 1);
        QVGL::GeoPrimState* s = SGRDA_getState(r.drawArray);
        s->SetBlend(5, 2, 1); // source alpha, one, add
        s->SetAlphaTestEnable(0);
        s->SetTextureEnable(0);
        s->SetCullEnable(0);
        s->SetZWriteEnable(0);
    }
    r.built = 1;
}

// The rain's clock in ticks: the replay time during playback; while the camera's event 28 holds
// the match still, the core timer (so the rain keeps falling); otherwise the loop's tick.
float rainTime() {
    if (RMENV_replayPlaying()) return RMENV_replayTime();
    const StadiumHooks& h = STADIUM_hooks();
    if (h.cameraLastEvent && h.cameraLastEvent() == 28) {
        const uint32_t rate = TIMER_getrate();
        // The count is widened to 64 bits so that the product cannot wrap; a count of 3000 at a
        // rate of 1000 gives 150 ticks.
        if (rate > 0) return float(uint64_t(TIMER_getcount()) * 50u / rate);
    }
    return float(RMENV_tick());
}

void drawBoxes(SGSM::RMRain& r) {
    for (int b = 0; b < r.boxCount; ++b) {
        float* box = r.boxes + 5 * b;
        const bool visible = SGR_isPointSphereVisible(box, r.boxRadius);
        box[4] = visible ? 1.0f : 0.0f;
        if (!visible) continue;
        Matrix44 m{};
        // Scales the unit cube to the box and moves it to the box's lowest corner. All boxes show
        // the same drops, and since these wrap at the cube's faces, neighbouring boxes join up.
        m.m[0][0] = r.boxSize[0];
        m.m[1][1] = r.boxSize[1];
        m.m[2][2] = r.boxSize[2];
        for (int a = 0; a < 3; ++a)
            m.m[3][a] = box[a] - r.boxSize[a] / 2.0f;
        m.m[3][3] = 1.0f;
        SGRDA_setMatrix(r.drawArray, m);
        SGRDA_draw(r.drawArray, r.activeDrops);
    }
}

} // namespace
} // namespace rain_drops

using rain_drops::build;
using rain_drops::draw;
using rain_drops::freeBuffers;
using rain_drops::gPitchLength;
using rain_drops::gPitchWidth;
using rain_drops::gRain;
using rain_drops::gRainRandom;
using rain_drops::makeDrop;

// The same seed before the same sequence of calls repeats the same rain.
void RMRAIN_seed(uint32_t seed) {
    gRainRandom = seed;
}

void RMRAIN_setup(float pitchWidth, float pitchLength) {
    gPitchWidth = pitchWidth;
    gPitchLength = pitchLength;
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.BindInt("RMCONFIG_DATA/RMRAIN_ENABLED", &gRain.enabled);
    s.BindInt("RMCONFIG_DATA/RMRAIN_NUM_DROPS", &gRain.dropCount);
    s.BindInt("RMCONFIG_DATA/RMRAIN_REGIONS_X", &gRain.regionsX);
    s.BindInt("RMCONFIG_DATA/RMRAIN_REGIONS_Y", &gRain.regionsY);
    s.BindInt("RMCONFIG_DATA/RMRAIN_REGIONS_Z", &gRain.regionsZ);
    // Needs the pitch sizes and bound settings above, because the build reads them.
    RMRAIN_rebuild();
}

// Freeing comes before the weather test, so switching rain off leaves nothing built; switching it
// on starts again from no active drops.
void RMRAIN_rebuild() {
    if (gRain.built) freeBuffers(gRain);
    if (gRain.enabled && SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER") == 1) build(gRain);
}

int RMRAIN_advance(float time) {
    SGSM::RMRain& r = gRain;
    if (!r.built) return 0;
    float dt = r.lastTime < 0.0f ? 0.0f : time - r.lastTime;
    r.lastTime = time;
    // Small steps back move the drops backwards with the clock, while a jump of more than 16 ticks
    // back is ignored.
    if (dt < -16.0f) dt = 0.0f;
    const int target = int(float(r.dropCount) * r.activeFraction);
    bool locked = false;
    // Locks on the first change, so a call that changes no drop leaves the array alone.
    auto lock = [&] {
        if (!locked && r.drawArray) SGRDA_lock(r.drawArray);
        locked = true;
    };
    if (dt != 0.0f && r.activeDrops > 0) {
        lock();
        float motion[16][3];
        for (int k = 0; k < 16; ++k)
            for (int a = 0; a < 3; ++a)
                motion[k][a] = r.speeds[k & 7] * r.directions[k][a] * dt;
        for (int g = 0; g < r.activeDrops; ++g) {
            float* base = r.coords + 8 * g;
            float* tip = base + 4;
            for (int a = 0; a < 3; ++a) {
                base[a] += motion[g & 15][a];
                tip[a] += motion[g & 15][a];
                if (base[a] < 0.0f || base[a] > 1.0f) {
                    // floor handles a move of any size: a base at -0.25 gives -1 and returns at
                    // 0.75. The tip shifts by the same amount, which keeps the drop's length and
                    // slant.
                    const float wrap = std::floor(base[a]);
                    base[a] -= wrap;
                    tip[a] -= wrap;
                }
            }
        }
    }
    if (r.activeDrops < target) {
        lock();
        // The count changes by at most 50 a call, so rain swells and thins gradually: a target of
        // 120 is reached as 50, 100, 120. Shrinking leaves the buffers untouched and needs no
        // lock.
        const int grown = std::min(target, r.activeDrops + 50);
        for (int i = r.activeDrops; i < grown; ++i)
            makeDrop(r, i);
        r.activeDrops = grown;
    } else if (r.activeDrops > target) {
        r.activeDrops = std::max(target, r.activeDrops - 50);
    }
    if (locked && r.drawArray) SGRDA_unlock(r.drawArray);
    return r.activeDrops;
}

void RMRAIN_free() {
    freeBuffers(gRain);
}

void RMRAIN_init(SGRObject*, void*) {
    RMRAIN_setup(gWVWorld.pitch.fFieldWidth, gWVWorld.pitch.fFieldLength);
    RMCONFIG_registerRefresh(&RMRAIN_rebuild); // a refusal is reported by the refresh list
}

void RMRAIN_render(SGRObject*, void*) {
    SGSM::RMRain& r = gRain;
    if (!r.built) return;
    // Runs even with no active drops, since this is where their number grows.
    RMRAIN_advance(rain_drops::rainTime());
    if (r.activeDrops > 0 && r.drawArray && r.boxes) rain_drops::drawBoxes(r);
}

void RMRAIN_purge(SGRObject*, void*) {
    freeBuffers(gRain);
}

// The buffer pointers in the result are valid only until the next rebuild or purge.
const SGSM::RMRain& RMRAIN_get() {
    return gRain;
}
