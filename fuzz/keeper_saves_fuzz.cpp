// The goalkeeper save database: loaded (or refused whole), then every cell's entries read.
#include "players/keeper/keeper_save_db.h"

#include <cstddef>
#include <cstdint>

using namespace AI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (KEEPERSAVE_load(data, size) == KEEPERSAVE_OK) {
        for (int cell = 0; cell < 1024; ++cell) {
            const int n = KEEPERSAVE_cellCount(cell);
            // The null test is part of the loop condition, so a cell without entries is skipped
            // whatever its count says.
            KeeperSaveEntry* entries = KEEPERSAVE_cell(cell);
            for (int i = 0; entries && i < n; ++i) {
                KEEPERSAVE_height(entries[i]);
                KEEPERSAVE_contactDistance(entries[i]);
            }
        }
        KEEPERSAVE_totalCount();
    }
    // Runs after a refused load too, so the next input in this process starts without a database.
    KEEPERSAVE_clear();
    return 0;
}
