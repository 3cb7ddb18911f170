/*
 * Builds the stadium's fog, sub-surface, grain and sky settings in one shared state and draws the
 * full-screen layers that use them. The settings come in layers: RMSCREENFX_loadStadiumConfig
 * writes the lighting kind's defaults, the load callbacks overwrite them from text, and the main
 * text's path ends in a clamp. RMSCREENFX_init then hands the result to the renderer, so loading
 * has to come first. The sky gradient is drawn ahead of the scene and the grain and colour quad
 * after it, each pass putting back the depth and blend state it changed.
 */
#include "scene/stadium/screen_fx.h"

#include "platform/maths.h"
#include "scene/rm/particles_fx.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/stadium/text_lines.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/screen_rect.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace screen_fx {

ScreenFxState gState;
// Borrowed from the texture set of the screen-effect object. Null is allowed: the grain is then
// drawn as a plain colour without noise.
TexturePage* gNoisePage = nullptr;

// One lighting kind's defaults: the near fog colour, the fog's start, end and density, and the
// four words copied into the film grain's first colour.
struct KindRow {
    uint32_t nearColour[3];
    float start, end, density;
    int32_t grain[4];
};
// Indexed by the lighting type; RMSCREENFX_applyKindDefaults uses row 0 for a type outside 0..6.
constexpr KindRow kKindRows[7] = {
    {{108, 114, 128}, 0.172f, 0.763f, 0.283f, {190, 190, 190, 40}},
    {{102, 136, 220}, 0.990f, 1.000f, 0.065f, {255, 255, 171, 40}},
    {{108, 114, 128}, 0.172f, 0.763f, 0.283f, {190, 190, 190, 40}},
    {{87, 117, 142}, 0.969f, 1.000f, 0.196f, {190, 190, 190, 40}},
    {{102, 136, 220}, 0.990f, 1.000f, 0.065f, {190, 190, 129, 45}},
    {{87, 117, 142}, 0.969f, 1.000f, 0.196f, {190, 190, 190, 40}},
    {{102, 136, 220}, 0.990f, 1.000f, 0.065f, {255, 255, 171, 40}},
};

// All or nothing: a line with fewer than ten numbers leaves the record, and so the earlier
// defaults, untouched.
void readRecord(const std::string& line, ScreenFxRecord* record) {
    int v[10];
    if (std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]) == 10)
        std::copy(v, v + 10, record->words);
}

// The four corners of the whole screen in one colour.
void fullScreen(uint32_t colour, const float* uv, ShapeRecord* shape) {
    const uint32_t colours[4] = {colour, colour, colour, colour};
    SCREENRECT_draw(0, 0, int(SGR_getScreenWidth()), int(SGR_getScreenHeight()), colours, uv,
                    shape);
}

// The names of the two texts being loaded, handed to their callbacks.
char gConfigName[64] = "";
// Each name has its own static buffer because the request passes it on as the callback's user
// pointer. It must outlive the call that asked, and the second request must not overwrite the name
// of the first.
char gSubSurfaceName[64] = "";

// The slot must be one of the 64-byte buffers above. When the source refuses the request, the
// callback is run here with null data, so a refusal takes the same fallback path as a missing
// file.
void requestText(char* slot, const char* name, SGSMLoadDone done) {
    std::snprintf(slot, 64, "%s", name);
    if (!SGSM_getFileSource()->request("SGSM", name, 256, done, slot)) done(nullptr, 0, 0, slot);
}

// Whether a loaded text can be read; a missing or damaged one is named with what is used instead.
bool usable(const void* data, int size, void* user, int linesNeeded, const char* instead) {
    const char* name = user ? static_cast<const char*>(user) : "a screen-effect text";
    if (!data) {
        STADIUMFILE_report("SCREENFX", name, "is missing", instead);
        return false;
    }
    // STADIUMTEXT_damage gives null for a readable text and otherwise the reason, which goes into
    // the report. A negative size counts as an empty text.
    const char* why = STADIUMTEXT_damage(static_cast<const char*>(data),
                                         size > 0 ? size_t(size) : 0, linesNeeded);
    if (!why) return true;
    STADIUMFILE_report("SCREENFX", name, (std::string("is damaged (") + why + ")").c_str(),
                       instead);
    return false;
}

} // namespace screen_fx

ScreenFxState& RMSCREENFX_state() {
    return screen_fx::gState;
}

void RMSCREENFX_resetState() {
    ScreenFxState& s = screen_fx::gState;
    s = ScreenFxState{};
    // The one fog value that does not start at zero: the end fraction is 1, as in the fallback of
    // RMSCREENFX_readSettings.
    s.env.fog.endFraction = 1.0f;
    // The first word is the on switch, so grain starts off and the sky gradient below starts on.
    // Both use blend mode 0.
    s.filmGrain = {{0, 0, 128, 128, 128, 0, 128, 128, 128, 0}};
    s.skyGradient = {{1, 136, 64, 64, 64, 136, 64, 64, 64, 0}};
    s.grainTiling[0] = 2.5f;
    s.grainTiling[1] = 1.75f;
}

uint32_t RMSCREENFX_recordColour(const ScreenFxRecord& r, int which) {
    // Word 0 is the switch, so the first colour starts at word 1 and the second at word 5.
    const int32_t* c = r.words + 1 + (which ? 4 : 0);
    // Only the low byte of each word counts. The words 136, 64, 64, 64 pack to 0x40404088, and 256
    // would become 0.
    return uint32_t(c[0] & 0xFF) | uint32_t(c[1] & 0xFF) << 8 | uint32_t(c[2] & 0xFF) << 16 |
           uint32_t(c[3] & 0xFF) << 24;
}

// Sets what the texts may later replace. Fog gets values but stays off, while sub-surface light is
// on. The sky gradient, the tiling and the grain's switch, second colour and blend mode are not
// touched.
void RMSCREENFX_applyKindDefaults(int kind) {
    const screen_fx::KindRow& row = screen_fx::kKindRows[kind >= 0 && kind < 7 ? kind : 0];
    StadiumEnvConfig& e = screen_fx::gState.env;
    e.fogOn = 0;
    e.subSurfaceOn = 1;
    // The order is near colour, far colour, start, end, falloff, density, mode. The far colour,
    // falloff and mode are the same for every kind.
    e.fog = {row.nearColour[0],
             row.nearColour[1],
             row.nearColour[2],
             255,
             0,
             0,
             row.start,
             row.end,
             0.0f,
             row.density,
             0};
    e.subSurface[0] = 40, e.subSurface[1] = 2, e.subSurface[2] = 22, e.subSurface[3] = 60;
    e.specular = 0.1f;
    std::copy(row.grain, row.grain + 4, screen_fx::gState.filmGrain.words + 1);
}

// The lines are fixed by position: fog, film grain, sky gradient, grain tiling. A text that ends
// early leaves the later settings as they were, so a text with only the fog line is valid.
void RMSCREENFX_readSettings(const char* text, size_t length) {
    ScreenFxState& s = screen_fx::gState;
    StadiumTextLines lines(text, length);
    std::string line;
    if (!lines.Next(&line)) return;
    int on, r, g, b, fr, fg, fb, mode;
    float start, end, falloff, density;
    FogSettings& fog = s.env.fog;
    // The twelve-number form has to be tried first, because such a line also satisfies the
    // eight-number form: its far colour would be read as start, end and density.
    if (std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %f %f %f %f %d", &on, &r, &g, &b, &fr, &fg,
                    &fb, &start, &end, &falloff, &density, &mode) == 12) {
        s.env.fogOn = on;
        fog = {uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(fr), uint32_t(fg),  uint32_t(fb),
               start,       end,         falloff,     density,      uint32_t(mode)};
    } else if (std::sscanf(line.c_str(), "%d %d %d %d %f %f %f %d", &on, &r, &g, &b, &start, &end,
                           &density, &mode) == 8) {
        // One colour: the far colour is the near colour.
        s.env.fogOn = on;
        fog = {uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(r), uint32_t(g),   uint32_t(b),
               start,       end,         0.0f,        density,     uint32_t(mode)};
    } else {
        // A first line in neither form switches fog off and replaces the kind's values with
        // neutral ones; it does not fall back to the defaults.
        s.env.fogOn = 0;
        fog = {0, 0, 0, 0, 0, 0, 0.0f, 1.0f, 0.0f, 0.0f, 0};
    }
    if (!lines.Next(&line)) return;
    screen_fx::readRecord(line, &s.filmGrain);
    if (!lines.Next(&line)) return;
    screen_fx::readRecord(line, &s.skyGradient);
    if (!lines.Next(&line)) return;
    float across, down;
    // Both factors must be present, or the earlier tiling stays.
    if (std::sscanf(line.c_str(), "%f %f", &across, &down) == 2) {
        s.grainTiling[0] = across;
        s.grainTiling[1] = down;
    }
}

// Everything is zeroed first, so a line that is absent or does not match leaves its value at zero
// instead of the kind's default. The four lines must come in the order enabled, colour, density,
// specular.
void RMSCREENFX_readSubSurface(const char* text, size_t length) {
    StadiumEnvConfig& e = screen_fx::gState.env;
    e.subSurfaceOn = 0;
    e.subSurface[0] = e.subSurface[1] = e.subSurface[2] = e.subSurface[3] = 0;
    e.specular = 0.0f;
    StadiumTextLines lines(text, length);
    std::string line;
    if (!lines.Next(&line)) return;
    std::sscanf(line.c_str(), "enabled %d", &e.subSurfaceOn);
    if (!lines.Next(&line)) return;
    // The colour is stored only when all three parts were read, so a partial line can't leave a
    // mix.
    int r, g, b;
    if (std::sscanf(line.c_str(), "colour %d %d %d", &r, &g, &b) == 3)
        e.subSurface[0] = r, e.subSurface[1] = g, e.subSurface[2] = b;
    if (!lines.Next(&line)) return;
    std::sscanf(line.c_str(), "density %d", &e.subSurface[3]);
    if (!lines.Next(&line)) return;
    std::sscanf(line.c_str(), "specular %f", &e.specular);
}

void RMSCREENFX_clampConfig() {
    StadiumEnvConfig& e = screen_fx::gState.env;
    FogSettings& f = e.fog;
    e.fogOn = std::clamp(e.fogOn, 0, 1);
    // The channels are unsigned, so a negative number from the text has become a very large one
    // and ends at 255, not at 0.
    f.nearRed = std::min(f.nearRed, 255u);
    f.nearGreen = std::min(f.nearGreen, 255u);
    f.nearBlue = std::min(f.nearBlue, 255u);
    // A value that is not a number fails every comparison: it is taken as the lower limit.
    f.startFraction = f.startFraction > 0.0f ? std::min(f.startFraction, 0.99f) : 0.0f;
    f.endFraction = f.endFraction > 0.01f ? std::min(f.endFraction, 4.0f) : 0.01f;
    // Keeps the start from lying beyond the end: 0.5 with an end of 0.2 becomes 0.19. The end is
    // at least 0.01 by now, so the start can't drop below zero.
    if (f.startFraction > f.endFraction) f.startFraction = f.endFraction - 0.01f;
    f.density = f.density > 0.0f ? std::min(f.density, 1.0f) : 0.0f;
    // Unsigned as well: a mode of -1 ends as 3.
    f.mode = std::min(f.mode, 3u);
}

void RMSCREENFX_checkStadiumConfig(void* data, int size, int, void* user) {
    if (screen_fx::usable(data, size, user, 1, "the lighting kind's fog, grain and sky are used"))
        RMSCREENFX_readSettings(static_cast<const char*>(data), size_t(size));
    // The parser reads straight from this buffer, so it is released only after reading, and on the
    // damaged path too. The clamp below runs in every case, which also covers the defaults that
    // stay when the text can't be used.
    if (data) SGSM_getFileSource()->release(data);
    RMSCREENFX_clampConfig();
}

// On failure only the switch is cleared; the colour, density and specular of the kind stay in the
// state unused. The data is released on both paths.
void RMSCREENFX_subSurfaceLoaded(void* data, int size, int, void* user) {
    // All four lines are read: a file that ends before them was cut short.
    if (screen_fx::usable(data, size, user, 4, "the skin is drawn without sub-surface light"))
        RMSCREENFX_readSubSurface(static_cast<const char*>(data), size_t(size));
    else
        screen_fx::gState.env.subSurfaceOn = 0;
    if (data) SGSM_getFileSource()->release(data);
}

void RMSCREENFX_loadStadiumConfig() {
    // The page of the last match's scene went with it; the next scene's init finds its own.
    screen_fx::gNoisePage = nullptr;
    const int kind = gWVWorld.general.nLightingType;
    const int stadium = gWVWorld.stadium.nWhichStadium;
    // The defaults must be in place before either request, because a callback may run inside the
    // request and would otherwise be overwritten.
    RMSCREENFX_applyKindDefaults(kind);
    const SGSMFileSource* source = SGSM_getFileSource();
    char name[64] = "";
    bool found = false;
    // In rain the rain text is preferred, with the ordinary one as fallback: stadium 12 tries
    // data\scfxR12.txt and then data\scfx12.txt.
    if (SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER") == 1) {
        std::snprintf(name, sizeof name, "data\\scfxR%d.txt", stadium);
        found = source->exists(name) != 0;
    }
    if (!found) {
        std::snprintf(name, sizeof name, "data\\scfx%d.txt", stadium);
        found = source->exists(name) != 0;
    }
    if (found) {
        screen_fx::requestText(screen_fx::gConfigName, name, &RMSCREENFX_checkStadiumConfig);
    } else {
        STADIUMFILE_report("SCREENFX", name, "is missing",
                           "the lighting kind's fog, grain and sky are used");
        // No callback runs on this path, so the limits are applied here.
        RMSCREENFX_clampConfig();
    }
    // The stadium's own text for this kind comes first, then the one shared by all stadiums:
    // stadium 12 with kind 3 tries data\s_12_3.skn, then data\s_xx_3.skn.
    std::snprintf(name, sizeof name, "data\\s_%d_%d.skn", stadium, kind);
    // The shared file is asked for without a test; when it is missing the values stay.
    if (!source->exists(name)) std::snprintf(name, sizeof name, "data\\s_xx_%d.skn", kind);
    // If the shared text is missing too, the callback gets null data and switches sub-surface
    // light off.
    screen_fx::requestText(screen_fx::gSubSurfaceName, name, &RMSCREENFX_subSurfaceLoaded);
}

// ---- Render-manager entries ------------------------------------------------------------------

void RMSCREENFX_init(SGRObject* object, void*) {
    ScreenFxState& s = screen_fx::gState;
    SGSM_setFog(&s.env.fog, s.env.fogOn != 0);
    SGSM_setSubSurface(s.env.subSurface, s.env.specular, s.env.subSurfaceOn != 0);
    TextureGroup* first = object ? SGR_getTextureSet(object, 0) : nullptr;
    screen_fx::gNoisePage = first ? SGSM_findPageById(first, SGSM_fourCC("noiz")) : nullptr;
    const SettingsDatabase& db = SettingsDatabase::Instance();
    // The settings override the stadium's grain only where they exist. The amount is looked at
    // only when the switch is present, and it replaces word 4, the top byte of the packed first
    // colour.
    if (db.Exists("FILM_GRAIN_ON")) {
        s.filmGrain.words[0] = db.GetInt("FILM_GRAIN_ON");
        if (db.Exists("FILM_GRAIN_AMOUNT")) s.filmGrain.words[4] = db.GetInt("FILM_GRAIN_AMOUNT");
    }
}

void RMSCREENFX_renderSkyFog(SGRObject*, void*) {
    const ScreenFxState& s = screen_fx::gState;
    const int kind = gWVWorld.general.nLightingType;
    // No gradient for kind 1, for kinds outside 0..5 or when the record is switched off. Returning
    // before any state is set leaves nothing to restore.
    if (kind == 1 || kind < 0 || kind > 5 || !s.skyGradient.words[0]) return;
    const uint32_t top = RMSCREENFX_recordColour(s.skyGradient, 0);
    const uint32_t bottom = RMSCREENFX_recordColour(s.skyGradient, 1);
    // The corners run top pair, then bottom pair, so the colour changes only down the screen.
    const uint32_t colours[4] = {top, top, bottom, bottom};
    SCREENRECT_begin();
    // The gradient is drawn before the stadium and the people: were it to write depth, its
    // screen-space quad would sit in front of the whole scene and hide it.
    SGSM_setZWrite(0);
    SGSM_setBlendMode(s.skyGradient.words[9]);
    SCREENRECT_draw(0, 0, int(SGR_getScreenWidth()), int(SGR_getScreenHeight()), colours, nullptr,
                    nullptr);
    SCREENRECT_end();
    SGSM_setZWrite(1);
    SGSM_setBlendMode(0);
}

namespace screen_fx {

// Lays the pitch rectangle at height 0 into the depth buffer with the depth test and depth writes
// on.
void drawPitchDepthQuad() {
    const float a = gWVWorld.pitch.fFieldWidth / 2.0f, b = gWVWorld.pitch.fFieldLength / 2.0f;
    Matrix44 identity;
    MATRIX_identity(&identity);
    SGSM_setMatrix(&identity);
    SGSM_setTexture(nullptr);
    // The vertices have colour 0, so the alpha test is off while they are drawn to keep it from
    // rejecting them.
    SGSM_setAlphaTest(0);
    SGSM_setBlendMode(0);
    SGSM_setDepthTest(1);
    SGSM_setZWrite(1);
    SGSM_begin(2);
    // Two triangles that share the diagonal from (a, b) to (-a, -b).
    const float corners[6][2] = {{a, b}, {a, -b}, {-a, -b}, {a, b}, {-a, b}, {-a, -b}};
    for (const auto& c : corners) {
        SGSM_setColour(0);
        SGSM_vertexXYZW(c[0], 0.0f, c[1], 1.0f);
    }
    SGSM_end();
    SGSM_setAlphaTest(1);
}

void drawFilmGrain(uint32_t random15a, uint32_t random15b) {
    const ScreenFxState& s = gState;
    if (!s.filmGrain.words[0]) return;
    SGSM_setBlendMode(s.filmGrain.words[9]);
    SGSM_setTextureAddress(1); // wrap: the noise tiles
    SGSM_setAlphaTest(1);
    SGSM_setAlphaFunc(5);
    SGSM_setAlphaRef(8);
    // The low 15 bits become a shift from 0 to 1 inclusive. Fresh values on each call move the
    // noise, so the grain flickers instead of standing still.
    const float du = float(random15a & 0x7FFF) / 32767.0f;
    const float dv = float(random15b & 0x7FFF) / 32767.0f;
    const float w = s.grainTiling[0], h = s.grainTiling[1];
    // One u, v pair for each corner. With the start tiling of 2.5 by 1.75 the page repeats two and
    // a half times across and one and three quarter times down.
    const float uv[8] = {du, dv, du + w, dv, du, dv + h, du + w, dv + h};
    fullScreen(RMSCREENFX_recordColour(s.filmGrain, 0), uv,
               gNoisePage ? gNoisePage->shape : nullptr);
}

void drawColourQuad() {
    if (!RMSCREENFX_isColourQuadEnabled()) return;
    const uint8_t* c = RMSCREENFX_getColourQuadColour();
    SGSM_setBlendMode(1);
    SGSM_setAlphaTest(1);
    SGSM_setAlphaFunc(5);
    SGSM_setAlphaRef(8);
    // The byte order is the reverse of RMSCREENFX_recordColour: the first byte goes to the top, so
    // 255, 0, 0, 128 packs to 0xFF000080.
    fullScreen(uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3], nullptr,
               nullptr);
}

} // namespace screen_fx

void RMSCREENFX_render(SGRObject*, void*) {
    const bool depthQuad = SGR_getScreenFxParam(0) != 0.0f;
    if (depthQuad) screen_fx::drawPitchDepthQuad();
    const int current = SGR_getViewportIndex();
    SGR_selectViewport(0);
    SGR_selectViewport(current);
    // Particles are drawn while depth testing is still in its scene state, after the pitch quad
    // has written its depth and before the flat layers.
    if (!gWVWorld.hud.bParticlesDisabled) RMPARTICLEFX_render(2);
    SGR_set2DMode(0);
    SGR_set2DMode(1);
    Matrix44 identity;
    MATRIX_identity(&identity);
    SGSM_setMatrix(&identity);
    // The flat layers cover the whole picture, so they must neither be tested against the scene's
    // depth nor write their own.
    SGSM_setDepthTest(0);
    SGSM_setZWrite(0);
    const StadiumHooks& h = STADIUM_hooks();
    // The random hook is called without a null test, so it must be set before rendering. Two
    // numbers are taken even when the grain is off.
    const uint32_t a = h.random(), b = h.random();
    screen_fx::drawFilmGrain(a, b);
    screen_fx::drawColourQuad();
    SGSM_setBlendMode(0);
    SGSM_setZWrite(1);
    SGSM_setDepthTest(1);
    SGR_set2DMode(0);
    // Clears the depth, including the pitch quad's, when that quad was drawn or the particles were
    // disabled.
    if (depthQuad || gWVWorld.hud.bParticlesDisabled) SGR_clearDepth();
}
