// The chant table: "data/audio/chants.bin" written to disk and read by the crowd's chant start-up,
// then a match set up with it and its songs asked for by category and side as the match's events
// ask for them.
#include "audio/crowd/chants.h"
#include "fuzz/support.h"
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startData();
    if (!fuzz_support::startSound()) return 0;
    SettingsDatabase::Instance().SetInt("CHANTS", 1);
    fuzz_support::writeScratch("data/audio/chants.bin", data, size);
    CHANTS_init();
    CHANTS_setupMatch(1, 2, 0, 1, 3, 4);
    for (int category = 0; category < 8; ++category)
        for (int side = 0; side < 2; ++side)
            CHANTS_playCategory(category, side, true);
    CHANTS_playGeneral(0, true);
    CHANTS_playOpening(1);
    CHANTS_releaseMatch();
    CHANTS_shutdown();
    return 0;
}
