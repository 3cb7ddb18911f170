// Writes UI movies: the movie image (".vex") with its root movie record, frames of action lists
// assembled from text, frame labels and imports, and its constant table (".const") holding the
// constants the lists push.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VexMovieFrameSource {
    std::string label;   // empty: none
    std::string actions; // assembler text (tools/lib/vex_action_asm.h); empty: none
};

struct VexMovieSource {
    uint32_t framePeriodMs = 33;
    uint32_t stageWidth = 640;
    uint32_t stageHeight = 480;
    std::vector<VexMovieFrameSource> frames;
    std::vector<std::string> imports; // names of movies this one imports from
};

struct VexMovieFiles {
    std::vector<uint8_t> image;
    std::vector<uint8_t> constants;
};

// False with a message (naming the frame and line) when a script does not assemble.
bool VexWriteMovie(const VexMovieSource& source, VexMovieFiles* files, std::string* error);
