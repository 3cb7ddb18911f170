// The formations of the default data set: "formdata.big" made from data/formations/formations.txt
// for the pitch size of the settings, stored as a member of data/cmn/ai.big so that the file table
// finds it by name for the resident loads.
#include "match/pitch.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/formation_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace data_formations_detail {

// A numeric key of a settings file ("KEY = value"), or the fallback when the key is not there;
// not a number when its value cannot be read as one.
float settingOf(const std::string& path, const char* key, float fallback) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, equals, value;
        if (!(words >> name >> equals >> value) || name != key || equals != "=") continue;
        char* end = nullptr;
        const float number = std::strtof(value.c_str(), &end);
        return end && *end == '\0' ? number : std::numeric_limits<float>::quiet_NaN();
    }
    return fallback;
}

} // namespace data_formations_detail

namespace Tools {

bool sourcePitchSize(const char* sourceFolder, float* width, float* length) {
    const std::string ball = std::string(sourceFolder) + "/ini/ball.ini";
    *width = data_formations_detail::settingOf(ball, "FIELD_WIDTH", 3570.0f);
    *length = data_formations_detail::settingOf(ball, "FIELD_LENGTH", 5512.0f);
    if (AI::FIELD_isPlayableSize(*width, *length)) return true;
    std::fprintf(stderr,
                 "%s: FIELD_WIDTH = %g and FIELD_LENGTH = %g are no pitch a match can be played "
                 "on (at least 2114 by 2688 units, at most 100000)\n",
                 ball.c_str(), double(*width), double(*length));
    return false;
}

bool buildFormationData(const char* sourceFolder, const char* outputFolder) {
    FormationSet set;
    std::string error;
    if (!loadFormationSet(sourceFolder, &set, &error)) {
        std::fprintf(stderr, "buildFormationData: %s\n", error.c_str());
        return false;
    }
    float width = 0.0f, length = 0.0f;
    if (!sourcePitchSize(sourceFolder, &width, &length)) return false;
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
