// The set plays of the default data set: "setplays.bin" and "setplays.big" made from
// data/setplays/setplays.txt for the pitch size of the settings, stored as members of
// data/cmn/ai.big so that the file table finds them by name for the resident loads.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/setplay_writer.h"

namespace Tools {

bool buildSetPlayData(const char* sourceFolder, const char* outputFolder) {
    const std::string source = std::string(sourceFolder) + "/setplays/setplays.txt";
    std::ifstream in(source);
    if (!in) {
        std::fprintf(stderr, "buildSetPlayData: cannot read %s\n", source.c_str());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    float width = 0.0f, length = 0.0f;
    if (!sourcePitchSize(sourceFolder, &width, &length)) return false;
    std::vector<SetPlayEntry> entries;
    std::vector<uint8_t> index, archive;
    std::string error;
    if (!buildSetPlaysFromText(text.str(), width, length, &entries, &error) ||
        !buildSetPlayLibrary(entries, &index, &archive, &error)) {
        std::fprintf(stderr, "buildSetPlayData: %s\n", error.c_str());
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(outputFolder) / "data" / "cmn";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (!addToBigArchive((folder / "ai.big").string(),
                         {{"setplays.bin", index}, {"setplays.big", archive}}, BigWriteOptions{},
                         &error)) {
        std::fprintf(stderr, "buildSetPlayData: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
