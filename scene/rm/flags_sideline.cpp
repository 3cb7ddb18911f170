/*
 * Reads a stadium's list of small flags, spreads them over the two sides' slots of the world
 * record, then thins, animates and lights them. SLE_load passes the text through SLE_parse to
 * SLE_place; RMFLAG_setupPercentage then saves the placed kinds and hides some at random,
 * RMFLAG_init readies a node for its slot and RMFLAG_preRender updates it. Slots of one kind and
 * variant share a wave clock and a pose, so a call for one flag moves the others. The percentage
 * setup also gives the waves their speeds, so it has to run before they can move.
 */
#include "scene/rm/flags_sideline.h"

#include "anim/pose/animation_manager.h"
#include "scene/core/match_render.h"
#include "scene/core/rm_config.h"
#include "scene/rm/env_clock.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "scene/stadium/text_lines.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace flags_sideline {
namespace {

// Limits on how many of a side's 15 slots SLE_place fills: the whole row for side 0, the first
// five for side 1.
constexpr int kHomeRoom = 15, kAwayRoom = 5;
constexpr int kWaveFrames = 101;
// Wave frames per tick, by variant. At 60 ticks a second these give 18, 34 and 50 frames a second,
// so the 101-frame loop takes about 5.6, 3 or 2 seconds.
constexpr float kWaveSpeeds[3] = {0.3f, 0.5666667f, 0.8333333f};

SmallFlagPlacement gPlacement[2][15];
// The kinds as placed, before thinning. RMFLAG_applyPercentage reads from here, so a flag hidden
// by one draw can come back in the next.
int32_t gSavedKinds[2][15];
bool gPercentageReady = false;
int32_t gPercentage = 0;
uint32_t gFlagRandom = 0x9E3779B9u;

// The shared clock of one kind and variant. time is the current frame and shown the frame the pose
// was last evaluated at; -1 marks a wave not yet started or shown.
struct Wave {
    float shown = -1.0f, time = -1.0f, speed = 0.0f;
    int32_t lastTick = 0;
};
Wave gWaves[2][3];
// The six shared poses, one per (kind, variant): flags of one kind and variant wave together.
constexpr int kFlagBones = 14;
Matrix44 gSharedPoses[2][3][kFlagBones];
bool gLit[2][15];
int32_t gAnimateInPlay = 0;

// The slot a flag record of the world record is, or false for a record that is none of them.
bool slotOf(const void* record, int* side, int* slot) {
    const WVSmallFlag* first = &gWVWorld.smallFlags.aFlag[0][0];
    const WVSmallFlag* flag = static_cast<const WVSmallFlag*>(record);
    if (!flag || flag < first || flag >= first + 30) return false;
    // The two rows lie end to end as 30 records, so index 17 is side 1, slot 2.
    const int index = int(flag - first);
    *side = index / 15;
    *slot = index % 15;
    return true;
}

uint32_t nextRandom() {
    // The product wraps at 32 bits by design. The low bits of such a generator repeat after short
    // periods, so the low eight are dropped before callers take a remainder.
    gFlagRandom = gFlagRandom * 1664525u + 1013904223u;
    return gFlagRandom >> 8;
}

} // namespace
} // namespace flags_sideline

using flags_sideline::gFlagRandom;
using flags_sideline::gLit;
using flags_sideline::gPercentage;
using flags_sideline::gPercentageReady;
using flags_sideline::gPlacement;
using flags_sideline::gSavedKinds;
using flags_sideline::gSharedPoses;
using flags_sideline::gWaves;
using flags_sideline::kAwayRoom;
using flags_sideline::kFlagBones;
using flags_sideline::kHomeRoom;
using flags_sideline::kWaveFrames;
using flags_sideline::kWaveSpeeds;
using flags_sideline::nextRandom;
using flags_sideline::slotOf;
using flags_sideline::Wave;

void RMFLAG_seed(uint32_t seed) {
    gFlagRandom = seed;
}

// Turns text into at most kSideLineMax entries and returns their number; out must have room for
// that many. A line holds either position, side and colour, or a position alone. Lines that fit
// neither are skipped, and null text gives 0.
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
            // Side 0 leaves the choice of side to SLE_place, and white gives full brightness. A
            // line with four to six numbers also ends up here, and its side is ignored.
            e = {x, y, z, 0, 0.0f};
            r = g = b = 1.0f;
        } else {
            continue;
        }
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        e.x *= 100.0f;
        e.y *= 100.0f;
        e.z *= 100.0f;
        // Brightness is the midpoint of the strongest and weakest channel: 0.2, 0.4, 0.6 gives
        // 0.4. The floor of 0.15 keeps a black entry from turning its flag's lights off entirely.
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
        // Sides 1 and 2 in the file are rows 0 and 1 here. Other values go to the emptier row,
        // with ties to row 1, so three such entries in a row land on 1, 0, 1.
        if (e.side == 1 || e.side == 2)
            side = e.side - 1;
        else
            side = filled[0] >= filled[1] ? 1 : 0;
        if (filled[side] >= (side == 0 ? kHomeRoom : kAwayRoom)) continue;
        const int slot = filled[side]++;
        gWVWorld.smallFlags.aFlag[side][slot].nWhichFlag = 1;
        gPlacement[side][slot] = {e.x, e.y, e.z, e.brightness, 0};
    }
    // The saved kinds still describe the previous layout, and the next refresh would bring it
    // back, so they are taken again from the new one.
    if (gPercentageReady) RMFLAG_setupPercentage();
}

int SLE_load(int stadium) {
    // Clearing first means that each early return below leaves no flags from the previous stadium.
    SLE_place(nullptr, 0);
    if (SettingsDatabase::Instance().GetInt("RMCONFIG_DATA/SMALLFLAG_ENABLED") == 0) return 0;
    char path[64];
    std::snprintf(path, sizeof(path), "data/sle%d.loc", stadium);
    size_t size = 0;
    void* block = DATAFILE_loadWithSize("SGSM", path, 0x500, &size, false);
    if (!block) {
        std::fprintf(stderr, "small flags: %s cannot be read; no flags placed\n", path);
        return -1;
    }
    if (const char* why = STADIUMTEXT_damage(static_cast<const char*>(block), size, 1)) {
        // A damaged file places none of its flags rather than the ones its damage left readable.
        std::fprintf(stderr, "small flags: %s is damaged (%s); no flags placed\n", path, why);
        DATAFILE_free(block);
        return -1;
    }
    SideLineElement entries[kSideLineMax];
    const int count = SLE_parse(static_cast<const char*>(block), size, entries);
    DATAFILE_free(block);
    SLE_place(entries, count);
    // This counts the entries read; SLE_place may have dropped some for want of a slot.
    return count;
}

void RMFLAG_setupPercentage() {
    // The kinds must be saved before RMFLAG_applyPercentage runs, since it overwrites them in the
    // world record.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 15; ++i)
            gSavedKinds[s][i] = gWVWorld.smallFlags.aFlag[s][i].nWhichFlag;
    gPercentageReady = true;
    // The placements may have moved, so the flags take their lights afresh at their next
    // pre-render.
    std::memset(gLit, 0, sizeof gLit);
    SettingsDatabase::Instance().BindInt("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE",
                                         &gPercentage);
    RMCONFIG_registerRefresh(&RMFLAG_applyPercentage);
    RMFLAG_applyPercentage();
    for (auto& kind : gWaves)
        for (int v = 0; v < 3; ++v)
            kind[v] = {-1.0f, -1.0f, kWaveSpeeds[v], 0};
}

// After this SLE_place only fills slots, without thinning them, until RMFLAG_setupPercentage runs
// again.
void RMFLAG_reset() {
    gPercentageReady = false;
    std::memset(gLit, 0, sizeof gLit);
}

void RMFLAG_applyPercentage() {
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 15; ++i) {
            // The draw is 0 to 99 and must be below the percentage: 100 keeps all flags, 0 none,
            // and 25 those that draw 0 to 24. Empty slots draw too, so a pass uses 30 numbers
            // whatever the layout.
            const int r = int(nextRandom() % 100u);
            gWVWorld.smallFlags.aFlag[s][i].nWhichFlag = r < gPercentage ? gSavedKinds[s][i] : 0;
        }
}

const SmallFlagPlacement& RMFLAG_placement(int side, int slot) {
    return gPlacement[std::clamp(side, 0, 1)][std::clamp(slot, 0, 14)];
}

// Moves a wave to tick t and returns its frame; kind counts from 1, variant from 0. Several flags
// call this for the same wave, but a repeated t changes nothing, so the wave does not run faster
// with more flags.
float RMFLAG_advanceWave(int kind, int variant, int32_t t) {
    Wave& w = gWaves[std::clamp(kind, 1, 2) - 1][std::clamp(variant, 0, 2)];
    if (w.time < 0.0f && w.lastTick == 0) w.time = float(nextRandom() % kWaveFrames);
    if (t != w.lastTick) {
        float step = float(t - w.lastTick) * w.speed;
        w.lastTick = t;
        // A step longer than the whole loop means the clock jumped, as it can between live play
        // and a replay. The wave then holds its frame and carries on from the new tick.
        if (std::fabs(step) > float(kWaveFrames)) step = 0.0f;
        w.time += step;
        // One turn is enough, as the step is at most 101 frames: 99 plus 10 ticks at 0.3 is 102,
        // which becomes 1. A clock running backwards wraps the other way.
        if (w.time > float(kWaveFrames)) w.time -= float(kWaveFrames);
        if (w.time < 0.0f) w.time += float(kWaveFrames);
    }
    return w.time;
}

// The flag nodes of the compiled scene: each stands for one slot of the world record.
void RMFLAG_init(SGRObject* object, void* user) {
    int side = 0, slot = 0;
    if (!slotOf(user, &side, &slot)) return;
    WVSmallFlag& flag = gWVWorld.smallFlags.aFlag[side][slot];
    SmallFlagPlacement& place = gPlacement[side][slot];
    static const char* const kTags[3] = {"alf_", "blf_", "clf_"};
    TextureGroup* set = nullptr;
    for (const char* tag : kTags)
        if (!set && object) set = SGR_findTextureSetWithPage(object, SGSM_fourCC(tag));
    if (set) {
        // One of the three flag pictures is picked at random to stand in for the "clfx" page; if
        // the set lacks it, the object keeps its texture.
        TexturePage* page = SGSM_findPageById(set, SGSM_fourCC(kTags[nextRandom() % 3u]));
        if (page) SGR_replaceTexture(object, SGSM_fourCC("clfx"), page);
    }
    place.variant = int32_t(nextRandom() % 3u);
    const int kind = std::clamp(flag.nWhichFlag, 1, 2) - 1;
    Matrix44* pose = gSharedPoses[kind][place.variant];
    // A zero first element marks a pose still in its zeroed start state. It is set to identity
    // once, so a later flag sharing it does not undo the current wave.
    if (pose[0].m[0][0] == 0.0f)
        for (int b = 0; b < kFlagBones; ++b) {
            pose[b] = Matrix44{};
            for (int d = 0; d < 4; ++d)
                pose[b].m[d][d] = 1.0f;
        }
    if (object) SGR_setPose(object, pose);
    // The flags stand upright: no rotation, translated to the flag's place.
    flag.transform = Matrix44{};
    for (int d = 0; d < 4; ++d)
        flag.transform.m[d][d] = 1.0f;
    flag.transform.m[3][0] = place.x;
    flag.transform.m[3][1] = place.y;
    flag.transform.m[3][2] = place.z;
    Wave& w = gWaves[kind][place.variant];
    if (w.time == -1.0f) w.time = float(nextRandom() % kWaveFrames);
    SettingsDatabase::Instance().BindInt("RMCONFIG_DATA/FLAG_ANIMATION_DURING_GAMEPLAY",
                                         &flags_sideline::gAnimateInPlay);
    gWVWorld.smallFlags.renderFlags = 1;
}

void RMFLAG_preRender(SGRObject* object, void* user) {
    int side = 0, slot = 0;
    if (!slotOf(user, &side, &slot)) return;
    const WVSmallFlag& flag = gWVWorld.smallFlags.aFlag[side][slot];
    const SmallFlagPlacement& place = gPlacement[side][slot];
    const int kind = std::clamp(flag.nWhichFlag, 1, 2) - 1;
    const int variant = std::clamp(place.variant, 0, 2);
    // A replay drives the waves by its own time, so they follow it when it is slowed or run
    // backwards.
    const int32_t t = RMENV_replayPlaying() ? int32_t(RMENV_replayTime()) : RMENV_tick();
    Wave& w = gWaves[kind][variant];
    const StadiumHooks& h = STADIUM_hooks();
    const int32_t animating =
        ((h.sequenceOnScreen && h.sequenceOnScreen()) || flags_sideline::gAnimateInPlay) ? 1 : 0;
    // The bones are evaluated only for a visible flag, and only if the shared pose does not
    // already hold this frame.
    if (animating && object && SGR_isSphereVisible(object) && w.shown != w.time) {
        Animation::AnimationManager* manager = Animation::AnimationManager::Instance();
        Matrix44* pose = flags_sideline::gSharedPoses[kind][variant];
        if (manager) manager->EvaluateFlag(w.time, reinterpret_cast<float(*)[16]>(pose));
        w.shown = w.time;
    }
    // renderFlags still holds the previous state here. Storing the new one straight after lets one
    // flag's change make the request, without the other flags repeating it.
    if (animating != gWVWorld.smallFlags.renderFlags) RM_requestPlayerReload();
    gWVWorld.smallFlags.renderFlags = animating;
    // This runs even when the flag is out of view or not animating, so the wave keeps time and
    // resumes at the current frame.
    RMFLAG_advanceWave(kind + 1, variant, t);
    bool& lit = flags_sideline::gLit[side][slot];
    // Lights are computed once per slot, until gLit is cleared. If no light block is returned, the
    // slot stays unlit and the next call tries again.
    if (!lit && object) {
        const QV::Math::Vector3 at{place.x, place.y, place.z};
        if (const float* block = RMLIGHT_lightModel(at, -1.0f, 0)) {
            float scaled[40];
            for (int i = 0; i < 40; ++i)
                scaled[i] = block[i] * place.brightness;
            SGR_setObjectLights(object, scaled, 1.0f, -1);
            lit = true;
        }
    }
}
