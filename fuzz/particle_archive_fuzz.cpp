// The stadium's particle effects: the effect archive ("data/fx07.big") or the floodlight positions
// ("data/flr07.loc"), as the first byte chooses, written to disk and read by the match's effect
// load; then the effects built and drawn for a few frames (a camera shot that hides some
// categories and one that does not), and left again.
#include "fuzz/support.h"
#include "scene/rm/particles_emitter.h"
#include "scene/rm/particles_fx.h"
#include "scene/stadium/stadium_hooks.h"
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>

namespace {
int gParticleFuzzTick = 0;
int gParticleFuzzEvent = 0;
int32_t particleFuzzTick() {
    return gParticleFuzzTick;
}
int particleFuzzEvent() {
    return gParticleFuzzEvent;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_support::startScene();
    SettingsDatabase& settings = SettingsDatabase::Instance();
    settings.SetInt("PARTICLES", 1);
    settings.SetInt("RAIN_LIGHTS", 1);
    settings.SetInt("OPTIONS/WEATHER", data[0] >> 1 & 1);
    const bool lights = data[0] & 1;
    fuzz_support::removeScratch("data/fx07.big");
    fuzz_support::removeScratch("data/flr07.loc");
    fuzz_support::writeScratch(lights ? "data/flr07.loc" : "data/fx07.big", data + 1, size - 1);
    StadiumHooks hooks{};
    hooks.loopTick = &particleFuzzTick;
    hooks.cameraLastEvent = &particleFuzzEvent;
    STADIUM_setHooks(&hooks);
    FX_seed(1);
    RMPARTICLEFX_load(7);
    if (RMPARTICLEFX_init(7)) {
        for (int frame = 0; frame < 4; ++frame) {
            gParticleFuzzTick += 1 + frame;
            gParticleFuzzEvent = frame < 2 ? 7 : 0;
            RMPARTICLEFX_updateTimeStep();
            RMPARTICLEFX_render(1);
            RMPARTICLEFX_render(2);
        }
    }
    RMPARTICLEFX_leave();
    STADIUM_setHooks(nullptr);
    return 0;
}
