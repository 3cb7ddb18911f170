#include "tools/lib/shadow_settings_writer.h"

#include <cstdio>

namespace Tools {

namespace {
void putLine(std::string* out, const char* format, double value) {
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    *out += line;
    *out += '\n';
}
void putInt(std::string* out, const char* key, int value) {
    *out += key;
    *out += ' ' + std::to_string(value) + '\n';
}
} // namespace

std::string writeShadowSettings(const ShadowSettings& s) {
    std::string out;
    putInt(&out, "Num_Hard_Shadows", s.hardCount);
    putInt(&out, "Num_Soft_Shadows", s.softCount);
    putInt(&out, "Draw_Soft_Foot_Shadow", s.drawFoot);
    putLine(&out, "Soft_Shadow_Min_Dist_Alpha %g", s.softMinAlpha);
    putLine(&out, "Soft_Shadow_Max_Dist_Alpha %g", s.softMaxAlpha);
    putLine(&out, "Foot_Shadow_Min_Distance %g", s.footMinHeight);
    putLine(&out, "Foot_Shadow_Max_Distance %g", s.footMaxHeight);
    putLine(&out, "Foot_Shadow_Min_Distance_Alpha %g", s.footMinAlpha);
    putLine(&out, "Foot_Shadow_Max_Distance_Alpha %g", s.footMaxAlpha);
    putLine(&out, "Foot_Shadow_Min_Distance_Size %g", s.footMinSize);
    putLine(&out, "Foot_Shadow_Max_Distance_Size %g", s.footMaxSize);
    const char* colour = "rgba";
    const char* axis = "xyz";
    char format[64];
    for (int i = 0; i < kShadowLights; ++i) {
        for (int c = 0; c < 4; ++c) {
            std::snprintf(format, sizeof format, "Hard_Shadow_%d_Col_%c %%g", i, colour[c]);
            putLine(&out, format, s.hardColour[i][c]);
        }
        for (int a = 0; a < 3; ++a) {
            std::snprintf(format, sizeof format, "Hard_Shadow_%d_Pos_%c %%g", i, axis[a]);
            putLine(&out, format, s.hardPos[i][a]);
        }
    }
    for (int i = 0; i < kShadowLights; ++i) {
        const ShadowSoftLight& l = s.soft[i];
        std::snprintf(format, sizeof format, "Soft_Shadow_%d_h_mult %%g", i);
        putLine(&out, format, l.hMult);
        std::snprintf(format, sizeof format, "Soft_Shadow_%d_v_mult %%g", i);
        putLine(&out, format, l.vMult);
        std::snprintf(format, sizeof format, "Soft_Shadow_%d_adj %%g", i);
        putLine(&out, format, l.adjust);
        for (int a = 0; a < 3; ++a) {
            std::snprintf(format, sizeof format, "Soft_Shadow_%d_Pos_%c %%g", i, axis[a]);
            putLine(&out, format, l.pos[a]);
        }
    }
    return out;
}

ShadowSettings defaultShadowSettings(int lightingKind) {
    ShadowSettings s = SHADOW_defaultSettings();
    // The night kinds ("cn" clear night, "rn" rain at night) are lit by the four floodlight
    // masts behind the stands' corners; the day kinds by the sun.
    const bool floodlit = lightingKind == 3 || lightingKind == 5;
    // Round soft shadows only: the scene draws no flattened copies of the people for hard ones.
    s.hardCount = 0;
    s.softCount = floodlit ? 4 : 1;
    s.drawFoot = 1;
    // A soft shadow is darkest when short (the sun or light high) and fades as it stretches; four
    // floodlights each cast a fainter one, which overlap under the feet.
    s.softMinAlpha = floodlit ? 80.0f : 130.0f;
    s.softMaxAlpha = floodlit ? 35.0f : 60.0f;
    // A dark round patch under each foot and under the ball on the ground, fading as it rises.
    s.footMinAlpha = 80.0f;
    s.footMaxAlpha = 0.0f;
    s.footMinSize = 20.0f;
    s.footMaxSize = 48.0f;
    // By day one sun high to the south-west; under floodlights the four masts behind the ends of
    // the touch-line stands (pitch units; tools/lib/stadium_models.cpp places them).
    const float sun[3] = {-0.35f, -1.0f, -0.25f};
    const float masts[4][3] = {
        {-3150, 2200, -3060}, {3150, 2200, 3060}, {3150, 2200, -3060}, {-3150, 2200, 3060}};
    for (int i = 0; i < kShadowLights; ++i) {
        const float shade[4] = {0.0f, 0.0f, 0.0f, 0.45f};
        for (int c = 0; c < 4; ++c)
            s.hardColour[i][c] = shade[c];
        for (int a = 0; a < 3; ++a) {
            s.hardPos[i][a] = floodlit ? masts[i][a] : sun[a];
            s.soft[i].pos[a] = floodlit ? masts[i][a] : -sun[a] * 40000.0f;
        }
        // Wider than a person's outline: a soft oval rather than a thin streak.
        s.soft[i].hMult = 2.2f;
        s.soft[i].vMult = 1.0f;
        s.soft[i].adjust = 1.0f;
    }
    return s;
}

} // namespace Tools
