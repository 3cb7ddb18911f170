// Writes UI movies: the movie image (".vex") and its constant table (".const").
//
// A movie is described either by a small frames-and-scripts form (VexMovieSource, for tests that
// need only frame scripts and labels) or whole (VexMovieDocument): characters of every type,
// the movie's and its sprites' frames with their commands, button records with hit shapes and
// actions, imports and exports. VexParseMovieText reads the whole form from a readable text
// (below). Action lists are written in the assembler's text form (tools/lib/vex_action_asm.h)
// and their constant items are numbered in the order the loader meets them (the movie's frames,
// then the characters by index), so that an image survives being loaded, unloaded and loaded
// again byte for byte.
//
// The text form, one statement a line, words split as the assembler splits them (blanks and
// commas; ";" starts a comment outside texts; action blocks pass to the assembler whole):
//
//   movie period 33 width 640 height 480
//   import "lib" "ball" 3            ; character 3 is the export "ball" of movie "lib"
//   export "menu" 2
//   shape 1 bounds 0 0 100 20
//   shape 12 bounds 0 0 854 480 fill 0xFF0E3A1C to 0xFF06200F   ; opaque, running down
//   shape 13 bounds 0 0 140 140 fill 0xFF2A5535 ring 3          ; a ring inside the bounds
//   sound 4                          ; also: bitmap 5
//   morph 6 1 1                      ; start and end shapes
//   font 7 "Sans" glyphs 1 1
//   edittext 8 bounds 0 0 100 20 font 7 align 0 colour 0xFF000000 height 12 multiline
//       wordwrap text "hello" variable "score"          (all on one line)
//   statictext 9 bounds 0 0 100 20 matrix 1 0 0 1 0 0
//     text 7 10 20 12 glyphs 0:200 1:180      ; font, x, y, height, glyph:advance ...
//   end
//   button 10 bounds 0 0 100 20
//     record up+over+down+hit 1 matrix 1 0 0 1 0 0
//     hit 0 0 100 0 100 20 0 20               ; vertices x y ...
//     triangles 0 1 2 0 2 3
//     sounds 4 0 0 0
//     on 8                                    ; condition flags, then an action block
//       PushString "pressed"
//       Trace
//       End
//     .end
//   end
//   sprite 11
//     frame
//       label "spin"
//   end
//   frame                                     ; the movie's own frames
//     label "start"
//     place 1 char 1 name "bar" matrix 1 0 0 1 10 10 colour 0xFFFFFFFF 0 ratio 0 clipdepth -1
//     clipaction 0x4 0                        ; clip events and key; action block follows
//       End
//     .end
//     remove 1
//     background 0xFF102030
//     startsound 4
//     init 11                                 ; init actions for sprite 11; action block
//       End
//     .end
//     actions                                 ; frame actions; action block
//       Stop
//       End
//     .end
//
// Button record states: up, over, down, hit joined by "+", or a number.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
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
    // The models of the shapes that have a fill (the archive's ".o" piece), empty when none has.
    std::vector<uint8_t> models;
};

struct VexClipActionSource {
    uint32_t events = 0;
    uint32_t key = 0;
    std::string actions;
};

struct VexPlaceSource {
    bool modify = false;
    int32_t depth = 1;
    int32_t character = -1; // -1: none (a change to the instance at the depth)
    bool hasMatrix = false;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    bool hasColour = false;
    uint32_t colour[2] = {0xFFFFFFFFu, 0}; // multipliers, offsets (bytes: blue, green, red, alpha)
    float ratio = 0.0f;
    std::string name; // empty: none
    int32_t clipDepth = -1;
    std::vector<VexClipActionSource> clipActions;
};

struct VexFrameCommandSource {
    uint32_t kind = 0; // the frame command kinds of ui/runtime/vex_movie_image.h
    std::string text;  // the label, or the action list of frame and init actions
    int32_t value = 0; // remove: depth; background: colour; start sound: character; init: sprite
    VexPlaceSource place;
};

using VexFrameCommands = std::vector<VexFrameCommandSource>;

struct VexButtonRecordSource {
    uint32_t states = 1;
    int32_t character = 0;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
};

struct VexButtonActionSource {
    uint32_t conditions = 0;
    std::string actions;
};

struct VexTextRecordSource {
    int32_t font = -1;
    float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    float x = 0, y = 0, height = 12;
    std::vector<std::pair<int16_t, int16_t>> glyphs; // glyph index, advance in twentieths
};

struct VexCharacterSource {
    uint32_t type = 0; // the character types of ui/runtime/vex_movie_image.h
    uint32_t index = 0;
    float bounds[4] = {};
    // Shape: an opaque rectangle over its bounds (left, top, right, bottom) in one colour
    // (0xFFrrggbb), drawn as its model.
    // "to" gives the colour at the foot (the fill runs down to it); "ring" draws, in place of the
    // rectangle, an elliptic ring of that width inside the bounds.
    bool filled = false;
    uint32_t fill = 0;
    uint32_t fillBottom = 0;
    float ring = 0;
    // Edit text.
    int32_t font = -1;
    uint32_t align = 0, colour = 0xFF000000u, multiline = 0, wordWrap = 0;
    float fontHeight = 12;
    std::string text, variable;
    // Font.
    std::string name;
    std::vector<int32_t> glyphs;
    // Button.
    std::vector<float> hitVertices;    // x, y pairs
    std::vector<int16_t> hitTriangles; // three vertex numbers each
    std::vector<VexButtonRecordSource> records;
    std::vector<VexButtonActionSource> actions;
    bool hasSounds = false;
    int32_t sounds[4] = {};
    // Sprite.
    std::vector<VexFrameCommands> frames;
    // Morph.
    int32_t startShape = 0, endShape = 0;
    // Static text.
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    std::vector<VexTextRecordSource> textRecords;
};

struct VexImportSource {
    std::string movie, name;
    uint32_t index = 0;
};

struct VexExportSource {
    std::string name;
    uint32_t index = 0;
};

struct VexMovieDocument {
    uint32_t framePeriodMs = 33;
    uint32_t stageWidth = 640;
    uint32_t stageHeight = 480;
    std::vector<VexFrameCommands> frames;
    std::vector<VexCharacterSource> characters;
    std::vector<VexImportSource> imports;
    std::vector<VexExportSource> exports;
};

// False with a message (naming the frame and line) when a script does not assemble.
bool VexWriteMovie(const VexMovieSource& source, VexMovieFiles* files, std::string* error);
// False with a message naming the fault (a character index used twice, a script that does not
// assemble, naming where).
bool VexWriteMovieDocument(const VexMovieDocument& document, VexMovieFiles* files,
                           std::string* error);
// False with a message naming the line.
bool VexParseMovieText(const std::string& text, VexMovieDocument* document, std::string* error);
// Parses and writes.
bool VexWriteMovieText(const std::string& text, VexMovieFiles* files, std::string* error);
// Reads a movie text file with its includes expanded: a line `include "name"` is replaced by the
// named file's lines (its path taken from the including file's folder; includes may nest), so
// that what every screen shares (the key handler) is written once. False with a message naming
// the file and line of an include that cannot be read, and of includes nested past 8 deep
// (a file that includes itself).
bool VexReadMovieSource(const std::string& path, std::string* text, std::string* error);
