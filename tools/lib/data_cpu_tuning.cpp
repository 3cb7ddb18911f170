// The CPU tuning of the default data set: "default.ini", "dribble.ini", "longball.ini" and
// "pass.ini" from data/ini/aicpu/ as the members of "aicpu.big", which is stored as a member of
// data/cmn/aitune.big so that the file table finds it by name for the resident loads. The members
// are stored unpacked: the game parses them in place.
#include "tools/lib/data_cpu_tuning.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"

namespace Tools {

bool buildCpuTuningArchive(const char* sourceFolder, std::vector<uint8_t>* out,
                           std::string* error) {
    namespace fs = std::filesystem;
    static const char* const kFiles[] = {"default.ini", "dribble.ini", "longball.ini", "pass.ini"};
    std::vector<BigMember> members;
    for (const char* name : kFiles) {
        const fs::path path = fs::path(sourceFolder) / "ini" / "aicpu" / name;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = "cannot read " + path.string();
            return false;
        }
        std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        members.push_back({name, std::move(text)});
    }
    return buildBigArchive(members, BigWriteOptions{}, out, error);
}

bool buildCpuTuningData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> image;
    std::string error;
    if (!buildCpuTuningArchive(sourceFolder, &image, &error)) {
        std::fprintf(stderr, "buildCpuTuningData: %s\n", error.c_str());
        return false;
    }
    const fs::path folder = fs::path(outputFolder) / "data" / "cmn";
    std::error_code made;
    fs::create_directories(folder, made);
    if (!writeBigArchive((folder / "aitune.big").string(), {{"aicpu.big", image}},
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildCpuTuningData: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
