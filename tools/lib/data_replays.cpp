// The replay director's scripts of the default data set: data/cmn/be/replayz.bin, made from
// data/replay/replayz.txt.
#include "tools/lib/data_set.h"
#include "tools/lib/replayz_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Tools {

// Goes from text to ReplayScriptFile to byte image to file, and stops with a message at the first
// step that fails. The output is opened, and so truncated, only once the image is complete, so a
// bad source leaves an earlier replayz.bin alone.
bool buildReplayScriptData(const char* sourceFolder, const char* outputFolder) {
    ReplayScriptFile file;
    std::string error;
    std::vector<uint8_t> image;
    if (!loadReplayScriptText(std::string(sourceFolder) + "/replay/replayz.txt", &file, &error) ||
        !buildReplayScripts(file, &image, &error)) {
        std::fprintf(stderr, "buildReplayScriptData: %s\n", error.c_str());
        return false;
    }
    const std::filesystem::path folder =
        std::filesystem::path(outputFolder) / "data" / "cmn" / "be";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    std::ofstream out(folder / "replayz.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // A failed open ends here too, since write does nothing on a stream that has already failed.
    if (!out) {
        std::fprintf(stderr, "buildReplayScriptData: cannot write %s\n",
                     (folder / "replayz.bin").string().c_str());
        return false;
    }
    return true;
}

} // namespace Tools
