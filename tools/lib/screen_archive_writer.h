// Packs a UI screen into the archive the front end's host opens: "<name>.big" holding the movie
// image "<name>.vex", its constant table "<name>.const" and, when given, the screen's models
// "<name>.o", bitmaps "<name>.fsh", sound bank "<name>.asf" and sound table "<name>_lut".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VexScreenPieces {
    std::vector<uint8_t> image;      // ".vex"
    std::vector<uint8_t> constants;  // ".const"
    std::vector<uint8_t> models;     // ".o", empty: none
    std::vector<uint8_t> bitmaps;    // ".fsh", empty: none
    std::vector<uint8_t> sounds;     // ".asf", empty: none
    std::vector<uint8_t> soundTable; // "_lut", empty: none
};

// The member name endings, in the order the archive lists them.
extern const char* const kVexScreenEndings[6];

// False with a message when the name is not a plain file name or a member does not fit.
bool VexBuildScreenArchive(const std::string& name, const VexScreenPieces& pieces,
                           std::vector<uint8_t>* archive, std::string* error);
// A screen of the movie's text form alone (tools/lib/vex_movie_writer.h): its image and constant
// table. False with the writer's message.
bool VexBuildScreenArchiveFromText(const std::string& name, const std::string& text,
                                   std::vector<uint8_t>* archive, std::string* error);
// Writes "<folder>/<name>.big".
bool VexWriteScreenArchive(const std::string& folder, const std::string& name,
                           const VexScreenPieces& pieces, std::string* error);
