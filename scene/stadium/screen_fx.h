// Screen effects laid over the whole match picture (the sky gradient, film grain from a tiled
// noise page, the scripted sequences' colour quad and a depth-only pitch quad), and the stadium's
// environment configuration behind them: fog, sub-surface and grain settings chosen by lighting
// kind, then replaced by the stadium's "scfx<n>.txt" ("scfxR<n>.txt" in rain) and
// "s_<n>_<kind>.skn" ("s_xx_<kind>.skn") texts when it has them.
#pragma once
#include "scene/system/sgsm_system.h"

#include <cstddef>
#include <cstdint>

// The environment configuration (eighteen 32-bit words).
struct StadiumEnvConfig {
    int32_t fogOn;
    int32_t subSurfaceOn;
    FogSettings fog;
    int32_t subSurface[4]; // red, green, blue, density
    float specular;
};
static_assert(sizeof(StadiumEnvConfig) == 72, "the environment record is eighteen words");

// {on, first colour A, R, G, B, second colour A, R, G, B, blend mode}. A colour's four words
// pack into the 32-bit colour with the first as the low byte.
struct ScreenFxRecord {
    int32_t words[10];
};

struct ScreenFxState {
    StadiumEnvConfig env;
    ScreenFxRecord filmGrain;
    ScreenFxRecord skyGradient;
    float grainTiling[2];
};

ScreenFxState& RMSCREENFX_state();
// Start values of every field (program start and tests).
void RMSCREENFX_resetState();
// The 32-bit colour of a record's first (0) or second (1) colour.
uint32_t RMSCREENFX_recordColour(const ScreenFxRecord& record, int which);

// The kind's default row (fog, sub-surface, specular and the film grain's first colour).
void RMSCREENFX_applyKindDefaults(int lightingKind);
// Parsers of the two texts.
void RMSCREENFX_readSettings(const char* text, size_t length);
void RMSCREENFX_readSubSurface(const char* text, size_t length);
// The limits every configuration ends within.
void RMSCREENFX_clampConfig();

// At match enter: defaults of the world record's lighting kind, then the stadium's files.
void RMSCREENFX_loadStadiumConfig();
// Load callbacks (data may be null: the file could not be had).
void RMSCREENFX_checkStadiumConfig(void* data, int size, int handle, void* user);
void RMSCREENFX_subSurfaceLoaded(void* data, int size, int handle, void* user);
