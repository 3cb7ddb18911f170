// The presentation's data in the default data set: data/pres/intensity.txt becomes
// "intensty.txt" in data/cmn/pres.big, and data/pres/mancam.txt the picture-in-picture camera's
// settings, data/mancam.big.
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/intensity_writer.h"
#include "tools/lib/mancam_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Tools {

namespace {

// Reads a source text of the presentation whole into *text, byte for byte, for both the intensity
// and the camera step. A file that cannot be opened is reported by path and gives false with *text
// untouched; an empty one gives true and an empty string, which leaves the verdict to the parser.
bool readPresentationSource(const std::filesystem::path& source, std::string* text) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "buildPresentationData: cannot read %s\n", source.string().c_str());
        return false;
    }
    std::stringstream read;
    read << in.rdbuf();
    *text = read.str();
    return true;
}

bool buildManCamData(const std::filesystem::path& source, const std::filesystem::path& output) {
    std::string text;
    if (!readPresentationSource(source, &text)) return false;
    std::vector<PipCamSetting> settings;
    std::vector<uint8_t> archive;
    std::string error;
    // The || runs the archive step only on settings that parsed, and both steps share error, so
    // the one message below fits whichever failed. The output is not opened until both are done,
    // so a bad source leaves an earlier archive as it was.
    if (!parseManCamSource(text, &settings, &error) ||
        !buildManCamArchive(settings, &archive, &error)) {
        std::fprintf(stderr, "buildPresentationData: %s: %s\n", source.string().c_str(),
                     error.c_str());
        return false;
    }
    std::error_code made;
    // With an error code a file system failure does not throw. The code is not read here: without
    // the folder the stream below fails to open, and the function returns false.
    std::filesystem::create_directories(output.parent_path(), made);
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    return bool(out);
}

} // namespace

// Writes pres.big first and the camera archive second, stopping at the first failure, so a false
// result can still leave a new pres.big behind.
bool buildPresentationData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "pres" / "intensity.txt";
    std::string text;
    if (!readPresentationSource(source, &text)) return false;
    IntensityTable table{};
    std::string written, error;
    if (!parseIntensitySource(text, &table, &error) ||
        !writeIntensityText(table, &written, &error)) {
        std::fprintf(stderr, "buildPresentationData: %s: %s\n", source.string().c_str(),
                     error.c_str());
        return false;
    }
    const fs::path folder = fs::path(outputFolder) / "data" / "cmn";
    std::error_code made;
    fs::create_directories(folder, made);
    if (!writeBigArchive((folder / "pres.big").string(),
                         {{"intensty.txt", std::vector<uint8_t>(written.begin(), written.end())}},
                         BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "buildPresentationData: %s\n", error.c_str());
        return false;
    }
    return buildManCamData(fs::path(sourceFolder) / "pres" / "mancam.txt",
                           fs::path(outputFolder) / "data" / "mancam.big");
}

} // namespace Tools
