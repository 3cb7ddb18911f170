// The crowd's excitement modifiers of the default data set: data/audio/c_excite.txt becomes
// "c_excite.bin" in data/audio/crowd.big.
#include "tools/lib/big_writer.h"
#include "tools/lib/crowd_excite_writer.h"
#include "tools/lib/data_set.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Tools {

bool buildCrowdData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "audio" / "c_excite.txt";
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "buildCrowdData: cannot read %s\n", source.string().c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<CrowdExciteRecord> records;
    std::vector<uint8_t> table;
    std::string error;
    if (!parseCrowdExciteText(text, &records, &error) ||
        !buildCrowdExciteTable(records, &table, &error)) {
        std::fprintf(stderr, "buildCrowdData: %s: %s\n", source.string().c_str(), error.c_str());
        return false;
    }
    const fs::path folder = fs::path(outputFolder) / "data" / "audio";
    std::error_code made;
    fs::create_directories(folder, made);
    if (!writeBigArchive((folder / "crowd.big").string(), {{"c_excite.bin", table}},
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildCrowdData: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
