// Archive header files (".bh"): read with the archive they describe, then every record's member
// offset and size checked against the archive.
#include "fuzz/support.h"
#include "system/file_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startCore();
    static std::string archive;
    if (archive.empty()) {
        static const uint8_t kArchive[64] = {'B', 'I', 'G', 'F'};
        archive = fuzz_support::writeScratch("x.big", kArchive, sizeof kArchive);
    }
    fuzz_support::writeScratch("x.bh", data, size);
    System::BigHeader header;
    if (header.Open(archive.c_str())) {
        for (uint32_t i = 0; i < uint32_t(header.Count()) + 2 && i < 256; ++i) {
            uint32_t offset = 0, length = 0;
            header.Record(i, &offset, &length);
        }
    }
    header.Close();
    return 0;
}
