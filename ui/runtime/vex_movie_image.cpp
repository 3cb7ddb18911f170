/*
 * Walks a movie image before anything in it is changed and gathers what the loader needs into a
 * VexImageLayout. The walk starts at the movie record, takes the imports and exports, then goes
 * through the character table, where timelines lead on to frames and commands. Imports have to
 * come before the rest, because later tests ask whether an import fills an empty slot. A budget
 * shared by the whole walk bounds its work. The first fault ends it with a reason and an offset.
 */
#include "ui/runtime/vex_movie_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
class ImageWalk {
  public:
    ImageWalk(const uint8_t* base, uint32_t size, VexImageLayout* layout, std::string* error)
        : base_(base), size_(size), out_(layout), error_(error), budget_(size / 4 + 16) {}

    bool Run(uint32_t movie);

  private:
    bool Fail(const char* reason, uint32_t at) {
        if (error_) {
            char line[160];
            std::snprintf(line, sizeof line, "%s (at offset %u)", reason, at);
            *error_ = line;
        }
        return false;
    }
    uint32_t Word(uint32_t at) const {
        uint32_t w;
        std::memcpy(&w, base_ + at, 4);
        return w;
    }
    int32_t Signed(uint32_t at) const { return static_cast<int32_t>(Word(at)); }
    // A record of `bytes` bytes, 4-byte aligned, inside the image (offset 0 is never a record).
    bool Record(uint32_t offset, uint64_t bytes) const {
        // The offset is compared with the size first, so the subtraction cannot wrap, and the byte
        // count is 64 bits wide for large arrays. In an image of 100 bytes, 8 bytes at offset 96
        // are refused because only 4 are left.
        return offset != 0 && (offset & 3) == 0 && offset <= size_ && bytes <= size_ - offset;
    }
    // An array of `count` items: none when the count is 0 (the reference is then not read).
    bool Array(uint32_t offset, uint32_t count, uint64_t itemBytes) const {
        return count == 0 || Record(offset, itemBytes * count);
    }
    // A text that ends inside the image; `optional` lets 0 mean "none".
    bool Text(uint32_t offset, bool optional) const {
        if (offset == 0) return optional;
        // Finding the terminator here is what lets the loader compare these texts later with plain
        // string functions. Texts may start at any offset, aligned or not.
        return offset < size_ && std::memchr(base_ + offset, 0, size_ - offset) != nullptr;
    }
    // An action list: its bytes are checked whole when it is loaded.
    bool List(uint32_t offset, uint32_t character, uint32_t at) {
        if (offset == 0 || offset >= size_) return Fail("action list beyond the image", at);
        // Kept in the order met, which is the order the loader loads them and numbers their
        // constants in.
        out_->lists.push_back({offset, character});
        return true;
    }
    // Arrays that lie apart hold at most one element per 4 bytes of the image; arrays that many
    // records share could make the walk (and what it gathers) grow with the square of the size.
    bool Spend(uint64_t elements, uint32_t at) {
        // An image of 4000 bytes starts with 1016 elements. Three sprites sharing one array of 400
        // empty frames would spend 1200, so the third is refused with at most 216 left.
        if (elements > budget_)
            return Fail("records shared more often than the image can hold", at);
        budget_ -= elements;
        return true;
    }
    bool Index(int32_t index, bool noneAllowed) const {
        // Where "none" is not allowed a negative index is refused; an index that passes may still
        // name an empty slot, which is where Placeable is stricter.
        if (index < 0) return noneAllowed;
        return static_cast<uint32_t>(index) < out_->characterCount;
    }
    // A character index that a place or start-sound command uses: a character, or a slot that
    // an import fills.
    bool Placeable(uint32_t index) const {
        // The index is unsigned, so -1 arrives as 4294967295 and fails the range test. The import
        // marks must be filled in before this is asked.
        return index < out_->characterCount &&
               (Word(out_->characters + 4 * index) != 0 || out_->importTarget[index]);
    }
    bool Character(uint32_t index);
    bool Button(uint32_t index, uint32_t at);
    bool StaticText(uint32_t at);
    bool Frames(uint32_t character, uint32_t at, uint32_t countAt, uint32_t framesAt);
    bool Command(uint32_t character, uint32_t frame, uint32_t command);

    const uint8_t* base_;
    uint32_t size_;
    VexImageLayout* out_;
    std::string* error_;
    uint64_t budget_;
};

bool ImageWalk::Run(uint32_t movie) {
    using namespace VexImageLimits;
    if (!Record(movie, 60) || Word(movie) != VEX_CHAR_MOVIE)
        return Fail("no movie record where the constant table says", movie);
    // Load replaces this word with the back-reference and Unload writes the mark back, so an image
    // that is still loaded is refused here.
    if (Word(movie + 4) != kVexUnrelocatedMark)
        return Fail("the movie is not in its file form (loaded already?)", movie);
    out_->movie = movie;
    const uint32_t count = Word(movie + 20);
    const uint32_t table = Word(movie + 24);
    if (count == 0 || count > kCharacters || !Record(table, 4ull * count))
        return Fail("character table beyond the image", movie);
    // The loader takes index 0 for the movie's own timeline, and this test makes the table agree.
    if (Word(table) != movie) return Fail("character 0 is not the movie", table);
    out_->characterCount = count;
    out_->characters = table;
    out_->importTarget.assign(count, 0);

    // Imports first: the slots they fill are known before frames place them.
    const uint32_t importCount = Word(movie + 40), imports = Word(movie + 44);
    if (importCount > kImports || !Array(imports, importCount, 16))
        return Fail("imports beyond the image", movie);
    for (uint32_t k = 0; k < importCount; ++k) {
        const uint32_t at = imports + 16 * k;
        const uint32_t target = Word(at + 8);
        // The name's extent is tested before its first byte is read. An empty movie name is
        // refused, an empty exported name is not.
        if (!Text(Word(at), false) || base_[Word(at)] == 0 || !Text(Word(at + 4), false))
            return Fail("import without its movie or exported name", at);
        // Each import needs a slot of its own: in range, not the movie's, zero in the table and
        // not claimed before. VexMovieDef::Character relies on it when it takes the first import
        // that targets an index.
        if (target == 0 || target >= count || Word(table + 4 * target) != 0 ||
            out_->importTarget[target])
            return Fail("import into a character slot that is not free", at);
        if (Word(at + 12) != 0) return Fail("import already bound to a movie", at);
        out_->importTarget[target] = 1;
        out_->imports.push_back({Word(at), Word(at + 4), target});
    }
    const uint32_t exportCount = Word(movie + 48), exports = Word(movie + 52);
    if (exportCount > kExports || !Array(exports, exportCount, 8))
        return Fail("exports beyond the image", movie);
    for (uint32_t k = 0; k < exportCount; ++k) {
        const uint32_t at = exports + 8 * k;
        if (!Text(Word(at), false)) return Fail("export without its name", at);
        // An export may name a slot that an import fills, so a movie can pass on what it imports.
        if (!Placeable(Word(at + 4))) return Fail("export of an empty character slot", at);
        out_->exports.push_back(at);
    }

    // The characters in ascending order, the movie's own frames as character 0.
    for (uint32_t i = 0; i < count; ++i)
        if (!Character(i)) return false;
    // One list in two places would be loaded twice.
    std::vector<uint32_t> offsets;
    // The offsets are sorted in a copy, since the layout's own order must stay for loading.
    // Offsets 400, 120, 400 sort to 120, 400, 400, and the equal neighbours are found.
    offsets.reserve(out_->lists.size());
    for (const VexImageList& list : out_->lists)
        offsets.push_back(list.offset);
    std::sort(offsets.begin(), offsets.end());
    if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
        return Fail("one action list in two places", movie);
    return true;
}

bool ImageWalk::Character(uint32_t index) {
    using namespace VexImageLimits;
    const uint32_t at = Word(out_->characters + 4 * index);
    // Empty slots pass, as an import may fill them; place and start-sound commands test for that
    // with Placeable.
    if (at == 0) return true;
    if (!Record(at, 8)) return Fail("character beyond the image", out_->characters + 4 * index);
    const uint32_t type = Word(at);
    // Unload writes this same mark into the record of each filled slot, so a record that came with
    // another value could not be restored.
    if (Word(at + 4) != kVexUnrelocatedMark) return Fail("character without its unloaded mark", at);
    // Taken before the switch, which has no case for the movie type; a later slot holding a movie
    // record is refused as unknown.
    if (index == 0) return Frames(0, at, 8, 12);
    switch (type) {
    case VEX_CHAR_SHAPE:
        return Record(at, 28) || Fail("shape beyond the image", at);
    case VEX_CHAR_EDIT_TEXT:
        if (!Record(at, 60)) return Fail("edit text beyond the image", at);
        if (!Index(Signed(at + 24), true)) return Fail("edit text with a bad font index", at);
        if (!Text(Word(at + 52), true) || !Text(Word(at + 56), true))
            return Fail("edit text without its text", at);
        return true;
    case VEX_CHAR_FONT: {
        if (!Record(at, 20)) return Fail("font beyond the image", at);
        const uint32_t glyphs = Word(at + 12), array = Word(at + 16);
        if (!Text(Word(at + 8), true)) return Fail("font without its name", at);
        if (glyphs > kRecords || !Array(array, glyphs, 4))
            return Fail("font glyphs beyond the image", at);
        if (!Spend(glyphs, at)) return false;
        for (uint32_t g = 0; g < glyphs; ++g)
            if (!Index(Signed(array + 4 * g), false))
                return Fail("font glyph with a bad character index", array + 4 * g);
        return true;
    }
    case VEX_CHAR_BUTTON:
        return Button(index, at);
    case VEX_CHAR_SPRITE:
        if (!Record(at, 20)) return Fail("sprite beyond the image", at);
        return Frames(index, at, 8, 12);
    case VEX_CHAR_SOUND:
    case VEX_CHAR_BITMAP:
        return Record(at, 12) || Fail("sound or bitmap beyond the image", at);
    case VEX_CHAR_MORPH:
        if (!Record(at, 16)) return Fail("morph beyond the image", at);
        if (!Index(Signed(at + 8), false) || !Index(Signed(at + 12), false))
            return Fail("morph with a bad shape index", at);
        return true;
    case VEX_CHAR_STATIC_TEXT:
        return StaticText(at);
    default:
        return Fail("character of an unknown type", at);
    }
}

bool ImageWalk::Button(uint32_t index, uint32_t at) {
    using namespace VexImageLimits;
    if (!Record(at, 64)) return Fail("button beyond the image", at);
    const uint32_t triangles = Word(at + 28), vertices = Word(at + 32);
    if (vertices > kRecords || triangles > kTriangles || !Array(Word(at + 36), vertices, 8))
        return Fail("button hit vertices beyond the image", at);
    const uint32_t tri = Word(at + 40);
    // Three 16-bit vertex numbers make 6 bytes a triangle, and they need only even alignment, so
    // Record with its multiple of 4 does not fit. The start is bounded before the subtraction.
    if (triangles > 0 &&
        (tri == 0 || tri >= size_ || (tri & 1) != 0 || 6ull * triangles > size_ - tri))
        return Fail("button hit triangles beyond the image", at);
    if (!Spend(triangles, at)) return false;
    for (uint32_t t = 0; t < 3 * triangles; ++t) {
        int16_t v;
        std::memcpy(&v, base_ + tri + 2 * t, 2);
        // With 5 vertices the numbers 0 to 4 pass; a negative one is refused before the unsigned
        // comparison.
        if (v < 0 || static_cast<uint32_t>(v) >= vertices)
            return Fail("button hit triangle with a bad vertex", tri + 2 * t);
    }
    const uint32_t records = Word(at + 44), recordArray = Word(at + 48);
    if (records > kRecords || !Array(recordArray, records, 68))
        return Fail("button records beyond the image", at);
    if (!Spend(records, at)) return false;
    for (uint32_t r = 0; r < records; ++r)
        if (!Index(Signed(recordArray + 68 * r + 4), false))
            return Fail("button record with a bad character index", recordArray + 68 * r);
    const uint32_t actions = Word(at + 52), actionArray = Word(at + 56);
    if (actions > kActions || !Array(actionArray, actions, 8))
        return Fail("button actions beyond the image", at);
    if (!Spend(actions, at)) return false;
    for (uint32_t a = 0; a < actions; ++a)
        if (!List(Word(actionArray + 8 * a + 4), index, actionArray + 8 * a)) return false;
    const uint32_t sounds = Word(at + 60);
    // Zero means no sounds; a table that is present must hold four indices in range, with none
    // left out.
    if (sounds != 0) {
        if (!Record(sounds, 16)) return Fail("button sounds beyond the image", at);
        for (uint32_t s = 0; s < 4; ++s)
            if (!Index(Signed(sounds + 4 * s), false))
                return Fail("button sound with a bad character index", sounds + 4 * s);
    }
    return true;
}

bool ImageWalk::StaticText(uint32_t at) {
    using namespace VexImageLimits;
    if (!Record(at, 56)) return Fail("static text beyond the image", at);
    const uint32_t records = Word(at + 48), array = Word(at + 52);
    if (records > kRecords || !Array(array, records, 56))
        return Fail("static text records beyond the image", at);
    if (!Spend(records, at)) return false;
    for (uint32_t r = 0; r < records; ++r) {
        const uint32_t rec = array + 56 * r;
        if (!Index(Signed(rec), true)) return Fail("static text with a bad font index", rec);
        const uint32_t glyphs = Word(rec + 48);
        if (glyphs > kRecords || !Array(Word(rec + 52), glyphs, 4))
            return Fail("static text glyphs beyond the image", rec);
    }
    return true;
}

// Serves the movie and the sprites alike; the last two arguments say where in the record the frame
// count and the frame array's offset stand.
bool ImageWalk::Frames(uint32_t character, uint32_t at, uint32_t countAt, uint32_t framesAt) {
    using namespace VexImageLimits;
    const uint32_t count = Word(at + countAt), frames = Word(at + framesAt);
    if (count > kFrames || !Array(frames, count, 8)) return Fail("frames beyond the image", at);
    if (!Spend(count, at)) return false;
    if (Word(at + framesAt + 4) != 0) return Fail("label table in a file image", at);
    for (uint32_t f = 0; f < count; ++f) {
        const uint32_t commands = Word(frames + 8 * f), array = Word(frames + 8 * f + 4);
        if (commands > kCommandsPerFrame || !Array(array, commands, 4))
            return Fail("frame commands beyond the image", frames + 8 * f);
        if (!Spend(commands, frames + 8 * f)) return false;
        // Frames and commands are visited in ascending order, so the gathered commands are sorted
        // by frame, which the loader's per-frame index depends on.
        for (uint32_t c = 0; c < commands; ++c)
            if (!Command(character, f, Word(array + 4 * c))) return false;
    }
    return true;
}

bool ImageWalk::Command(uint32_t character, uint32_t frame, uint32_t command) {
    using namespace VexPlaceCommand;
    if (!Record(command, 4)) return Fail("frame command beyond the image", command);
    const uint32_t kind = Word(command);
    if (kind == VEX_CMD_IGNORED) return true;
    const uint64_t sizes[] = {0, 8, 8, kSize, 8, 8, 8, 4, 12};
    // The kind indexes the size table below, so it has to be proven in range first.
    if (kind == 0 || kind > VEX_CMD_INIT_ACTIONS)
        return Fail("frame command of an unknown kind", command);
    if (!Record(command, sizes[kind])) return Fail("frame command beyond the image", command);
    const uint32_t operand = Word(command + 4);
    switch (kind) {
    case VEX_CMD_ACTIONS:
        if (!List(operand, character, command)) return false;
        // Lists of sprites are noted for loading too, but only those of the movie's own timeline
        // become commands, as RunFrameActions serves that timeline alone.
        if (character == 0) out_->commands.push_back({frame, kind, command, operand});
        return true;
    case VEX_CMD_LABEL:
        if (!Text(operand, false)) return Fail("frame label without its text", command);
        out_->labels.push_back({character, frame, operand});
        return true;
    case VEX_CMD_PLACE: {
        const uint32_t flags = operand;
        // A new instance needs a character, or a slot that an import fills.
        if ((flags & kHasCharacter) && !Placeable(Word(command + kCharacterAt)))
            return Fail("place of an empty character slot", command);
        if ((flags & kHasName) && !Text(Word(command + kNameAt), false))
            return Fail("place without its instance name", command);
        if (flags & kHasClipActions) {
            const uint32_t table = Word(command + kClipActionsAt);
            if (!Record(table, 8)) return Fail("clip actions beyond the image", command);
            const uint32_t count = Word(table), entries = Word(table + 4);
            if (count > VexImageLimits::kActions || !Array(entries, count, 12))
                return Fail("clip actions beyond the image", table);
            if (!Spend(count, table)) return false;
            // Each 12-byte entry keeps its list's offset in the last word; the list is noted under
            // the timeline that holds the command, not under the placed character.
            for (uint32_t e = 0; e < count; ++e)
                if (!List(Word(entries + 12 * e + 8), character, entries + 12 * e)) return false;
        }
        return true;
    }
    case VEX_CMD_START_SOUND:
        if (!Placeable(operand)) return Fail("start sound of an empty character slot", command);
        return true;
    case VEX_CMD_INIT_ACTIONS: {
        // An index of -1 is a command that ran while an earlier load held the bytes.
        const int32_t sprite = Signed(command + 4);
        // Index refuses all negative numbers when none is allowed, so -1 is let through by a test
        // of its own and -2 still fails.
        if (sprite != -1 && !Index(sprite, false))
            return Fail("init actions for a bad character index", command);
        if (!List(Word(command + 8), character, command)) return false;
        // The record's offset goes along because RunFrameActions writes its run mark into the word
        // at record + 4.
        if (character == 0) out_->commands.push_back({frame, kind, command, Word(command + 8)});
        return true;
    }
    default: // remove, background colour
        return true;
    }
}
} // namespace

// The layout must not be null and is emptied first; after a failure it may hold a partial
// gathering that is not to be used. The error target may be null.
bool VexCheckMovieImage(const uint8_t* image, uint32_t imageSize, uint32_t movieOffset,
                        VexImageLayout* layout, std::string* error) {
    *layout = VexImageLayout();
    if (!image) {
        if (error) *error = "no image";
        return false;
    }
    ImageWalk walk(image, imageSize, layout, error);
    return walk.Run(movieOffset);
}
