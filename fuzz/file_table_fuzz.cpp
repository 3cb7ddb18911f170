// The file table ("koru.fat"): parsing, then lookups by name and by entry.
#include "fuzz/support.h"
#include "system/file_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startCore();
    std::vector<uint8_t> raw(data, data + size);
    System::FAT fat;
    if (fat.Parse(raw.data(), raw.size())) {
        for (const char* name : {"a.bin", "data/cmn/ini.big", "m6607008.bin", ""})
            if (const System::FatEntry* e = fat.Find(name)) {
                fat.EntryName(e);
                fat.ArchiveName(e->archive);
            }
        // Numbers 0 to 3 are tried whatever the table holds, so a short table may be asked for
        // archives it lacks.
        for (int i = 0; i < 4; ++i)
            fat.ArchiveName(i);
    }
    // Reached after a refused parse too, and while raw, the bytes given to Parse, still exists.
    fat.Destroy();
    return 0;
}
