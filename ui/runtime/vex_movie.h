// A loaded UI movie as the player runs it: the image (one cage block) checked whole and loaded,
// and what the player reads of it: the movie's frames with their action lists and labels, the
// labels of its sprites, its characters (its own, and those its imports bring once linked), its
// exports, the frame period and the stage size.
//
// The image keeps its records position-independent (every reference an offset from the image's
// start); loading writes only what the player needs in place: the action lists (loaded by the
// interpreter's load pass), each character's back-reference word (the cage word of the movie
// record) and the movie's constant reference count. Unloading puts every one of those bytes back,
// so the image is byte for byte as it came, apart from init actions that ran (their sprite index
// is -1, so that they run at most once while the bytes stay in memory). Host objects of shapes,
// sounds and bitmaps are kept beside the image, by character index.
#pragma once
#include "ui/interp/vex_action_load.h"
#include "ui/runtime/vex_character_ref.h"
#include "ui/runtime/vex_movie_image.h"
#include "ui/values/qv_string.h"

#include <cstddef>
#include <cstdint>

class VexValue;
class VexMovieEntry;
class VexMovieDef;

// Constant table layout: the movie record's offset in the image and the offset of the item array
// (items of {kind, value}; a string item's value is the offset of its text from the table's
// start). The table carries no magic word and no item count: the items run on to the table's end,
// and every item an action list names is checked when the list is loaded (the item inside the
// table, a string item's text too).
namespace VexConstTable {
constexpr size_t kHeaderSize = 32;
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
                 kImportsAt = 44, kExportCountAt = 48, kExportsAt = 52, kConstantCountAt = 56;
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
    // Checks the image whole and loads it: nothing in it is changed unless all of it is sound.
    // The image must be a 4-byte aligned cage block. Null with a trace line naming the fault when
    // the image or the table is malformed or the host cannot allocate; nothing is changed then.
    // The host record goes to the host's shape, sound and bitmap slots.
    static VexMovieDef* Load(uint8_t* image, uint32_t imageSize, const uint8_t* table,
                             size_t tableSize, void* hostRecord = nullptr);
    // Gives back the host's objects and the references on the import sources, unloads the action
    // lists (the image is as it was before Load) and frees the definition.
    static void Unload(VexMovieDef* movie);

    int FrameCount() const { return static_cast<int>(frameCount_); }
    uint32_t FramePeriodMs() const { return framePeriodMs_; }
    uint32_t StageWidth() const { return stageWidth_; }
    uint32_t StageHeight() const { return stageHeight_; }
    int ImportCount() const { return static_cast<int>(layout_.imports.size()); }
    const char* ImportName(int i) const { return Text(layout_.imports[i].movieName); }
    const char* ImportedName(int i) const { return Text(layout_.imports[i].exportName); }
    // The frame number of a label of the movie's timeline (case ignored), or -1.
    int FrameOfLabel(const char* label) const { return FrameOfLabel(0, label); }
    // The same for a sprite's timeline (by character index).
    int FrameOfLabel(uint32_t character, const char* label) const;
    // Runs the frame's action lists on the instance, in command order; init actions run once.
    void RunFrameActions(VexValue* instance, int frame) const;
    const VexActionImage& Image() const { return image_; }
    int CharacterCount() const { return static_cast<int>(layout_.characterCount); }
    // The character at an index: the movie's own, or the one its import brought once linked.
    VexCharacterRef Character(int index) const;
    // The character a place command (or attachMovie) puts on stage; an empty slot (an import
    // whose export was not found) is refused with a trace line.
    VexCharacterRef CharacterForPlace(int index) const;
    // The character exported under a name, compared byte for byte, or none.
    VexCharacterRef FindExport(const char* name) const;
    // The first export whose name matches without regard to letter case: its character index
    // (-1 when none) and its name as the movie holds it.
    int FindExportNoCase(const char* name, const char** exportName) const;
    // The character type word of a character (0 when there is none).
    uint32_t CharacterType(int index) const;
    // The same with letter case ignored, then among the imports by their exported name (the
    // lookup of attachMovie).
    VexCharacterRef FindSymbol(const char* name) const;
    // The name a character is exported under, or null.
    const char* ExportNameOf(const VexCharacterRef& character) const;
    // The movie's own timeline as a character (index 0).
    VexCharacterRef Root() const { return {this, layout_.movie, 0}; }
    // The first font character of the movie, or none.
    VexCharacterRef FirstFont() const;
    // Reads of the checked image: a word, a float, a text at an offset.
    uint32_t Word(uint32_t at) const;
    float Float(uint32_t at) const;
    const char* Text(uint32_t offset) const {
        return reinterpret_cast<const char*>(image_.base + offset);
    }
    void SetWord(uint32_t at, uint32_t value) const;
    // Runs an action list of this image on an instance, now.
    void RunList(VexValue* instance, uint32_t list) const;
    // Binds each import to the movie it comes from (the entry is held while this movie is) and
    // its bitmaps to the host. Run once the import sources are ready; an import whose source or
    // export is missing leaves its slot empty.
    void Link(VexMovieEntry* (*findReady)(const char* name));
    // For an instance this movie is loaded into: for each import, the init actions that the
    // source movie's first frame holds for the exported character (the first such command) run
    // on the instance.
    void RunImportedInitActions(VexValue* instance) const;
    // The host object of a shape, sound or bitmap character (null when none).
    void* HostObject(int index) const;
    // Constant references the load pass counted.
    int ConstantReferences() const { return constantReferences_; }

  private:
    VexMovieDef() = default;
    ~VexMovieDef();
    VexMovieDef(const VexMovieDef&) = delete;
    VexMovieDef& operator=(const VexMovieDef&) = delete;
    // The character index exported under a name, or -1.
    int ExportIndex(const char* name) const;
    void TakeHostObjects();
    void ReleaseHostObjects();
    struct Linked {
        VexMovieEntry* entry = nullptr; // counted
        VexCharacterRef character;
    };
    VexMovieConstants constants_;
    VexActionImage image_;
    VexImageLayout layout_;
    void* hostRecord_ = nullptr;
    uint32_t frameCount_ = 0;
    std::vector<uint32_t> frameFirst_; // frameCount + 1 indices into layout_.commands
    uint32_t loadedLists_ = 0;
    std::vector<void*> hostObjects_; // by character index
    std::vector<Linked> linked_;     // by import
    bool backReferences_ = false;
    int constantReferences_ = 0;
    uint32_t fileConstantCount_ = 0;
    uint32_t framePeriodMs_ = 0;
    uint32_t stageWidth_ = 0;
    uint32_t stageHeight_ = 0;
};
