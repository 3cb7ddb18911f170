// The match intensity table "intensty.txt": put in the presentation archive "data/cmn/pres.big"
// on disk with a file table that lists it, read through the asynchronous loader by the
// presentation's start-up load, then the table read for every row and column.
#include "fuzz/support.h"
#include "pres/director/extras.h"
#include "system/asynch_loader.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/file_table_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startData();
    const std::string root = fuzz_support::scratchFolder();
    std::string error;
    std::vector<Tools::FileTableMember> members;
    fuzz_support::writeScratch("data/cmn/pres.big", nullptr, 0);
    if (!Tools::writeBigArchive(root + "/data/cmn/pres.big",
                                {{"intensty.txt", std::vector<uint8_t>(data, data + size)}},
                                Tools::BigWriteOptions{}, &error) ||
        !Tools::addArchive(root + "/data/cmn/pres.big", 0, &members) ||
        !Tools::writeFileTable(root + "/data/koru.fat", {"cmn/pres.big"}, members))
        return 0;
    using System::AsynchLoader;
    if (AsynchLoader::Create(nullptr, 64) && AsynchLoader::LoadFat("data/koru.fat", 64)) {
        PRES::Choreo::Load();
        for (int row = -1; row <= 7; ++row)
            for (int column = -1; column <= 9; ++column)
                PRES::intensityTableValue(row, column);
    }
    AsynchLoader::Shutdown();
    return 0;
}
