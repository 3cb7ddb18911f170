// The formation archive: its index read (records in place), every record found by name and
// reduced for fewer players.
#include "teamai/formation_index.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace AI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool allocated = false;
    if (!allocated) FORMATION_allocIndex();
    allocated = true;
    std::vector<uint8_t> archive(data, data + size);
    FORMATION_loadIndex(archive.empty() ? nullptr : archive.data(), int(archive.size()));
    for (int i = 0; i < FORMATION_getIndexCount(); ++i) {
        FormationRecord* record = FORMATION_getRecord(i);
        FORMATION_getDisplayName(i);
        if (!record) continue;
        FORMATION_findByName(FORMATION_name(record));
        FORMATION_getReduced(record, 9);
    }
    // Nothing may keep pointing into the image once it is gone.
    FORMATION_loadIndex(nullptr, 0);
    return 0;
}
