// The scripted sequences' library of the default data set: data/cmn/be/script.bin, made from
// data/sequences/script.txt.
#include "tools/lib/data_set.h"
#include "tools/lib/script_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Tools {

bool buildSequenceData(const char* sourceFolder, const char* outputFolder) {
    const std::string sourcePath = std::string(sourceFolder) + "/sequences/script.txt";
    std::ifstream source(sourcePath);
    std::stringstream text;
    text << source.rdbuf();
    std::vector<ScriptDesc> scripts;
    std::vector<uint8_t> image;
    std::string error;
    if (!source || !parseScriptText(text.str(), &scripts, &error) ||
        !buildScriptBin(scripts, &image, &error)) {
        std::fprintf(stderr, "buildSequenceData: %s: %s\n", sourcePath.c_str(),
                     error.empty() ? "cannot read" : error.c_str());
        return false;
    }
    const std::filesystem::path folder =
        std::filesystem::path(outputFolder) / "data" / "cmn" / "be";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    std::ofstream out(folder / "script.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        std::fprintf(stderr, "buildSequenceData: cannot write %s\n",
                     (folder / "script.bin").string().c_str());
        return false;
    }
    return true;
}

} // namespace Tools
