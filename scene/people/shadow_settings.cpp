/*
 * Loads the shadow settings of a lighting kind, picks how many shadows of each sort to draw and
 * publishes the result. SHADOW_beginSceneLoad puts the start values in force and requests the
 * file; its completion checks the text and hands good data to SHADOW_readSettings, which parses it
 * over those values. Both then go through SHADOW_applySettings, which weighs the settings against
 * the render configuration and writes the world record. The settings and the choice are module
 * state, read through the two getters.
 */
#include "scene/people/shadow_settings.h"

#include "platform/error.h"
#include "scene/stadium/text_lines.h"

#include "scene/sgsm/scene_runner.h"
#include "scene/world/world_update.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace shadow_settings_detail {

ShadowSettings gShadowSettings = SHADOW_defaultSettings();
ShadowChoice gShadowChoice = {1, 1, 1};

// One expected line: its format and where its value goes.
struct ShadowLine {
    std::string format;
    int32_t* intValue;
    float* floatValue;
};

// The order here is the order in the file, since the parser pairs lines by position: 11 general
// lines, 28 for the hard lights, then 24 for the soft ones, 63 in all. The pointers lead into *s,
// which must outlive the list.
std::vector<ShadowLine> linesOf(ShadowSettings* s) {
    std::vector<ShadowLine> lines = {
        {"Num_Hard_Shadows %i", &s->hardCount, nullptr},
        {"Num_Soft_Shadows %i", &s->softCount, nullptr},
        {"Draw_Soft_Foot_Shadow %i", &s->drawFoot, nullptr},
        {"Soft_Shadow_Min_Dist_Alpha %f", nullptr, &s->softMinAlpha},
        {"Soft_Shadow_Max_Dist_Alpha %f", nullptr, &s->softMaxAlpha},
        {"Foot_Shadow_Min_Distance %f", nullptr, &s->footMinHeight},
        {"Foot_Shadow_Max_Distance %f", nullptr, &s->footMaxHeight},
        {"Foot_Shadow_Min_Distance_Alpha %f", nullptr, &s->footMinAlpha},
        {"Foot_Shadow_Max_Distance_Alpha %f", nullptr, &s->footMaxAlpha},
        {"Foot_Shadow_Min_Distance_Size %f", nullptr, &s->footMinSize},
        {"Foot_Shadow_Max_Distance_Size %f", nullptr, &s->footMaxSize},
    };
    const char* colour = "rgba";
    const char* axis = "xyz";
    for (int i = 0; i < kShadowLights; ++i) {
        for (int c = 0; c < 4; ++c)
            lines.push_back({"Hard_Shadow_" + std::to_string(i) + "_Col_" + colour[c] + " %f",
                             nullptr, &s->hardColour[i][c]});
        for (int a = 0; a < 3; ++a)
            lines.push_back({"Hard_Shadow_" + std::to_string(i) + "_Pos_" + axis[a] + " %f",
                             nullptr, &s->hardPos[i][a]});
    }
    for (int i = 0; i < kShadowLights; ++i) {
        ShadowSoftLight& l = s->soft[i];
        const std::string p = "Soft_Shadow_" + std::to_string(i);
        lines.push_back({p + "_h_mult %f", nullptr, &l.hMult});
        lines.push_back({p + "_v_mult %f", nullptr, &l.vMult});
        lines.push_back({p + "_adj %f", nullptr, &l.adjust});
        for (int a = 0; a < 3; ++a)
            lines.push_back({p + "_Pos_" + axis[a] + " %f", nullptr, &l.pos[a]});
    }
    return lines;
}

int32_t boundedCount(int32_t n) {
    return std::clamp<int32_t>(n, 0, kShadowLights);
}

} // namespace shadow_settings_detail

using namespace shadow_settings_detail;

// Fields not named here are zero, so foot blobs fade from alpha 42 to 0 at height 56.5, and the
// soft lights' zero strength keeps soft shadows invisible until a file sets them.
ShadowSettings SHADOW_defaultSettings() {
    ShadowSettings s{};
    s.hardCount = s.softCount = s.drawFoot = 1;
    s.footMinHeight = 7.4f;
    s.footMaxHeight = 56.5f;
    s.footMinAlpha = 42.0f;
    s.footMinSize = 6.4f;
    s.footMaxSize = 48.0f;
    return s;
}

int SHADOW_parseSettings(const char* text, size_t size, ShadowSettings* settings) {
    if (!text || !settings) return 0;
    const std::vector<ShadowLine> lines = linesOf(settings);
    size_t at = 0;
    int read = 0;
    for (const ShadowLine& line : lines) {
        if (at >= size) break; // the line is missing: what was read stays
        size_t end = at;
        while (end < size && text[end] != '\n' && text[end] != 0)
            ++end;
        std::string one(text + at, end - at);
        if (!one.empty() && one.back() == '\r') one.pop_back();
        at = end < size ? end + 1 : end;
        // Counted even when the format fails below. A stray blank line also uses up one expected
        // line, so the lines after it no longer match their names and leave their values alone.
        ++read;
        if (line.intValue) {
            int value = 0;
            if (std::sscanf(one.c_str(), line.format.c_str(), &value) == 1) *line.intValue = value;
        } else {
            float value = 0.0f;
            if (std::sscanf(one.c_str(), line.format.c_str(), &value) == 1)
                *line.floatValue = value;
        }
    }
    return read;
}

ShadowChoice SHADOW_choose(const ShadowSettings& s) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    const int32_t hard = boundedCount(s.hardCount), soft = boundedCount(s.softCount);
    // The switches are tested in order of precedence: off beats everything, then the low-end
    // choice, which fixes one soft shadow and feet whatever the file says.
    if (db.GetInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED") == 0) return {0, 0, 0};
    if (db.GetInt("RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS") != 0) return {0, 1, 1};
    if (db.GetInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT") == 0)
        return {hard, soft, s.drawFoot != 0 ? 1 : 0};
    // Soft shadows stand in for the hard ones, so the larger count wins, not the sum: hard 2 and
    // soft 1 give {0, 2, 1}.
    const int32_t count = std::max(hard, soft);
    return {0, count, count > 0 ? 1 : 0};
}

const ShadowSettings& SHADOW_getSettings() {
    return gShadowSettings;
}

const ShadowChoice& SHADOW_getChoice() {
    return gShadowChoice;
}

void SHADOW_applySettings() {
    gShadowChoice = SHADOW_choose(gShadowSettings);
    WVLighting& l = gWVWorld.lighting;
    l.nNumShadowLights = gShadowChoice.hard;
    l.bBonePoints = gShadowChoice.foot;
    for (int i = 0; i < kShadowLights; ++i) {
        // All four lights are copied whatever the count. The size is the destination's, so a row
        // of the world record must not be larger than the one in the settings.
        std::memcpy(l.shadowColour[i], gShadowSettings.hardColour[i], sizeof l.shadowColour[i]);
        std::memcpy(l.shadowLight[i], gShadowSettings.hardPos[i], sizeof l.shadowLight[i]);
    }
    MATCHSETUP_updateShadowFlags();
}

namespace shadow_settings_detail {
char gShadowName[32] = "";

// A missing or damaged file keeps the start values, and is named.
void onShadowFile(void* data, int size, int, void*) {
    const char* why =
        !data ? "cannot be read"
        : STADIUMTEXT_damage(static_cast<const char*>(data), size > 0 ? size_t(size) : 0, 1)
            ? "is damaged"
            : nullptr;
    if (why) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "SHADOW - %s %s: the players' shadows keep their start values.\n",
                      gShadowName, why);
        if (data) SGSM_getFileSource()->release(data);
        return;
    }
    // Ownership of data passes on here: SHADOW_readSettings releases it, while the branch above
    // releases a damaged file itself.
    SHADOW_readSettings(data, size);
}
} // namespace shadow_settings_detail

void SHADOW_beginSceneLoad(int lightingKind) {
    // Reset first, so the last scene's values neither linger while the file is on its way nor show
    // through where it has missing lines.
    gShadowSettings = SHADOW_defaultSettings();
    SHADOW_applySettings();
    std::snprintf(gShadowName, sizeof gShadowName, "shad_%i.shd", lightingKind);
    const SGSMFileSource* source = SGSM_getFileSource();
    // When the request is refused the completion is called by hand with no data, so the alert
    // still appears.
    if (source && source->request &&
        !source->request("Effects", gShadowName, 256, &onShadowFile, nullptr))
        onShadowFile(nullptr, 0, 0, nullptr);
}

void SHADOW_readSettings(void* data, int size) {
    if (!data || size <= 0) {
        // No file: the start values and their choice stay.
        if (data) SGSM_getFileSource()->release(data);
        return;
    }
    SHADOW_parseSettings(static_cast<const char*>(data), size_t(size), &gShadowSettings);
    SGSM_getFileSource()->release(data);
    SHADOW_applySettings();
}

void SHADOW_resetForTests() {
    gShadowSettings = SHADOW_defaultSettings();
    gShadowChoice = {1, 1, 1};
}
