// The animation content of the default data set: the main bank "animlist.bin" and the
// procedural source animations "anmsrc.bin", both from data/anim/catalogue.txt, in the motion
// archive data/cmn/be/motion.big.
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Tools {

bool buildAnimationData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path catalogue = fs::path(sourceFolder) / "anim" / "catalogue.txt";
    AnimCatalogue parsed;
    std::string error;
    if (!loadAnimCatalogue(catalogue.string(), &parsed, &error)) {
        std::fprintf(stderr, "mkdata: %s\n", error.c_str());
        return false;
    }
    std::vector<BigMember> members(2);
    members[0].name = "animlist.bin";
    if (!buildAnimBank(parsed.bank, &members[0].data, nullptr, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", catalogue.string().c_str(), error.c_str());
        return false;
    }
    members[1].name = "anmsrc.bin";
    buildMotionSources(parsed.motions, &members[1].data);
    const fs::path archive = fs::path(outputFolder) / "data" / "cmn" / "be" / "motion.big";
    std::error_code ec;
    fs::create_directories(archive.parent_path(), ec);
    if (!writeBigArchive(archive.string(), members, BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", archive.string().c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
