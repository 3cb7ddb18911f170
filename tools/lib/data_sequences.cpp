// The scripted sequences of the default data set: the library data/cmn/be/script.bin, made from
// data/sequences/script.txt, and one clip archive data/cmn/nis/<CLIP>.viv per clip text of
// data/sequences/clips/ (the animation catalogue's grammar: the clip's master sequence is its
// first actor, the others join its variant chain).
#include "tools/lib/anim_catalogue.h"
#include "tools/lib/clip_archive_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/script_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Tools {

// The script is parsed and the whole image built in memory before script.bin is opened, so a text
// with a fault leaves an earlier script.bin untouched. The clip archives come last, only after
// script.bin was written, and their result becomes the result of the call.
bool buildSequenceData(const char* sourceFolder, const char* outputFolder) {
    const std::string sourcePath = std::string(sourceFolder) + "/sequences/script.txt";
    std::ifstream source(sourcePath);
    std::stringstream text;
    text << source.rdbuf();
    std::vector<ScriptDesc> scripts;
    std::vector<uint8_t> image;
    std::string error;
    // A source that did not open has its fail bit set, so the test stops before the parser and
    // error stays empty; the message below then falls back to "cannot read".
    if (!source || !parseScriptText(text.str(), &scripts, &error) ||
        !buildScriptBin(scripts, &image, &error)) {
        std::fprintf(stderr, "buildSequenceData: %s: %s\n", sourcePath.c_str(),
                     error.empty() ? "cannot read" : error.c_str());
        return false;
    }
    const std::filesystem::path folder =
        std::filesystem::path(outputFolder) / "data" / "cmn" / "be";
    std::error_code made;
    // The error code keeps this call from throwing. It is not looked at, because a folder that
    // could not be made shows up as a failed open of script.bin.
    std::filesystem::create_directories(folder, made);
    std::ofstream out(folder / "script.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        std::fprintf(stderr, "buildSequenceData: cannot write %s\n",
                     (folder / "script.bin").string().c_str());
        return false;
    }
    return buildClipArchives(sourceFolder, outputFolder);
}

bool buildClipArchives(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path clips = fs::path(sourceFolder) / "sequences" / "clips";
    const fs::path folder = fs::path(outputFolder) / "data" / "cmn" / "nis";
    std::error_code made;
    fs::create_directories(folder, made);
    std::vector<fs::path> texts;
    std::error_code walked;
    // The error-code forms of the constructor and of increment report through walked instead of
    // throwing, and a missing folder ends the loop before its first pass.
    for (fs::directory_iterator it(clips, walked), end; !walked && it != end; it.increment(walked))
        if (it->path().extension() == ".txt") texts.push_back(it->path());
    // Directory order is unspecified; sorting keeps the order of building and of messages the same
    // from run to run.
    std::sort(texts.begin(), texts.end());
    // A walk that broke off makes the result false, yet the texts found so far are still built.
    bool ok = !walked;
    for (const fs::path& text : texts) {
        AnimCatalogue catalogue;
        ClipArchiveDesc desc;
        std::vector<uint8_t> image;
        std::string error;
        desc.clip = text.stem().string();
        if (!loadAnimCatalogue(text.string(), &catalogue, &error) ||
            !buildAnimBank(catalogue.bank, &desc.bank, nullptr, &error) ||
            !buildClipArchive(desc, &image, &error)) {
            std::fprintf(stderr, "buildClipArchives: %s: %s\n", text.string().c_str(),
                         error.c_str());
            ok = false;
            // A text with a fault writes no archive and does not stop the remaining ones.
            continue;
        }
        std::ofstream out(folder / (desc.clip + ".viv"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!out) {
            std::fprintf(stderr, "buildClipArchives: cannot write %s.viv\n", desc.clip.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace Tools
