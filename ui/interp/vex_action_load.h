// Loading and unloading action lists of a movie image. The image is one block in the pointer
// cage; in its file form every address inside it is an offset from the image start and every
// constant of a Push or ConstantPool operand is an item number of the movie's constant file.
// Loading turns the offsets into cage words and the item numbers into rows of ready-made values;
// unloading gives the values up and puts every byte back as it was in the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VexValue;
class VexScriptFunction;

// The constant file as the load pass reads it: `itemCount` items of two words {type, value},
// and the texts that string items name by their offset (offset 0 is never a text).
struct VexConstantFile {
    const uint32_t* items = nullptr;
    uint32_t itemCount = 0;
    const char* texts = nullptr;
    size_t textSize = 0;
};

// Constant item types.
enum VexItemType : uint32_t {
    VEX_ITEM_STRING = 1,
    VEX_ITEM_UNDEFINED = 3,
    VEX_ITEM_REGISTER = 4,
    VEX_ITEM_BOOLEAN = 5,
    VEX_ITEM_FLOAT = 6,
    VEX_ITEM_INTEGER = 7,
    VEX_ITEM_LOOKUP = 8,
};

// The values that a loaded movie's constant operands use. Values do not live in the cage, so a
// loaded operand's entries cannot hold their addresses: each loaded operand gets a row of values
// here and all its entries hold the row's number. The row also keeps the item numbers it
// replaced, so that unloading restores them exactly.
class VexMovieConstants {
  public:
    VexMovieConstants() = default;
    VexMovieConstants(const VexMovieConstants&) = delete;
    VexMovieConstants& operator=(const VexMovieConstants&) = delete;
    // Gives up whatever rows are still loaded.
    ~VexMovieConstants();

    // The values of a loaded row of `count` entries; null when there is no such row.
    VexValue* const* Row(uint32_t row, uint32_t count) const;
    // Rows loaded and not yet unloaded.
    int LiveRows() const { return liveRows_; }
    // Script functions defined by the movie's lists: when the movie goes first, they are cut
    // loose from it (and give the undefined value when called).
    void Adopt(VexScriptFunction* function) { functions_.push_back(function); }
    void Forget(VexScriptFunction* function);

  private:
    friend class VexActionLoader;
    struct RowData {
        std::unique_ptr<VexValue*[]> values;
        std::unique_ptr<uint32_t[]> items;
        uint32_t count = 0;
        bool live = false;
    };
    void FreeRow(RowData& row);
    // One string value per text while any row uses it.
    VexValue* StringFor(const char* text);
    void DropStrings();

    std::vector<RowData> rows_;
    std::map<std::string, VexValue*> strings_;
    std::vector<VexScriptFunction*> functions_;
    int liveRows_ = 0;
};

// A movie image: the cage block, its size and the constants of its loaded lists.
struct VexActionImage {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    VexMovieConstants* constants = nullptr;

    // The address that a relocated word of a loaded list names when `bytes` bytes from there lie
    // inside the image; null otherwise (and for the word 0).
    const uint8_t* At(uint32_t word, size_t bytes) const;
    // The NUL-terminated text that a relocated word names; null unless it ends inside the image.
    const char* Text(uint32_t word) const;
};

// Loads the action list at `listOffset` of the image (with a constant file) or unloads it
// (without one). `counter` is advanced by one for every entry of a Push or ConstantPool operand
// in both modes. Loading first checks the whole list and refuses (false, a trace line, nothing
// changed) an image that is not in the cage, a list without its end code, an operand beyond the
// image, a text without its end, an item number beyond the file, overlapping value arrays or an
// array over the list's code. An item of an unknown type loads as the undefined value.
bool VexPrepareActionList(const VexActionImage& image, uint32_t listOffset,
                          const VexConstantFile* file, int* counter);
