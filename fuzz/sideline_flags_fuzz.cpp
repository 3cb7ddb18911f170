// The supporters' small flags: the stadium's sideline element text "data/sle7.loc" written to
// disk and read by the match's load, the flags placed, the shown percentage applied and every
// placement and wave read as the flag drawing reads them.
#include "fuzz/support.h"
#include "scene/rm/flags_sideline.h"
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startData();
    SettingsDatabase& settings = SettingsDatabase::Instance();
    settings.SetInt("RMCONFIG_DATA/SMALLFLAG_ENABLED", 1);
    settings.SetInt("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE", size ? data[0] % 101 : 50);
    fuzz_support::writeScratch("data/sle7.loc", data, size);
    RMFLAG_reset();
    RMFLAG_seed(uint32_t(size));
    SLE_load(7);
    RMFLAG_setupPercentage();
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < 15; ++slot)
            (void)RMFLAG_placement(side, slot).variant;
    for (int kind = 1; kind <= 2; ++kind)
        for (int variant = 0; variant < 3; ++variant)
            RMFLAG_advanceWave(kind, variant, 120);
    RMFLAG_reset();
    return 0;
}
