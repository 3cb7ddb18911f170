// A loaded UI movie as the player runs it: the image (one cage block) with its action lists
// loaded, and what the player reads of its root movie record: the frames with their action lists
// and labels, the frame period, the stage size and the names of the movies it imports from.
//
// The image keeps its records position-independent (every reference an offset from the image's
// start, read through bounds checks); only the action lists are loaded in place, and unloading
// them gives back the image byte for byte.
#pragma once
#include "ui/interp/vex_action_load.h"
#include "ui/values/qv_string.h"

#include <cstddef>
#include <cstdint>

class VexValue;

// Constant table layout: the movie record's offset in the image, the item count and the offset of
// the item array (items of {kind, value}; a string item's value is the offset of its text from the
// table's start).
namespace VexConstTable {
constexpr uint32_t kMagic = 0x54435856; // "VXCT"
constexpr size_t kHeaderSize = 32;
constexpr size_t kMagicAt = 0;
constexpr size_t kItemCountAt = 8;
constexpr size_t kMovieOffsetAt = 20;
constexpr size_t kItemArrayAt = 28;
} // namespace VexConstTable

// The root movie record (character type 9) and the frame command kinds the player reads.
namespace VexMovieRecord {
constexpr uint32_t kType = 9;
constexpr uint32_t kUnrelocatedMark = 0x09876543;
constexpr size_t kSize = 60;
constexpr size_t kFrameCountAt = 8, kFramesAt = 12, kCharacterCountAt = 20, kCharactersAt = 24,
                 kStageWidthAt = 28, kStageHeightAt = 32, kFramePeriodAt = 36, kImportCountAt = 40,
                 kImportsAt = 44, kExportCountAt = 48, kExportsAt = 52;
constexpr size_t kImportEntrySize = 16;
constexpr uint32_t kFrameActions = 1;
constexpr uint32_t kFrameLabel = 2;
constexpr uint32_t kMaxFrames = 8192;
// A frame an hour: the longest period a movie steps by (the runtime's clock counts it in an int).
constexpr uint32_t kMaxFramePeriodMs = 3600000;
constexpr uint32_t kMaxImports = 256;
} // namespace VexMovieRecord

class VexMovieDef {
  public:
    // Reads the movie of a freshly loaded image and loads its action lists. The image must be a
    // 4-byte aligned cage block. Null with a trace line naming the fault when the image or the
    // table is malformed, when the movie uses records this player does not play, or when the host
    // cannot allocate; nothing is changed then.
    static VexMovieDef* Load(uint8_t* image, uint32_t imageSize, const uint8_t* table,
                             size_t tableSize);
    // Unloads the action lists (the image is as it was before Load) and frees the definition.
    static void Unload(VexMovieDef* movie);

    int FrameCount() const { return static_cast<int>(frameCount_); }
    uint32_t FramePeriodMs() const { return framePeriodMs_; }
    uint32_t StageWidth() const { return stageWidth_; }
    uint32_t StageHeight() const { return stageHeight_; }
    int ImportCount() const { return static_cast<int>(importCount_); }
    const char* ImportName(int i) const { return imports_[i].c_str(); }
    // The frame number of a label (case ignored), or -1.
    int FrameOfLabel(const char* label) const;
    // Runs the action lists of a frame on the instance, in order.
    void RunFrameActions(VexValue* instance, int frame) const;
    const VexActionImage& Image() const { return image_; }

  private:
    VexMovieDef() = default;
    ~VexMovieDef();
    VexMovieDef(const VexMovieDef&) = delete;
    VexMovieDef& operator=(const VexMovieDef&) = delete;
    bool Allocate(uint32_t lists, uint32_t labels);
    struct Label {
        QVStringC text;
        int frame;
    };
    VexMovieConstants constants_;
    VexActionImage image_;
    uint32_t frameCount_ = 0;
    uint32_t* frameFirst_ = nullptr; // frameCount + 1 indices into lists_
    uint32_t listCount_ = 0;
    uint32_t loadedLists_ = 0;
    uint32_t* lists_ = nullptr; // list offsets, frame by frame (the load order)
    uint32_t labelCount_ = 0;
    Label* labels_ = nullptr;
    uint32_t importCount_ = 0;
    QVStringC* imports_ = nullptr;
    uint32_t framePeriodMs_ = 0;
    uint32_t stageWidth_ = 0;
    uint32_t stageHeight_ = 0;
};
