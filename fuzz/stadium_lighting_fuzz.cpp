// The stadium's lighting and screen-effect files, one at a time as the first byte chooses: the
// coverage map "covmap07.fsh", the lights text "direct_<kind>.ini", the irradiance text
// "i_7_<kind>.irr", the screen-effect text "scfx7.txt" (in rain "scfxR7.txt") and the sub-surface
// text "s_7_<kind>.skn", written to disk and loaded by the match's own loads for stadium 7 and the
// lighting kind the byte names; then the lighting asked for at points over the pitch as the
// models and the grass ask for it.
#include "fuzz/support.h"
#include "platform/math_types.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/screen_fx.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_support::startScene();
    const int which = data[0] % 5;
    const int kind = (data[0] >> 3) % 7;
    const bool rain = data[0] & 0x80;
    gWVWorld.stadium.nWhichStadium = 7;
    gWVWorld.general.nLightingType = kind;
    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", rain ? 1 : 0);
    const char* code = LIGHTMAN_kindCode(kind);
    char names[5][64];
    std::snprintf(names[0], sizeof names[0], "data/covmap07.fsh");
    std::snprintf(names[1], sizeof names[1], "data/direct_%s.ini", code ? code : "od");
    std::snprintf(names[2], sizeof names[2], "data/i_7_%d.irr", kind);
    std::snprintf(names[3], sizeof names[3], "data/%s7.txt", rain ? "scfxR" : "scfx");
    std::snprintf(names[4], sizeof names[4], "data/s_7_%d.skn", kind);
    for (const char* name : names)
        fuzz_support::removeScratch(name);
    fuzz_support::writeScratch(names[which], data + 1, size - 1);

    RM::LIGHTMAN_instance().Init();
    RMSCREENFX_loadStadiumConfig();
    for (float x : {-4000.0f, 0.0f, 1500.0f})
        for (float z : {-6000.0f, -100.0f, 2900.0f}) {
            const QV::Math::Vector3 at{x, 0.0f, z};
            LIGHTMAN_getLighting(at, 1);
            LIGHTMAN_getCoverage(at);
        }
    LIGHTMAN_releaseCoverage();
    RMSCREENFX_resetState();
    return 0;
}
