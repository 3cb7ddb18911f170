// The formations of the default data set: "formdata.big" made from data/formations/formations.txt
// for the pitch size of the settings, stored as a member of data/cmn/ai.big so that the file table
// finds it by name for the resident loads.
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/formation_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace data_formations_detail {

// A numeric key of a settings file ("KEY = value"), or the fallback.
float settingOf(const std::string& path, const char* key, float fallback) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, equals;
        float value = 0.0f;
        if (words >> name >> equals >> value && name == key && equals == "=") return value;
    }
    return fallback;
}

} // namespace data_formations_detail

namespace Tools {

void sourcePitchSize(const char* sourceFolder, float* width, float* length) {
    const std::string ball = std::string(sourceFolder) + "/ini/ball.ini";
    *width = data_formations_detail::settingOf(ball, "FIELD_WIDTH", 3570.0f);
    *length = data_formations_detail::settingOf(ball, "FIELD_LENGTH", 5512.0f);
}

bool buildFormationData(const char* sourceFolder, const char* outputFolder) {
    FormationSet set;
    std::string error;
    if (!loadFormationSet(sourceFolder, &set, &error)) {
        std::fprintf(stderr, "buildFormationData: %s\n", error.c_str());
        return false;
    }
    float width = 0.0f, length = 0.0f;
    sourcePitchSize(sourceFolder, &width, &length);
    std::vector<uint8_t> archive;
    if (!buildFormationArchive(set, width, length, &archive, &error)) {
        std::fprintf(stderr, "buildFormationData: %s\n", error.c_str());
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(outputFolder) / "data" / "cmn";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (!addToBigArchive((folder / "ai.big").string(), {{"formdata.big", archive}},
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildFormationData: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
