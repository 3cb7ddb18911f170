// The player shadows' settings for a lighting kind ("shad_%i.shd"): how many projected (hard)
// and soft shadows to draw, whether feet cast a small blob, the fades, and the hard and soft
// lights. The render configuration then decides how many of each kind the frame draws.
#pragma once
#include <cstddef>
#include <cstdint>

// The light tables hold four lights of each kind.
constexpr int kShadowLights = 4;

struct ShadowSoftLight {
    float hMult, vMult, adjust;
    float pos[3];
};

struct ShadowSettings {
    int32_t hardCount, softCount, drawFoot;
    float softMinAlpha, softMaxAlpha;
    float footMinHeight, footMaxHeight;
    float footMinAlpha, footMaxAlpha;
    float footMinSize, footMaxSize;
    float hardColour[kShadowLights][4];
    float hardPos[kShadowLights][3];
    ShadowSoftLight soft[kShadowLights];
};

// What the frame draws: the hard shadow count (the world record's nNumShadowLights), the soft
// shadow count and whether feet cast shadows (the world record's bBonePoints).
struct ShadowChoice {
    int32_t hard, soft, foot;
};

// The values in force before any file.
ShadowSettings SHADOW_defaultSettings();

// Reads the file's lines in their fixed order into *settings: reading stops at the first missing
// line; a line that does not match its format leaves its value and reading goes on. The number
// of lines read.
int SHADOW_parseSettings(const char* text, size_t size, ShadowSettings* settings);

// The choice the render configuration makes from loaded settings ("RMCONFIG_DATA/
// PLAYERSHADOW_ENABLED", "..._USELOWENDSOFTSHADOWS", "..._REPLACEHARDWITHSOFT"). Counts are held
// to 0..4: the light tables have four entries and the shadow buffer room for four soft shadows
// of every person.
ShadowChoice SHADOW_choose(const ShadowSettings& settings);

// The module's settings and choice (match life).
const ShadowSettings& SHADOW_getSettings();
const ShadowChoice& SHADOW_getChoice();
// Scene load: settings back to their start values, counts 1, the choice applied, and the file of
// the lighting kind requested; it replaces the settings when it arrives.
void SHADOW_beginSceneLoad(int lightingKind);
// The file's completion (null or empty: the file could not be had, and nothing changes).
void SHADOW_readSettings(void* data, int size);
// Decides the choice from the settings in force, writes it and the lights into the world
// record and refreshes every person's and the ball's shadow switches.
void SHADOW_applySettings();
void SHADOW_resetForTests();
