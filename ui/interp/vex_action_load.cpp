/*
 * Translates action lists of a movie image between their file form and their loaded form, in
 * place. VexPrepareActionList runs one walker over a list: a checking pass and then a loading pass
 * when a constant file is given, a single unloading pass otherwise. The walker steps from code to
 * code, rewrites the addresses in the operands and swaps item numbers for row numbers. The rows
 * and their values belong to the image's VexMovieConstants, which must therefore outlive the
 * loaded lists. Loading trusts the bounds and overlaps that the checking pass proved, so a new
 * operand layout has to be handled alike in all three modes.
 */
#include "ui/interp/vex_action_load.h"

#include "gfx/core/cage.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/interp/vex_script_function.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_intern.h"
#include "ui/values/vex_value.h"

#include <cstring>

// ---- VexMovieConstants ----

VexMovieConstants::~VexMovieConstants() {
    // Does not go through FreeRow, because that clears rows_ when the last live row goes and would
    // pull the vector out from under this loop.
    for (RowData& row : rows_) {
        if (!row.live) continue;
        // The interpreter may still hold this array as its constant pool, so it is told before the
        // values are released.
        VexActionInterpreter::Get()->ForgetConstantPool(row.values.get());
        for (uint32_t i = 0; i < row.count; ++i)
            row.values[i]->Release();
    }
    rows_.clear();
    DropStrings();
    for (VexScriptFunction* function : functions_)
        function->Detach();
}

// Fills the gap with the last entry, so the order of functions_ is not kept. A function that is
// not in the list is ignored.
void VexMovieConstants::Forget(VexScriptFunction* function) {
    for (size_t k = 0; k < functions_.size(); ++k) {
        if (functions_[k] == function) {
            functions_[k] = functions_.back();
            functions_.pop_back();
            return;
        }
    }
}

// The count has to match as well as the number: row 2 with 5 values, asked for with a count of 4,
// gives null. The array stays where it is while rows_ grows, since only the owning pointers move,
// and is valid until the row is freed.
VexValue* const* VexMovieConstants::Row(uint32_t row, uint32_t count) const {
    if (row >= rows_.size() || !rows_[row].live || rows_[row].count != count) return nullptr;
    return rows_[row].values.get();
}

void VexMovieConstants::FreeRow(RowData& row) {
    VexActionInterpreter::Get()->ForgetConstantPool(row.values.get());
    for (uint32_t i = 0; i < row.count; ++i)
        row.values[i]->Release();
    row.values.reset();
    row.items.reset();
    // The slot stays in rows_ as a dead entry, because the other loaded operands hold row numbers
    // that must not shift.
    row.live = false;
    // With the last live row gone no operand holds a number any more, so numbering may start again
    // at 0 and the strings can be given up. `row` is a dangling reference after the clear and must
    // not be used below it.
    if (--liveRows_ == 0) {
        rows_.clear();
        DropStrings();
    }
}

VexValue* VexMovieConstants::StringFor(const char* text) {
    auto it = strings_.find(text);
    if (it != strings_.end()) return it->second;
    // Movies share one interned value per text; each movie counts once while it uses it.
    VexValue* value = VexIntern::Intern(text);
    // A failed intern is not remembered; MakeItem then puts the undefined value in the row.
    if (!value) return nullptr;
    // The map key is a copy of the text, so the constant file's text block need not outlive the
    // load.
    strings_.emplace(text, value);
    return value;
}

// Gives back exactly one intern count per entry, the one that StringFor took when it added the
// text.
void VexMovieConstants::DropStrings() {
    for (auto& entry : strings_)
        VexIntern::Unintern(entry.second);
    strings_.clear();
}

// ---- VexActionImage ----

const uint8_t* VexActionImage::At(uint32_t word, size_t bytes) const {
    // A pointer to the very end of the image passes when `bytes` is 0. In an image of 100 bytes,
    // offset 96 is good for 4 bytes but not for 5.
    const uint8_t* p = Ptr32<uint8_t>::fromWord(word);
    if (!p || !base || p < base || p > base + size) return nullptr;
    // Compares the room that is left instead of computing p + bytes, which could run past the
    // address range.
    return static_cast<size_t>(base + size - p) >= bytes ? p : nullptr;
}

const char* VexActionImage::Text(uint32_t word) const {
    const uint8_t* p = At(word, 1);
    if (!p) return nullptr;
    // The search is limited to the rest of the image, so a text without its NUL gives null instead
    // of reading on.
    return std::memchr(p, 0, static_cast<size_t>(base + size - p))
               ? reinterpret_cast<const char*>(p)
               : nullptr;
}

// ---- The walk ----

class VexActionLoader {
  public:
    // Check reads the file form and writes nothing to the image, Load reads the file form and
    // writes the loaded one, and Unload reads the loaded form and writes the file's.
    enum Mode { Check, Load, Unload };

    VexActionLoader(const VexActionImage& image, const VexConstantFile* file, int* counter,
                    Mode mode)
        : image_(image), file_(file), counter_(counter), mode_(mode) {
        // One mark byte per image byte, needed by the checking pass alone; MarkBytes returns at
        // once in the other modes.
        if (mode_ == Check) marks_.assign(image_.size, 0);
    }

    bool Walk(uint32_t offset);
    const char* Failure() const { return failure_; }
    uint32_t FailedAt() const { return failedAt_; }

  private:
    enum Mark : uint8_t { kCode = 1, kArray = 2 };

    bool Fail(const char* reason) {
        // The first reason is the one reported; a later failure on the way out does not replace
        // it.
        if (!failure_) failure_ = reason;
        return false;
    }
    uint32_t ReadWord(uint32_t at) const {
        uint32_t w;
        std::memcpy(&w, image_.base + at, 4);
        return w;
    }
    void WriteWord(uint32_t at, uint32_t w) { std::memcpy(image_.base + at, &w, 4); }
    // Marks bytes as walked code or as a written array; false when they meet an array.
    bool MarkBytes(uint32_t at, uint32_t count, Mark mark);
    // The offset of the aligned operand word after the code byte at `at`.
    bool OperandWords(uint32_t at, int words, uint32_t* first);
    // The image offset that a word names in the list's current state (file: itself; loaded: a
    // cage word); false when it lies beyond the image.
    bool OffsetOf(uint32_t word, uint32_t* offset) const;
    bool Relocate(uint32_t at, uint32_t bytesNeeded);
    bool RelocateText(uint32_t at);
    bool Values(uint32_t at);
    bool Function(uint32_t at);
    bool TextAt(uint32_t offset) const {
        return std::memchr(image_.base + offset, 0, image_.size - offset) != nullptr;
    }
    VexValue* MakeItem(uint32_t item);

    const VexActionImage& image_;
    const VexConstantFile* file_;
    int* counter_;
    Mode mode_;
    std::vector<uint8_t> marks_;
    const char* failure_ = nullptr;
    uint32_t failedAt_ = 0;
};

// Callers have already checked that at + count lies inside the image. Code may be marked as code
// twice, since Walk marks each operand again after its helper did. An array may meet nothing:
// loading overwrites its entries, so a second operand sharing them would read row numbers as item
// numbers.
bool VexActionLoader::MarkBytes(uint32_t at, uint32_t count, Mark mark) {
    if (mode_ != Check) return true;
    for (uint32_t i = at; i < at + count; ++i) {
        if ((marks_[i] & kArray) || (mark == kArray && marks_[i]))
            return Fail("a value array overlaps the list or another array");
        marks_[i] |= mark;
    }
    return true;
}

bool VexActionLoader::OperandWords(uint32_t at, int words, uint32_t* first) {
    // The first multiple of 4 after the code byte: codes at 4, 5 and 7 all have their operand at
    // 8, and a code at 8 has it at 12. Offsets can stand for addresses here because the image base
    // is itself aligned to 4.
    const uint32_t aligned = (at + 1 + 3) & ~3u;
    // The sum is made in 64 bits so that it cannot wrap near the top of the 32-bit range.
    if (static_cast<uint64_t>(aligned) + 4u * static_cast<uint64_t>(words) > image_.size)
        return Fail("operand beyond the image");
    *first = aligned;
    return MarkBytes(at, aligned + 4 * words - at, kCode);
}

bool VexActionLoader::OffsetOf(uint32_t word, uint32_t* offset) const {
    if (mode_ == Unload) {
        const uint8_t* p = image_.At(word, 0);
        if (!p) return false;
        *offset = static_cast<uint32_t>(p - image_.base);
        return true;
    }
    // An offset equal to the image size passes here; callers that need bytes behind it compare the
    // remaining room themselves.
    if (word > image_.size) return false;
    *offset = word;
    return true;
}

// A word of 0 is "none" and stays. Loading writes the cage word of the image offset; unloading
// writes the offset back.
bool VexActionLoader::Relocate(uint32_t at, uint32_t bytesNeeded) {
    const uint32_t word = ReadWord(at);
    if (word == 0) return true;
    uint32_t offset;
    // OffsetOf has limited the offset to the image size, so the subtraction cannot go below 0.
    if (!OffsetOf(word, &offset) || image_.size - offset < bytesNeeded)
        return Fail("address beyond the image");
    if (mode_ == Load) WriteWord(at, Ptr32<uint8_t>::toWord(image_.base + offset));
    if (mode_ == Unload) WriteWord(at, offset);
    return true;
}

// The search for the end of the text is done only while checking. The later passes convert just
// the address, which is why Relocate is asked for 0 bytes.
bool VexActionLoader::RelocateText(uint32_t at) {
    const uint32_t word = ReadWord(at);
    uint32_t offset;
    if (mode_ == Check && word != 0 &&
        (!OffsetOf(word, &offset) || offset >= image_.size || !TextAt(offset)))
        return Fail("text without its end inside the image");
    return Relocate(at, 0);
}

// Makes the value of one constant file item. The checking pass has proved the item number and the
// text offset, so neither is tested here.
VexValue* VexActionLoader::MakeItem(uint32_t item) {
    const uint32_t type = file_->items[2 * item];
    const uint32_t value = file_->items[2 * item + 1];
    VexValue* made = nullptr;
    int32_t signedValue;
    // Copies the bits unchanged, so a file word of 0xFFFFFFFF becomes -1.
    std::memcpy(&signedValue, &value, sizeof signedValue);
    switch (type) {
    case VEX_ITEM_STRING:
        made = image_.constants->StringFor(file_->texts + value);
        break;
    case VEX_ITEM_REGISTER:
        made = VexRegister::Create(signedValue);
        break;
    case VEX_ITEM_BOOLEAN:
        made = VexBoolean::Create(value != 0);
        break;
    case VEX_ITEM_FLOAT: {
        float f;
        std::memcpy(&f, &value, sizeof f);
        made = VexFloat::Create(f);
        break;
    }
    case VEX_ITEM_INTEGER:
        made = VexInteger::Create(signedValue);
        break;
    case VEX_ITEM_LOOKUP:
        made = VexLookup::Create(signedValue);
        break;
    default: // the undefined item and items of no known type
        break;
    }
    // Undefined items, unknown types and values that could not be made all end up as the undefined
    // value, so a row has no null entries.
    if (!made) made = VexNone::Get();
    // Each row entry owns one reference, even when several entries share one string value; FreeRow
    // and the destructor release them one by one.
    made->AddRef();
    return made;
}

bool VexActionLoader::Values(uint32_t at) {
    uint32_t words;
    if (!OperandWords(at, 2, &words)) return false;
    const uint32_t count = ReadWord(words);
    const uint32_t arrayWord = ReadWord(words + 4);
    // An empty operand gets no row and leaves the counter alone; only its address word is
    // converted.
    if (count == 0) return Relocate(words + 4, 0);
    uint32_t array;
    // Divides the room by 4 rather than multiplying the count, because 4 * 0x40000000 would wrap
    // to 0 and pass.
    if (!OffsetOf(arrayWord, &array) || arrayWord == 0 || (image_.size - array) / 4 < count)
        return Fail("value array beyond the image");
    VexMovieConstants* constants = image_.constants;
    switch (mode_) {
    case Check: {
        if (!MarkBytes(array, 4 * count, kArray)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t item = ReadWord(array + 4 * i);
            if (item >= file_->itemCount) return Fail("item number beyond the constant file");
            const uint32_t textOffset = file_->items[2 * item + 1];
            if (file_->items[2 * item] == VEX_ITEM_STRING &&
                (textOffset == 0 || textOffset >= file_->textSize ||
                 !std::memchr(file_->texts + textOffset, 0, file_->textSize - textOffset)))
                return Fail("string item without its text");
        }
        *counter_ += static_cast<int>(count);
        return true;
    }
    case Load: {
        VexMovieConstants::RowData row;
        row.values.reset(new VexValue*[count]);
        row.items.reset(new uint32_t[count]);
        row.count = count;
        row.live = true;
        // The index that the row will have after the push_back below; nothing adds to rows_ in
        // between.
        const uint32_t number = static_cast<uint32_t>(constants->rows_.size());
        for (uint32_t i = 0; i < count; ++i) {
            // The item number is saved before its word is overwritten. Items 7, 3, 9 loaded as the
            // third row leave 2, 2, 2 in the image and 7, 3, 9 in row.items.
            row.items[i] = ReadWord(array + 4 * i);
            row.values[i] = MakeItem(row.items[i]);
            WriteWord(array + 4 * i, number);
            ++*counter_;
        }
        constants->rows_.push_back(std::move(row));
        ++constants->liveRows_;
        return Relocate(words + 4, 4 * count);
    }
    case Unload: {
        // All entries of a loaded operand hold the same row number, so the first one is enough.
        const uint32_t number = ReadWord(array);
        const bool known = constants && constants->Row(number, count);
        if (!known) VexHost_trace("Vex: unloading an operand of no loaded row at offset %u\n", at);
        for (uint32_t i = 0; i < count; ++i) {
            // A row gives back the item numbers it replaced; without one, the counter's
            // numbers (consecutive items in walk order) are the best guess.
            WriteWord(array + 4 * i,
                      known ? constants->rows_[number].items[i] : static_cast<uint32_t>(*counter_));
            ++*counter_;
        }
        // Must come after the loop, since FreeRow throws away the item numbers that the loop
        // writes back.
        if (known) constants->FreeRow(constants->rows_[number]);
        return Relocate(words + 4, 4 * count);
    }
    }
    return true;
}

// Six words: name text, parameter count, parameter name array, body length, pool size, pool
// address. The body follows and is walked as part of the list.
bool VexActionLoader::Function(uint32_t at) {
    uint32_t words;
    if (!OperandWords(at, 6, &words)) return false;
    // Unloading writes the file's marks back into the pool words, so a definition without them
    // could not be restored.
    if (mode_ == Check &&
        (ReadWord(words + 16) != 0x98765432u || ReadWord(words + 20) != 0x12345678u))
        return Fail("function definition without its pool marks");
    if (!RelocateText(words)) return false;
    const uint32_t count = ReadWord(words + 4);
    const uint32_t arrayWord = ReadWord(words + 8);
    if (count > 0) {
        uint32_t array;
        if (!OffsetOf(arrayWord, &array) || arrayWord == 0 || (image_.size - array) / 4 < count)
            return Fail("parameter array beyond the image");
        // Marked like a value array, because entries shared by two definitions would be converted
        // twice.
        if (!MarkBytes(array, 4 * count, kArray)) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!RelocateText(array + 4 * i)) return false;
    }
    if (!Relocate(words + 8, 4 * count)) return false;
    if (mode_ == Unload) {
        // The words the function's definition fills when it runs, as the file holds them.
        WriteWord(words + 16, 0x98765432u);
        WriteWord(words + 20, 0x12345678u);
    }
    return true;
}

// Goes from code to code until the end code 0. `next` starts as the byte after the code, so codes
// not listed in the switch count as having no operand.
bool VexActionLoader::Walk(uint32_t at) {
    while (at < image_.size) {
        // Remembered as the offset of the code, so a failure inside its operand is reported at the
        // start of the action.
        failedAt_ = at;
        const uint8_t code = image_.base[at];
        if (!MarkBytes(at, 1, kCode)) return false;
        if (code == 0) return true;
        uint32_t words = 0;
        uint32_t next = at + 1;
        switch (code) {
        case 0x81:
        case 0x87:
        case 0x99:
        case 0x9D:
        case 0x9F:
        case 0xB8:
            if (!OperandWords(at, 1, &words)) return false;
            next = words + 4;
            break;
        case 0x8B:
        case 0x8C:
        case 0xA1:
        case 0xA4:
        case 0xA5:
        case 0xA6:
        case 0xA7:
            if (!OperandWords(at, 1, &words) || !RelocateText(words)) return false;
            next = words + 4;
            break;
        case 0x94:
            if (!OperandWords(at, 1, &words) || !Relocate(words, 0)) return false;
            next = words + 4;
            break;
        case 0x83:
            if (!OperandWords(at, 2, &words) || !RelocateText(words) || !RelocateText(words + 4))
                return false;
            next = words + 8;
            break;
        case 0x88:
        case 0x96:
            if (!Values(at)) return false;
            // Values keeps its aligned offset to itself, so it is worked out again: a code at 5
            // has its two words at 8 and the next code at 16.
            next = ((at + 4) & ~3u) + 8;
            break;
        case 0x9B:
            if (!Function(at)) return false;
            next = ((at + 4) & ~3u) + 24;
            break;
        case 0xA2:
        case 0xAE:
        case 0xAF:
        case 0xB0:
        case 0xB1:
        case 0xB2:
        case 0xB3:
        case 0xB5:
            next = at + 2;
            break;
        case 0xA3:
        case 0xB6:
            next = at + 3;
            break;
        case 0xB4:
        case 0xB7:
            next = at + 5;
            break;
        default:
            break;
        }
        // Inline operands of 1, 2 or 4 bytes have not passed through OperandWords, so this is
        // their bounds check.
        if (next > image_.size) return Fail("operand beyond the image");
        // Also catches an array that was marked earlier and lies over code the walk reaches only
        // now.
        if (!MarkBytes(at + 1, next - at - 1, kCode)) return false;
        at = next;
    }
    return Fail("list without its end code");
}

bool VexPrepareActionList(const VexActionImage& image, uint32_t listOffset,
                          const VexConstantFile* file, int* counter) {
    int ignored = 0;
    if (!counter) counter = &ignored;
    if (!image.base || !image.constants || listOffset >= image.size ||
        (reinterpret_cast<uintptr_t>(image.base) & 3) != 0 ||
        !CAGE_contains(image.base, image.size)) {
        VexHost_trace("Vex: action list refused: the image is not a loadable cage block\n");
        return false;
    }
    if (file) {
        // Everything is checked before the first byte changes.
        int checkCounter = *counter;
        VexActionLoader check(image, file, &checkCounter, VexActionLoader::Check);
        if (!check.Walk(listOffset)) {
            VexHost_trace("Vex: action list refused at offset %u: %s\n", check.FailedAt(),
                          check.Failure());
            return false;
        }
    }
    VexActionLoader walk(image, file, counter,
                         file ? VexActionLoader::Load : VexActionLoader::Unload);
    if (!walk.Walk(listOffset)) {
        // Only an unload of a list that was not loaded from this image gets here.
        VexHost_trace("Vex: action list unload stopped at offset %u: %s\n", walk.FailedAt(),
                      walk.Failure());
        return false;
    }
    return true;
}
