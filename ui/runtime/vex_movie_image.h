// The whole check of a movie image before anything in it is changed: the movie record, its
// character table with every character's body, every frame of the movie and its sprites with
// their commands, the imports and the exports. Every reference must name a record that lies
// whole inside the image (4-byte aligned, never offset 0), every text must end inside the image,
// every character index must lie inside the character table, and every count must stay within
// the bounds below. The walk also gathers what loading needs: the action lists in the order the
// load pass meets them (their constants are numbered in that order), the frame labels of the
// movie and of its sprites, and the frame commands the player runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Character types of the character table.
enum VexCharacterType : uint32_t {
    VEX_CHAR_SHAPE = 1,
    VEX_CHAR_EDIT_TEXT = 2,
    VEX_CHAR_FONT = 3,
    VEX_CHAR_BUTTON = 4,
    VEX_CHAR_SPRITE = 5,
    VEX_CHAR_SOUND = 6,
    VEX_CHAR_BITMAP = 7,
    VEX_CHAR_MORPH = 8,
    VEX_CHAR_MOVIE = 9,
    VEX_CHAR_STATIC_TEXT = 10,
};

// Frame command kinds (kind 7 is skipped by every pass).
enum VexFrameCommandKind : uint32_t {
    VEX_CMD_ACTIONS = 1,
    VEX_CMD_LABEL = 2,
    VEX_CMD_PLACE = 3,
    VEX_CMD_REMOVE = 4,
    VEX_CMD_BACKGROUND = 5,
    VEX_CMD_START_SOUND = 6,
    VEX_CMD_IGNORED = 7,
    VEX_CMD_INIT_ACTIONS = 8,
};

// Place command flags and offsets.
namespace VexPlaceCommand {
constexpr uint32_t kModify = 0x01, kHasCharacter = 0x02, kHasMatrix = 0x04, kHasColour = 0x08,
                   kHasName = 0x20, kHasClipActions = 0x80;
constexpr size_t kFlagsAt = 4, kDepthAt = 8, kCharacterAt = 12, kMatrixAt = 16, kColourAt = 40,
                 kRatioAt = 48, kNameAt = 52, kClipDepthAt = 56, kClipActionsAt = 60, kSize = 64;
} // namespace VexPlaceCommand

// Bounds of the counts an image may hold.
namespace VexImageLimits {
constexpr uint32_t kCharacters = 65536;
constexpr uint32_t kFrames = 8192;
constexpr uint32_t kCommandsPerFrame = 65536;
constexpr uint32_t kRecords = 65536; // glyphs, button records, text records, hit vertices
constexpr uint32_t kTriangles = 0x20000;
constexpr uint32_t kActions = 4096; // button actions, clip actions
constexpr uint32_t kImports = 256;
constexpr uint32_t kExports = 4096;
} // namespace VexImageLimits

// The unrelocated form's mark in every character's back-reference word.
constexpr uint32_t kVexUnrelocatedMark = 0x09876543;

struct VexImageList {
    uint32_t offset;    // the action list
    uint32_t character; // the character whose record holds it (0: the movie)
};

struct VexImageLabel {
    uint32_t character;
    uint32_t frame;
    uint32_t text; // offset of the label text
};

// A frame command of the movie's own timeline that the player runs.
struct VexImageCommand {
    uint32_t frame;
    uint32_t kind;   // VEX_CMD_ACTIONS or VEX_CMD_INIT_ACTIONS
    uint32_t record; // offset of the command record
    uint32_t list;   // offset of its action list
};

struct VexImageImport {
    uint32_t movieName;   // offset of the source movie's name
    uint32_t exportName;  // offset of the exported name
    uint32_t targetIndex; // character index that receives the character
};

struct VexImageLayout {
    uint32_t movie = 0; // offset of the movie record
    uint32_t characterCount = 0;
    uint32_t characters = 0; // offset of the character table
    std::vector<VexImageList> lists;
    std::vector<VexImageLabel> labels;
    std::vector<VexImageCommand> commands;
    std::vector<VexImageImport> imports;
    std::vector<uint32_t> exports;     // offsets of the export entries
    std::vector<uint8_t> importTarget; // per character index: 1 when an import fills it
};

// Checks the image whole. False with a message naming the fault and its offset; nothing is
// written either way.
bool VexCheckMovieImage(const uint8_t* image, uint32_t imageSize, uint32_t movieOffset,
                        VexImageLayout* layout, std::string* error);
