/*
 * Turns the pieces of one UI screen into a named archive, in memory or on disk. The text route
 * converts a movie description into pieces and passes them to the same builder as ready-made
 * pieces, so the name and content checks sit in one place. Each function stops at the first
 * failure and returns false, with the message left by the step that failed.
 */
#include "tools/lib/screen_archive_writer.h"

#include "tools/lib/big_writer.h"
#include "tools/lib/vex_movie_writer.h"

#include <fstream>

const char* const kVexScreenEndings[6] = {".vex", ".const", ".o", ".fsh", ".asf", "_lut"};

bool VexBuildScreenArchive(const std::string& name, const VexScreenPieces& pieces,
                           std::vector<uint8_t>* archive, std::string* error) {
    // The name becomes the stem of every member and, when written, of the file itself; refusing
    // separators and dot names keeps the path directly inside the folder.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." ||
        name == "..") {
        if (error) *error = "screen name '" + name + "' is not a plain file name";
        return false;
    }
    if (pieces.image.empty() || pieces.constants.empty()) {
        if (error) *error = "screen " + name + " has no movie image or constant table";
        return false;
    }
    // Must stay in step with kVexScreenEndings, since one index picks both the bytes and the
    // ending.
    const std::vector<uint8_t>* data[6] = {&pieces.image,   &pieces.constants, &pieces.models,
                                           &pieces.bitmaps, &pieces.sounds,    &pieces.soundTable};
    std::vector<Tools::BigMember> members;
    // Empty pieces get no member: "menu" with only an image, constants and sounds yields menu.vex,
    // menu.const and menu.asf.
    for (int i = 0; i < 6; ++i)
        if (!data[i]->empty()) members.push_back({name + kVexScreenEndings[i], *data[i]});
    return Tools::buildBigArchive(members, Tools::BigWriteOptions(), archive, error);
}

bool VexWriteScreenArchive(const std::string& folder, const std::string& name,
                           const VexScreenPieces& pieces, std::string* error) {
    std::vector<uint8_t> archive;
    // Building comes before opening the file, because opening truncates it; a refused screen
    // leaves an earlier archive as it was.
    if (!VexBuildScreenArchive(name, pieces, &archive, error)) return false;
    const std::string path = folder + "/" + name + ".big";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()),
              static_cast<std::streamsize>(archive.size()));
    // A failed open also leaves the stream in a failed state, so this catches a missing folder
    // too.
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool VexBuildScreenArchiveFromText(const std::string& name, const std::string& text,
                                   std::vector<uint8_t>* archive, std::string* error) {
    VexMovieFiles files;
    if (!VexWriteMovieText(text, &files, error)) return false;
    VexScreenPieces pieces;
    pieces.image = std::move(files.image);
    pieces.constants = std::move(files.constants);
    // The filled shapes' models: without them the shapes would not be drawn.
    pieces.models = std::move(files.models);
    return VexBuildScreenArchive(name, pieces, archive, error);
}
