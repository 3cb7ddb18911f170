/*
 * Builds the files of a movie from a document of frames and characters, or from the text form of
 * one. The reader class turns statements into a document, taking nested blocks from the same line
 * stream; the layout class turns a document into a binary image whose records refer to each other
 * by offset. Action lists are noted while records are laid out and assembled at the end, then the
 * constants they gathered become a table. Filled shapes also give a set of models. Source files
 * are read separately, with their include lines replaced by the files named.
 */
#include "tools/lib/vex_movie_writer.h"

#include "tools/lib/render_object_writer.h"
#include "tools/lib/vex_action_asm.h"
#include "ui/runtime/vex_movie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {
// Stores a word at a byte offset, growing the buffer with zeros when the word reaches past its
// end. Since a write may move the storage, records are addressed by offset here and not by
// pointer.
void MwPut(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    std::memcpy(out.data() + at, &value, 4);
}

void MwPutFloat(std::vector<uint8_t>& out, size_t at, float value) {
    uint32_t w;
    std::memcpy(&w, &value, 4);
    MwPut(out, at, w);
}

// Room for `bytes` bytes at the next 4-byte boundary of the image; their offset.
uint32_t MwReserve(std::vector<uint8_t>& out, size_t bytes) {
    // With 21 bytes in the image the room starts at 24. The bytes are zeroed, so a field that is
    // not written reads as 0, which the layout uses for an absent text or array.
    const size_t at = (out.size() + 3) & ~static_cast<size_t>(3);
    out.resize(at + bytes, 0);
    return static_cast<uint32_t>(at);
}

uint32_t MwText(std::vector<uint8_t>& out, const std::string& text) {
    const uint32_t at = MwReserve(out, text.size() + 1);
    std::memcpy(out.data() + at, text.c_str(), text.size() + 1);
    return at;
}

// Lays out a document; the action lists are assembled last, in the loader's order, and their
// offsets patched into the words that name them.
class MovieLayout {
  public:
    // Holds a reference to the document, which has to outlive the layout; Write moves the image
    // out at its end, so one object serves one document once.
    MovieLayout(const VexMovieDocument& doc, std::string* error) : doc_(doc), error_(error) {}
    bool Write(VexMovieFiles* files);

  private:
    // An action list still to be assembled: the image offset of the word that will name it, its
    // source, and a description of its place for error messages.
    struct PendingList {
        uint32_t wordAt;
        const std::string* code;
        std::string where;
    };
    bool Fail(const std::string& message) {
        if (error_) *error_ = message;
        return false;
    }
    void List(uint32_t wordAt, const std::string& code, const std::string& where) {
        lists_.push_back({wordAt, &code, where});
    }
    uint32_t Floats(const float* values, int count) {
        const uint32_t at = MwReserve(img(), 4u * static_cast<uint32_t>(count));
        for (int i = 0; i < count; ++i)
            MwPutFloat(img(), at + 4u * static_cast<uint32_t>(i), values[i]);
        return at;
    }
    // The frames array of a timeline.
    uint32_t Timeline(const std::vector<VexFrameCommands>& frames, const std::string& owner);
    uint32_t Command(const VexFrameCommandSource& command, const std::string& where);
    uint32_t Character(const VexCharacterSource& c);
    std::vector<uint8_t>& img() { return movie_.image; }

    const VexMovieDocument& doc_;
    std::string* error_;
    VexAssembledMovie movie_;
    std::vector<PendingList> lists_;
};

// Each frame is a pair of words, command count and offset of an array of command record offsets.
// The pairs are reserved before any command, so they lie side by side: frame 2 of an array at 100
// has its pair at 116.
uint32_t MovieLayout::Timeline(const std::vector<VexFrameCommands>& frames,
                               const std::string& owner) {
    const uint32_t count = static_cast<uint32_t>(frames.size());
    const uint32_t array = count ? MwReserve(img(), 8 * count) : 0;
    for (uint32_t f = 0; f < count; ++f) {
        const uint32_t n = static_cast<uint32_t>(frames[f].size());
        const uint32_t commands = n ? MwReserve(img(), 4 * n) : 0;
        MwPut(img(), array + 8 * f, n);
        MwPut(img(), array + 8 * f + 4, commands);
        for (uint32_t c = 0; c < n; ++c) {
            // Commands are laid out in frame order because action lists queue up as they are met,
            // and that order decides how constants are numbered.
            const uint32_t record = Command(frames[f][c], owner + ", frame " + std::to_string(f));
            MwPut(img(), commands + 4 * c, record);
        }
    }
    return array;
}

uint32_t MovieLayout::Command(const VexFrameCommandSource& command, const std::string& where) {
    using namespace VexPlaceCommand;
    switch (command.kind) {
    case VEX_CMD_ACTIONS: {
        const uint32_t at = MwReserve(img(), 8);
        MwPut(img(), at, command.kind);
        List(at + 4, command.text, where);
        return at;
    }
    case VEX_CMD_LABEL: {
        const uint32_t at = MwReserve(img(), 8);
        MwPut(img(), at, command.kind);
        // MwText may move the bytes of the image, but img() names the vector itself, so the order
        // in which the arguments are worked out does no harm.
        MwPut(img(), at + 4, MwText(img(), command.text));
        return at;
    }
    case VEX_CMD_PLACE: {
        const VexPlaceSource& p = command.place;
        const uint32_t at = MwReserve(img(), kSize);
        // Matrix and colour are written whether or not their flag is set; a character below 0
        // means none, so it loses its flag and is stored as 0.
        uint32_t flags = p.modify ? kModify : 0;
        if (p.character >= 0) flags |= kHasCharacter;
        if (p.hasMatrix) flags |= kHasMatrix;
        if (p.hasColour) flags |= kHasColour;
        if (!p.name.empty()) flags |= kHasName;
        if (!p.clipActions.empty()) flags |= kHasClipActions;
        MwPut(img(), at, command.kind);
        MwPut(img(), at + kFlagsAt, flags);
        MwPut(img(), at + kDepthAt, static_cast<uint32_t>(p.depth));
        MwPut(img(), at + kCharacterAt, static_cast<uint32_t>(p.character < 0 ? 0 : p.character));
        for (int i = 0; i < 6; ++i)
            MwPutFloat(img(), at + kMatrixAt + 4u * static_cast<uint32_t>(i), p.matrix[i]);
        MwPut(img(), at + kColourAt, p.colour[0]);
        MwPut(img(), at + kColourAt + 4, p.colour[1]);
        MwPutFloat(img(), at + kRatioAt, p.ratio);
        if (!p.name.empty()) MwPut(img(), at + kNameAt, MwText(img(), p.name));
        MwPut(img(), at + kClipDepthAt, static_cast<uint32_t>(p.clipDepth));
        if (!p.clipActions.empty()) {
            // Two levels: a table of count and entries offset, then 12 bytes per entry for events,
            // key and the list. Entry 1 of entries at 200 has its list word at 200 + 12 + 8 = 220.
            const uint32_t n = static_cast<uint32_t>(p.clipActions.size());
            const uint32_t table = MwReserve(img(), 8);
            const uint32_t entries = MwReserve(img(), 12 * n);
            MwPut(img(), table, n);
            MwPut(img(), table + 4, entries);
            MwPut(img(), at + kClipActionsAt, table);
            for (uint32_t e = 0; e < n; ++e) {
                MwPut(img(), entries + 12 * e, p.clipActions[e].events);
                MwPut(img(), entries + 12 * e + 4, p.clipActions[e].key);
                List(entries + 12 * e + 8, p.clipActions[e].actions,
                     where + ", clip action " + std::to_string(e));
            }
        }
        return at;
    }
    case VEX_CMD_INIT_ACTIONS: {
        const uint32_t at = MwReserve(img(), 12);
        MwPut(img(), at, command.kind);
        MwPut(img(), at + 4, static_cast<uint32_t>(command.value));
        List(at + 8, command.text, where + ", init actions");
        return at;
    }
    default: { // remove, background colour, start sound, and kinds the player skips
        const uint32_t at = MwReserve(img(), 8);
        MwPut(img(), at, command.kind);
        MwPut(img(), at + 4, static_cast<uint32_t>(command.value));
        return at;
    }
    }
}

uint32_t MovieLayout::Character(const VexCharacterSource& c) {
    const std::string where = "character " + std::to_string(c.index);
    // Starts a character record with its type and a mark word. The rest is zero from MwReserve, so
    // the cases below write just the fields they have.
    auto head = [&](size_t bytes) {
        const uint32_t at = MwReserve(img(), bytes);
        MwPut(img(), at, c.type);
        MwPut(img(), at + 4, kVexUnrelocatedMark);
        return at;
    };
    auto bounds = [&](uint32_t at) {
        for (uint32_t i = 0; i < 4; ++i)
            MwPutFloat(img(), at + 4 * i, c.bounds[i]);
    };
    switch (c.type) {
    case VEX_CHAR_SHAPE: {
        const uint32_t at = head(28);
        bounds(at + 8);
        MwPut(img(), at + 24, c.index);
        return at;
    }
    case VEX_CHAR_EDIT_TEXT: {
        const uint32_t at = head(60);
        bounds(at + 8);
        MwPut(img(), at + 24, static_cast<uint32_t>(c.font));
        MwPut(img(), at + 28, c.align);
        MwPut(img(), at + 32, c.colour);
        MwPutFloat(img(), at + 36, c.fontHeight);
        MwPut(img(), at + 44, c.multiline);
        MwPut(img(), at + 48, c.wordWrap);
        if (!c.text.empty()) MwPut(img(), at + 52, MwText(img(), c.text));
        if (!c.variable.empty()) MwPut(img(), at + 56, MwText(img(), c.variable));
        return at;
    }
    case VEX_CHAR_FONT: {
        const uint32_t at = head(20);
        if (!c.name.empty()) MwPut(img(), at + 8, MwText(img(), c.name));
        const uint32_t n = static_cast<uint32_t>(c.glyphs.size());
        MwPut(img(), at + 12, n);
        if (n) {
            const uint32_t array = MwReserve(img(), 4 * n);
            for (uint32_t g = 0; g < n; ++g)
                MwPut(img(), array + 4 * g, static_cast<uint32_t>(c.glyphs[g]));
            MwPut(img(), at + 16, array);
        }
        return at;
    }
    case VEX_CHAR_BUTTON: {
        const uint32_t at = head(64);
        // Bounds start at 12 here, not at 8 as in the other records that have them, and the word
        // at 8 stays 0.
        bounds(at + 12);
        // The flat arrays hold x, y pairs and index triples, so 8 vertex numbers make 4 vertices
        // and 6 indices make 2 triangles. The division drops an incomplete rest, which the text
        // reader refuses beforehand.
        const uint32_t vertices = static_cast<uint32_t>(c.hitVertices.size() / 2);
        const uint32_t triangles = static_cast<uint32_t>(c.hitTriangles.size() / 3);
        MwPut(img(), at + 28, triangles);
        MwPut(img(), at + 32, vertices);
        if (vertices) MwPut(img(), at + 36, Floats(c.hitVertices.data(), int(2 * vertices)));
        if (triangles) {
            const uint32_t tri = MwReserve(img(), 6 * triangles);
            std::memcpy(img().data() + tri, c.hitTriangles.data(), 6 * triangles);
            MwPut(img(), at + 40, tri);
        }
        const uint32_t records = static_cast<uint32_t>(c.records.size());
        MwPut(img(), at + 44, records);
        if (records) {
            // 68 bytes a record: states, character, the record's own number, 6 matrix floats from
            // 12 and 8 colour floats from 36.
            const uint32_t array = MwReserve(img(), 68 * records);
            for (uint32_t r = 0; r < records; ++r) {
                const VexButtonRecordSource& rec = c.records[r];
                MwPut(img(), array + 68 * r, rec.states);
                MwPut(img(), array + 68 * r + 4, static_cast<uint32_t>(rec.character));
                MwPut(img(), array + 68 * r + 8, r);
                for (uint32_t i = 0; i < 6; ++i)
                    MwPutFloat(img(), array + 68 * r + 12 + 4 * i, rec.matrix[i]);
                for (uint32_t i = 0; i < 8; ++i)
                    MwPutFloat(img(), array + 68 * r + 36 + 4 * i, rec.colour[i]);
            }
            MwPut(img(), at + 48, array);
        }
        const uint32_t actions = static_cast<uint32_t>(c.actions.size());
        MwPut(img(), at + 52, actions);
        if (actions) {
            const uint32_t array = MwReserve(img(), 8 * actions);
            for (uint32_t a = 0; a < actions; ++a) {
                MwPut(img(), array + 8 * a, c.actions[a].conditions);
                List(array + 8 * a + 4, c.actions[a].actions,
                     where + ", action " + std::to_string(a));
            }
            MwPut(img(), at + 56, array);
        }
        if (c.hasSounds) {
            const uint32_t sounds = MwReserve(img(), 16);
            for (uint32_t s = 0; s < 4; ++s)
                MwPut(img(), sounds + 4 * s, static_cast<uint32_t>(c.sounds[s]));
            MwPut(img(), at + 60, sounds);
        }
        return at;
    }
    case VEX_CHAR_SPRITE: {
        const uint32_t at = head(20);
        MwPut(img(), at + 8, static_cast<uint32_t>(c.frames.size()));
        MwPut(img(), at + 12, Timeline(c.frames, where));
        return at;
    }
    case VEX_CHAR_SOUND:
    case VEX_CHAR_BITMAP: {
        const uint32_t at = head(12);
        MwPut(img(), at + 8, c.index);
        return at;
    }
    case VEX_CHAR_MORPH: {
        const uint32_t at = head(16);
        MwPut(img(), at + 8, static_cast<uint32_t>(c.startShape));
        MwPut(img(), at + 12, static_cast<uint32_t>(c.endShape));
        return at;
    }
    case VEX_CHAR_STATIC_TEXT: {
        const uint32_t at = head(56);
        bounds(at + 8);
        for (uint32_t i = 0; i < 6; ++i)
            MwPutFloat(img(), at + 24 + 4 * i, c.matrix[i]);
        const uint32_t n = static_cast<uint32_t>(c.textRecords.size());
        MwPut(img(), at + 48, n);
        if (n) {
            // 56 bytes a record: font, 8 colour floats from 4, x, y and height from 36, then the
            // glyph count at 48 and the offset of the glyph words at 52.
            const uint32_t array = MwReserve(img(), 56 * n);
            for (uint32_t r = 0; r < n; ++r) {
                const VexTextRecordSource& t = c.textRecords[r];
                const uint32_t rec = array + 56 * r;
                MwPut(img(), rec, static_cast<uint32_t>(t.font));
                for (uint32_t i = 0; i < 8; ++i)
                    MwPutFloat(img(), rec + 4 + 4 * i, t.colour[i]);
                MwPutFloat(img(), rec + 36, t.x);
                MwPutFloat(img(), rec + 40, t.y);
                MwPutFloat(img(), rec + 44, t.height);
                const uint32_t g = static_cast<uint32_t>(t.glyphs.size());
                MwPut(img(), rec + 48, g);
                if (g) {
                    const uint32_t glyphs = MwReserve(img(), 4 * g);
                    for (uint32_t k = 0; k < g; ++k) {
                        // Glyph in the low half, advance in the high half: glyph 3 with advance
                        // 240 gives 0x00F00003. The step through uint16_t keeps the sign bits of a
                        // negative glyph out of the other half.
                        const uint32_t word = uint32_t(uint16_t(t.glyphs[k].first)) |
                                              (uint32_t(uint16_t(t.glyphs[k].second)) << 16);
                        MwPut(img(), glyphs + 4 * k, word);
                    }
                    MwPut(img(), rec + 52, glyphs);
                }
            }
            MwPut(img(), at + 52, array);
        }
        return at;
    }
    default:
        return 0;
    }
}

bool MovieLayout::Write(VexMovieFiles* files) {
    using namespace VexMovieRecord;
    // Character indices: each used once, never 0 (the movie itself).
    uint32_t count = 1;
    // Ordered by index, which fixes the order characters are laid out in, whatever order the
    // document lists them. An import is entered with a null pointer: it holds its slot but has no
    // record in this image.
    std::map<uint32_t, const VexCharacterSource*> byIndex;
    for (const VexCharacterSource& c : doc_.characters) {
        if (c.index == 0 || c.index >= VexImageLimits::kCharacters)
            return Fail("character index " + std::to_string(c.index) + " out of range");
        if (c.type == 0 || c.type == VEX_CHAR_MOVIE || c.type > VEX_CHAR_STATIC_TEXT)
            return Fail("character " + std::to_string(c.index) + " of an unknown type");
        if (!byIndex.emplace(c.index, &c).second)
            return Fail("character index " + std::to_string(c.index) + " used twice");
        // One more than the highest index used, so the table can be indexed directly: characters 1
        // and 5 give count 6, with slots 2 to 4 left 0.
        count = std::max(count, c.index + 1);
    }
    for (const VexImportSource& i : doc_.imports) {
        // Import slots are checked against the map, which by now holds the characters and the
        // imports before this one, so a slot taken by either is refused.
        if (i.index == 0 || i.index >= VexImageLimits::kCharacters || byIndex.count(i.index))
            return Fail("import into character slot " + std::to_string(i.index) +
                        ", which is not free");
        byIndex.emplace(i.index, nullptr);
        count = std::max(count, i.index + 1);
    }

    img().assign(16, 0); // nothing lies at offset 0
    // The movie's record gets its place first because slot 0 of the character table names it, but
    // its words are written once the frames and tables they refer to have offsets.
    const uint32_t record = MwReserve(img(), kSize);
    const uint32_t characters = MwReserve(img(), 4 * count);
    MwPut(img(), characters, record);
    // The loader meets the movie's frames first, then the characters by index.
    const uint32_t frames = Timeline(doc_.frames, "movie");
    for (const auto& [index, c] : byIndex)
        if (c) MwPut(img(), characters + 4 * index, Character(*c));

    const uint32_t importCount = static_cast<uint32_t>(doc_.imports.size());
    const uint32_t imports = importCount ? MwReserve(img(), kImportEntrySize * importCount) : 0;
    for (uint32_t k = 0; k < importCount; ++k) {
        const VexImportSource& i = doc_.imports[k];
        // Refused before anything reaches files, like the other failures in Write, so the caller's
        // files keep what they held.
        if (i.movie.empty()) return Fail("import without its movie name");
        MwPut(img(), imports + kImportEntrySize * k, MwText(img(), i.movie));
        MwPut(img(), imports + kImportEntrySize * k + 4, MwText(img(), i.name));
        MwPut(img(), imports + kImportEntrySize * k + 8, i.index);
    }
    const uint32_t exportCount = static_cast<uint32_t>(doc_.exports.size());
    const uint32_t exports = exportCount ? MwReserve(img(), 8 * exportCount) : 0;
    for (uint32_t k = 0; k < exportCount; ++k) {
        MwPut(img(), exports + 8 * k, MwText(img(), doc_.exports[k].name));
        MwPut(img(), exports + 8 * k + 4, doc_.exports[k].index);
    }
    const uint32_t words[] = {kType,
                              kUnrelocatedMark,
                              static_cast<uint32_t>(doc_.frames.size()),
                              frames,
                              0,
                              count,
                              characters,
                              doc_.stageWidth,
                              doc_.stageHeight,
                              doc_.framePeriodMs,
                              importCount,
                              imports,
                              exportCount,
                              exports,
                              0};
    for (size_t w = 0; w < sizeof words / sizeof words[0]; ++w)
        MwPut(img(), record + 4 * w, words[w]);
    // Done after the last reservation of the records: lists_ is in the order the loader meets
    // them, so the constants they add are numbered that way. An appended list goes behind the
    // image, and in what is already there just the word at wordAt changes.
    for (const PendingList& list : lists_) {
        uint32_t offset = 0;
        std::string message;
        if (!VexAssembleAppend(*list.code, &movie_, &offset, &message))
            return Fail(list.where + ", " + message);
        MwPut(img(), list.wordAt, offset);
    }
    img().resize((img().size() + 3) & ~static_cast<size_t>(3), 0);

    // The constant table: header, items, then the texts that string items name.
    std::vector<uint8_t>& table = files->constants;
    table.assign(VexConstTable::kHeaderSize, 0);
    const uint32_t itemCount = static_cast<uint32_t>(movie_.items.size() / 2);
    const uint32_t textsAt = static_cast<uint32_t>(VexConstTable::kHeaderSize) + 8 * itemCount;
    MwPut(table, VexConstTable::kMovieOffsetAt, record);
    MwPut(table, VexConstTable::kItemArrayAt, static_cast<uint32_t>(VexConstTable::kHeaderSize));
    for (uint32_t i = 0; i < itemCount; ++i) {
        const uint32_t type = movie_.items[2 * i];
        uint32_t value = movie_.items[2 * i + 1];
        // AsmItem counted texts from the start of the text bytes, so the start of those bytes in
        // the table is added: with textsAt 40, the text at 1 becomes 41.
        if (type == 1) value += textsAt; // string items name their text in the table
        MwPut(table, VexConstTable::kHeaderSize + 8 * i, type);
        MwPut(table, VexConstTable::kHeaderSize + 8 * i + 4, value);
    }
    // Header and items fill exactly textsAt bytes by now, so appending puts the texts where the
    // offsets expect them. Nothing may be added in between.
    table.insert(table.end(), movie_.texts.begin(), movie_.texts.end());
    table.resize((table.size() + 3) & ~static_cast<size_t>(3), 0);
    files->image = std::move(movie_.image);
    return true;
}

// The text form's reader.
class MovieText {
  public:
    MovieText(const std::string& text, VexMovieDocument* doc, std::string* error)
        : in_(text), doc_(doc), error_(error) {}
    bool Parse();

  private:
    bool Fail(const std::string& message) {
        if (error_) *error_ = "line " + std::to_string(line_) + ": " + message;
        return false;
    }
    bool NextLine(); // the next line with words; false at the end
    static bool Split(const std::string& text, std::vector<std::string>* words) {
        return VexAsmSplitLine(text, words);
    }
    // Tests for the marker quote the splitter keeps, then hands on the text without it. False for
    // a word written without quotes, so a caller can tell a text from a keyword.
    bool Quoted(size_t i, std::string* out) const {
        if (i >= words_.size() || words_[i].empty() || words_[i][0] != '"') return false;
        *out = words_[i].substr(1);
        return true;
    }
    // Wants a number that fills the word; a text in quotes fails, as its marker is no digit. Out
    // may be written even when the answer is false, so callers must not rely on its old value.
    bool Int(size_t i, int64_t* out) const {
        if (i >= words_.size()) return false;
        char* end = nullptr;
        const char* s = words_[i].c_str();
        *out = std::strtoll(s, &end, 0);
        return end != s && *end == 0;
    }
    bool Float(size_t i, float* out) const {
        if (i >= words_.size()) return false;
        char* end = nullptr;
        const char* s = words_[i].c_str();
        *out = std::strtof(s, &end);
        return end != s && *end == 0;
    }
    bool Floats(size_t i, float* out, int n) const {
        for (int k = 0; k < n; ++k)
            if (!Float(i + size_t(k), &out[k])) return false;
        return true;
    }
    // The raw lines up to ".end".
    bool Block(std::string* out);
    bool Character();
    bool FrameCommand(VexFrameCommands* frame);
    bool Button(VexCharacterSource* c);
    bool StaticText(VexCharacterSource* c);
    bool Sprite(VexCharacterSource* c);
    static bool States(const std::string& word, uint32_t* out);

    std::istringstream in_;
    VexMovieDocument* doc_;
    std::string* error_;
    std::vector<std::string> words_;
    int line_ = 0;
};

// Skips blank and comment lines while still counting them. A line with an open quote is replaced
// by a single marked word, so it counts as a line and the caller refuses it as a word it does not
// know.
bool MovieText::NextLine() {
    std::string text;
    while (std::getline(in_, text)) {
        ++line_;
        if (!Split(text, &words_)) {
            words_ = {"\"unclosed"};
            return true;
        }
        if (!words_.empty()) return true;
    }
    words_.clear();
    return false;
}

// Collects lines exactly as written, comments and blanks included, so that the assembler's own
// line numbers count from the first line of the block. It uses a local word list: words_ still
// holds the opening line when it returns.
bool MovieText::Block(std::string* out) {
    const int start = line_;
    std::string text;
    while (std::getline(in_, text)) {
        ++line_;
        std::vector<std::string> words;
        if (Split(text, &words) && words.size() == 1 && words[0] == ".end") return true;
        *out += text + "\n";
    }
    // Points the message at the line that opened the block, not at the end of the text.
    line_ = start;
    return Fail("action block without its .end");
}

// A plain number is taken as the bits themselves; otherwise names joined by plus signs are added
// up: up+hit gives 1 + 8 = 9, the same as writing 9 or 0x9. An unknown name fails the whole word.
bool MovieText::States(const std::string& word, uint32_t* out) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(word.c_str(), &end, 0);
    if (end != word.c_str() && *end == 0) {
        *out = static_cast<uint32_t>(n);
        return true;
    }
    *out = 0;
    std::istringstream parts(word);
    std::string part;
    while (std::getline(parts, part, '+')) {
        if (part == "up")
            *out |= 1;
        else if (part == "over")
            *out |= 2;
        else if (part == "down")
            *out |= 4;
        else if (part == "hit")
            *out |= 8;
        else
            return false;
    }
    return true;
}

// Reads one command from words_ and, for those with a block, the lines behind it. The command is
// built on the side and added at the end, so a refused one leaves the frame as it was; clipaction
// instead extends the place before it.
bool MovieText::FrameCommand(VexFrameCommands* frame) {
    const std::string& op = words_[0];
    VexFrameCommandSource command;
    int64_t n = 0;
    if (op == "label") {
        command.kind = VEX_CMD_LABEL;
        if (!Quoted(1, &command.text)) return Fail("label wants a quoted text");
    } else if (op == "actions") {
        command.kind = VEX_CMD_ACTIONS;
        if (!Block(&command.text)) return false;
    } else if (op == "init") {
        command.kind = VEX_CMD_INIT_ACTIONS;
        if (!Int(1, &n)) return Fail("init wants the sprite's character index");
        command.value = static_cast<int32_t>(n);
        if (!Block(&command.text)) return false;
    } else if (op == "remove" || op == "background" || op == "startsound") {
        command.kind = op == "remove"       ? VEX_CMD_REMOVE
                       : op == "background" ? VEX_CMD_BACKGROUND
                                            : VEX_CMD_START_SOUND;
        if (!Int(1, &n)) return Fail(op + " wants a number");
        command.value = static_cast<int32_t>(n);
    } else if (op == "clipaction") {
        // The place must be the very last command of the same frame. Several clipactions may
        // follow it, since they are added to the place and not to the frame.
        if (frame->empty() || frame->back().kind != VEX_CMD_PLACE)
            return Fail("clipaction follows a place");
        VexClipActionSource clip;
        int64_t key = 0;
        if (!Int(1, &n) || !Int(2, &key)) return Fail("clipaction wants events and a key");
        clip.events = static_cast<uint32_t>(n);
        clip.key = static_cast<uint32_t>(key);
        if (!Block(&clip.actions)) return false;
        frame->back().place.clipActions.push_back(clip);
        return true;
    } else if (op == "place") {
        command.kind = VEX_CMD_PLACE;
        VexPlaceSource& p = command.place;
        if (!Int(1, &n)) return Fail("place wants a depth");
        p.depth = static_cast<int32_t>(n);
        // Fields come in any order, each step moving past the key and its values: 7 words for a
        // matrix, 3 for a colour, 1 for modify. A key whose first value does not parse falls
        // through to the last branch.
        for (size_t i = 2; i < words_.size();) {
            const std::string& key = words_[i];
            if (key == "char" && Int(i + 1, &n)) {
                p.character = static_cast<int32_t>(n), i += 2;
            } else if (key == "name" && Quoted(i + 1, &p.name)) {
                i += 2;
            } else if (key == "matrix" && Floats(i + 1, p.matrix, 6)) {
                p.hasMatrix = true, i += 7;
            } else if (key == "colour" && Int(i + 1, &n)) {
                int64_t add = 0;
                if (!Int(i + 2, &add)) return Fail("colour wants multipliers and offsets");
                p.colour[0] = static_cast<uint32_t>(n), p.colour[1] = static_cast<uint32_t>(add);
                p.hasColour = true, i += 3;
            } else if (key == "ratio" && Float(i + 1, &p.ratio)) {
                i += 2;
            } else if (key == "clipdepth" && Int(i + 1, &n)) {
                p.clipDepth = static_cast<int32_t>(n), i += 2;
            } else if (key == "modify") {
                p.modify = true, ++i;
            } else {
                return Fail("place: bad field " + key);
            }
        }
    } else {
        return Fail("unknown frame command " + op);
    }
    frame->push_back(std::move(command));
    return true;
}

// Reads lines up to a bare end; the action blocks inside close with .end, so the two cannot be
// mixed up. Running out of lines is an error.
bool MovieText::Button(VexCharacterSource* c) {
    while (NextLine()) {
        const std::string& op = words_[0];
        int64_t n = 0;
        if (op == "end") return true;
        if (op == "record") {
            VexButtonRecordSource r;
            if (words_.size() < 3 || !States(words_[1], &r.states) || !Int(2, &n))
                return Fail("record wants states and a character index");
            r.character = static_cast<int32_t>(n);
            for (size_t i = 3; i < words_.size();) {
                if (words_[i] == "matrix" && Floats(i + 1, r.matrix, 6))
                    i += 7;
                else if (words_[i] == "colour" && Floats(i + 1, r.colour, 8))
                    i += 9;
                else
                    return Fail("record: bad field " + words_[i]);
            }
            c->records.push_back(r);
        } else if (op == "hit") {
            for (size_t i = 1; i < words_.size(); ++i) {
                float v;
                if (!Float(i, &v)) return Fail("hit wants numbers");
                c->hitVertices.push_back(v);
            }
            // Checked after each line, over the total so far, so a pair cannot be split between
            // two hit lines; several lines simply add up.
            if (c->hitVertices.size() % 2) return Fail("hit wants x y pairs");
        } else if (op == "triangles") {
            for (size_t i = 1; i < words_.size(); ++i) {
                if (!Int(i, &n) || n < -32768 || n > 32767) return Fail("triangles want numbers");
                c->hitTriangles.push_back(static_cast<int16_t>(n));
            }
            if (c->hitTriangles.size() % 3) return Fail("triangles want three numbers each");
        } else if (op == "sounds") {
            for (int s = 0; s < 4; ++s) {
                if (!Int(size_t(1 + s), &n)) return Fail("sounds want four character indices");
                c->sounds[s] = static_cast<int32_t>(n);
            }
            c->hasSounds = true;
        } else if (op == "on") {
            VexButtonActionSource a;
            if (!Int(1, &n)) return Fail("on wants condition flags");
            a.conditions = static_cast<uint32_t>(n);
            if (!Block(&a.actions)) return false;
            c->actions.push_back(a);
        } else {
            return Fail("unknown button field " + op);
        }
    }
    return Fail("button without its end");
}

bool MovieText::StaticText(VexCharacterSource* c) {
    while (NextLine()) {
        if (words_[0] == "end") return true;
        if (words_[0] != "text") return Fail("unknown static text field " + words_[0]);
        VexTextRecordSource t;
        int64_t font = 0;
        if (!Int(1, &font) || !Float(2, &t.x) || !Float(3, &t.y) || !Float(4, &t.height))
            return Fail("text wants font, x, y and height");
        t.font = static_cast<int32_t>(font);
        // Colour and glyphs are optional but keep this order, and glyphs runs to the end of the
        // line. With colour present the glyphs keyword is expected at word 5 + 9 = 14.
        size_t i = 5;
        if (i < words_.size() && words_[i] == "colour") {
            if (!Floats(i + 1, t.colour, 8)) return Fail("colour wants eight numbers");
            i += 9;
        }
        if (i < words_.size()) {
            if (words_[i] != "glyphs") return Fail("text: bad field " + words_[i]);
            for (++i; i < words_.size(); ++i) {
                int glyph = 0, advance = 0;
                if (std::sscanf(words_[i].c_str(), "%d:%d", &glyph, &advance) != 2)
                    return Fail("glyphs are glyph:advance");
                t.glyphs.emplace_back(static_cast<int16_t>(glyph), static_cast<int16_t>(advance));
            }
        }
        c->textRecords.push_back(t);
    }
    return Fail("static text without its end");
}

// A frame line opens an empty frame and the commands after it go into that one, until the next
// frame line or end. Two frame lines in a row leave a frame without commands, which still counts.
bool MovieText::Sprite(VexCharacterSource* c) {
    while (NextLine()) {
        if (words_[0] == "end") return true;
        if (words_[0] == "frame") {
            c->frames.emplace_back();
            continue;
        }
        if (c->frames.empty()) return Fail("sprite command before its first frame");
        if (!FrameCommand(&c->frames.back())) return false;
    }
    return Fail("sprite without its end");
}

bool MovieText::Character() {
    static const struct {
        const char* name;
        uint32_t type;
    } kTypes[] = {{"shape", VEX_CHAR_SHAPE},
                  {"edittext", VEX_CHAR_EDIT_TEXT},
                  {"font", VEX_CHAR_FONT},
                  {"button", VEX_CHAR_BUTTON},
                  {"sprite", VEX_CHAR_SPRITE},
                  {"sound", VEX_CHAR_SOUND},
                  {"bitmap", VEX_CHAR_BITMAP},
                  {"morph", VEX_CHAR_MORPH},
                  {"statictext", VEX_CHAR_STATIC_TEXT}};
    VexCharacterSource c;
    for (const auto& t : kTypes)
        if (words_[0] == t.name) c.type = t.type;
    int64_t n = 0;
    // 0 belongs to the movie itself; the upper limit and repeated indices are checked later, by
    // MovieLayout::Write.
    if (!Int(1, &n) || n <= 0) return Fail(words_[0] + " wants a character index above 0");
    c.index = static_cast<uint32_t>(n);
    size_t i = 2;
    if (c.type == VEX_CHAR_MORPH) {
        int64_t a = 0, b = 0;
        if (!Int(2, &a) || !Int(3, &b)) return Fail("morph wants its start and end shapes");
        c.startShape = static_cast<int32_t>(a), c.endShape = static_cast<int32_t>(b);
        i = 4;
    }
    if (c.type == VEX_CHAR_FONT && Quoted(2, &c.name)) i = 3;
    // Apart from fill, to and ring, a key is not tied to a type. Align on a shape is read and
    // stored, but the layout writes no such field for it.
    while (i < words_.size()) {
        const std::string& key = words_[i];
        if (key == "bounds" && Floats(i + 1, c.bounds, 4)) {
            i += 5;
        } else if (key == "matrix" && Floats(i + 1, c.matrix, 6)) {
            i += 7;
        } else if (key == "font" && Int(i + 1, &n)) {
            c.font = static_cast<int32_t>(n), i += 2;
        } else if (key == "align" && Int(i + 1, &n)) {
            c.align = static_cast<uint32_t>(n), i += 2;
        } else if (key == "colour" && Int(i + 1, &n)) {
            c.colour = static_cast<uint32_t>(n), i += 2;
        } else if (key == "fill" && c.type == VEX_CHAR_SHAPE && Int(i + 1, &n)) {
            // The UI draws models without blending: a fill that asked to be see-through would
            // come out solid, so it is refused rather than drawn otherwise than written.
            if ((static_cast<uint32_t>(n) >> 24) != 0xFF)
                return Fail("shape: a fill is opaque (0xFFrrggbb)");
            c.fill = static_cast<uint32_t>(n), c.filled = true, i += 2;
            // Sets the foot colour to the same value, so a fill without to stays flat. It also
            // means that to has to come after its fill, which the test on filled below enforces.
            c.fillBottom = c.fill;
        } else if (key == "to" && c.type == VEX_CHAR_SHAPE && c.filled && Int(i + 1, &n)) {
            // The colour at the foot of the fill: the fill runs down from one to the other.
            if ((static_cast<uint32_t>(n) >> 24) != 0xFF)
                return Fail("shape: a fill is opaque (0xFFrrggbb)");
            c.fillBottom = static_cast<uint32_t>(n), i += 2;
        } else if (key == "ring" && c.type == VEX_CHAR_SHAPE && Float(i + 1, &c.ring)) {
            // Written as a negated test so that a ring of nan is refused along with 0 and negative
            // widths.
            if (!(c.ring > 0)) return Fail("shape: a ring has a width above 0");
            i += 2;
        } else if (key == "height" && Float(i + 1, &c.fontHeight)) {
            i += 2;
        } else if (key == "multiline") {
            c.multiline = 1, ++i;
        } else if (key == "wordwrap") {
            c.wordWrap = 1, ++i;
        } else if (key == "text" && Quoted(i + 1, &c.text)) {
            i += 2;
        } else if (key == "variable" && Quoted(i + 1, &c.variable)) {
            i += 2;
        } else if (key == "glyphs") {
            // Stops at the first word that is no number and leaves i on it, so further keys may
            // follow: glyphs 3 4 5 height 12 reads three glyphs and then the height.
            for (++i; i < words_.size() && Int(i, &n); ++i)
                c.glyphs.push_back(static_cast<int32_t>(n));
        } else {
            return Fail(words_[0] + ": bad field " + key);
        }
    }
    // The nested readers replace words_, so they run after the opening line is used up; key and i
    // mean nothing past this point.
    if (c.type == VEX_CHAR_BUTTON && !Button(&c)) return false;
    if (c.type == VEX_CHAR_STATIC_TEXT && !StaticText(&c)) return false;
    if (c.type == VEX_CHAR_SPRITE && !Sprite(&c)) return false;
    doc_->characters.push_back(std::move(c));
    return true;
}

bool MovieText::Parse() {
    // Has to name the same words as kTypes in Character. A name missing here would never reach
    // Character; one missing there would leave the type unset by the loop.
    static const char* const kCharacters[] = {"shape", "edittext", "font",  "button",    "sprite",
                                              "sound", "bitmap",   "morph", "statictext"};
    while (NextLine()) {
        const std::string& op = words_[0];
        int64_t n = 0;
        if (!op.empty() && op[0] == '"') return Fail("text without its closing quote");
        if (op == "movie") {
            for (size_t i = 1; i < words_.size(); i += 2) {
                if (!Int(i + 1, &n) || n < 0) return Fail("movie: bad field " + words_[i]);
                if (words_[i] == "period")
                    doc_->framePeriodMs = static_cast<uint32_t>(n);
                else if (words_[i] == "width")
                    doc_->stageWidth = static_cast<uint32_t>(n);
                else if (words_[i] == "height")
                    doc_->stageHeight = static_cast<uint32_t>(n);
                else
                    return Fail("movie: bad field " + words_[i]);
            }
        } else if (op == "import") {
            VexImportSource i;
            if (!Quoted(1, &i.movie) || !Quoted(2, &i.name) || !Int(3, &n))
                return Fail("import wants a movie, a name and a character index");
            i.index = static_cast<uint32_t>(n);
            doc_->imports.push_back(i);
        } else if (op == "export") {
            VexExportSource e;
            if (!Quoted(1, &e.name) || !Int(2, &n))
                return Fail("export wants a name and a character index");
            e.index = static_cast<uint32_t>(n);
            doc_->exports.push_back(e);
        } else if (op == "frame") {
            // Adds an empty frame to the movie. Commands that follow go to the newest one, even
            // when a character definition stands in between.
            doc_->frames.emplace_back();
        } else if (std::find_if(std::begin(kCharacters), std::end(kCharacters),
                                [&](const char* k) { return op == k; }) != std::end(kCharacters)) {
            if (!Character()) return false;
        } else {
            if (doc_->frames.empty()) return Fail("unknown statement " + op);
            if (!FrameCommand(&doc_->frames.back())) return false;
        }
    }
    return true;
}
} // namespace

namespace {
// Each filled shape's model, named by its character index as the host looks models up: a
// rectangle of its colour (running down to its foot's colour), or a ring inside its bounds (a
// pitch's centre circle), wound both ways so that no culling hides it.
Tools::ModelMesh FilledShapeMesh(const VexCharacterSource& c) {
    Tools::ModelMesh mesh;
    const float* b = c.bounds;
    if (c.ring > 0) {
        constexpr int kSegments = 48;
        const float cx = (b[0] + b[2]) * 0.5f, cy = (b[1] + b[3]) * 0.5f;
        // Half the width and height of the bounds, so bounds that are not square give an ellipse.
        // Bounds 0 0 100 40 with a ring of 5 have radii 50 and 20, inner radii 45 and 15, and the
        // first pair lies at x 100 and 95, y 20.
        const float rx = (b[2] - b[0]) * 0.5f, ry = (b[3] - b[1]) * 0.5f;
        for (int k = 0; k < kSegments; ++k) {
            const float a = 6.28318531f * float(k) / float(kSegments);
            const float ca = std::cos(a), sa = std::sin(a);
            const float ox = cx + rx * ca, oy = cy + ry * sa;
            // A ring wider than the radius has its inner edge pulled to the centre on that axis
            // instead of crossing over to the other side.
            const float ix = cx + std::max(0.0f, rx - c.ring) * ca;
            const float iy = cy + std::max(0.0f, ry - c.ring) * sa;
            // Outer and inner points alternate, so segment k owns vertices 2k and 2k + 1. Both
            // take fill; the foot colour plays no part in a ring.
            mesh.vertices.push_back({ox, oy, 0, 0, 0, 1, c.fill, 0, 0});
            mesh.vertices.push_back({ix, iy, 0, 0, 0, 1, c.fill, 0, 0});
        }
        for (int k = 0; k < kSegments; ++k) {
            const uint16_t o0 = uint16_t(2 * k), i0 = uint16_t(o0 + 1);
            // The modulo joins the last segment to the first: for 47, (47 + 1) % 48 is 0, so it
            // ends on vertices 0 and 1 and no point is stored twice.
            const uint16_t o1 = uint16_t(2 * ((k + 1) % kSegments)), i1 = uint16_t(o1 + 1);
            // Two triangles for one face and the same two with their last corners swapped for the
            // other: 12 indices a segment, 576 in all.
            for (uint16_t v : {o0, o1, i1, o0, i1, i0, o0, i1, o1, o0, i0, i1})
                mesh.indices.push_back(v);
        }
        return mesh;
    }
    mesh.vertices = {{b[0], b[1], 0, 0, 0, 1, c.fill, 0, 0},
                     {b[2], b[1], 0, 0, 0, 1, c.fill, 1, 0},
                     {b[2], b[3], 0, 0, 0, 1, c.fillBottom, 1, 1},
                     {b[0], b[3], 0, 0, 0, 1, c.fillBottom, 0, 1}};
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    return mesh;
}

// Shapes without a fill get no model. When there are none at all the result is empty and the model
// builder is not called.
std::vector<uint8_t> FilledShapeModels(const VexMovieDocument& document) {
    std::vector<Tools::ModelSource> models;
    for (const VexCharacterSource& c : document.characters) {
        if (c.type != VEX_CHAR_SHAPE || !c.filled) continue;
        Tools::ModelSource model;
        model.name = std::to_string(c.index);
        model.parts = {{"Fill", true, {FilledShapeMesh(c)}}};
        models.push_back(std::move(model));
    }
    return models.empty() ? std::vector<uint8_t>() : Tools::buildModelObject(models);
}
} // namespace

// Models are made after the layout succeeds, so a failed write leaves files as it was.
bool VexWriteMovieDocument(const VexMovieDocument& document, VexMovieFiles* files,
                           std::string* error) {
    MovieLayout layout(document, error);
    if (!layout.Write(files)) return false;
    files->models = FilledShapeModels(document);
    return true;
}

// Builds a document with no characters of its own, which keeps the slots from 1 on free for the
// imports.
bool VexWriteMovie(const VexMovieSource& source, VexMovieFiles* files, std::string* error) {
    VexMovieDocument doc;
    doc.framePeriodMs = source.framePeriodMs;
    doc.stageWidth = source.stageWidth;
    doc.stageHeight = source.stageHeight;
    for (const VexMovieFrameSource& frame : source.frames) {
        VexFrameCommands commands;
        if (!frame.label.empty()) commands.push_back({VEX_CMD_LABEL, frame.label, 0, {}});
        if (!frame.actions.empty()) commands.push_back({VEX_CMD_ACTIONS, frame.actions, 0, {}});
        doc.frames.push_back(std::move(commands));
    }
    // Each import brings the source's export of its own name into the next character slot.
    for (size_t k = 0; k < source.imports.size(); ++k)
        doc.imports.push_back({source.imports[k], source.imports[k], static_cast<uint32_t>(1 + k)});
    return VexWriteMovieDocument(doc, files, error);
}

bool VexParseMovieText(const std::string& text, VexMovieDocument* document, std::string* error) {
    *document = VexMovieDocument();
    MovieText reader(text, document, error);
    return reader.Parse();
}

bool VexWriteMovieText(const std::string& text, VexMovieFiles* files, std::string* error) {
    VexMovieDocument doc;
    return VexParseMovieText(text, &doc, error) && VexWriteMovieDocument(doc, files, error);
}

namespace {
// Appends the file's lines to text, calling itself for include lines. Error must point to a
// string, as it is written without a null check.
bool readMovieSourceAt(const std::filesystem::path& path, int depth, std::string* text,
                       std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path.string();
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t start = line.find_first_not_of(" \t");
        // Looks at plain lines without knowing about blocks, so an include inside an action block
        // is replaced too. The blank is part of the match: a word that just begins with include is
        // not taken.
        if (start != std::string::npos && line.compare(start, 8, "include ") == 0) {
            const size_t open = line.find('"', start);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            const std::string where = path.string() + ":" + std::to_string(number) + ": ";
            if (close == std::string::npos || close == open + 1) {
                *error = where + "an include names no file in double quotes";
                return false;
            }
            // The first file has depth 0, so a chain may reach depth 8 and an include found there
            // is refused. This is what ends a file that includes itself.
            if (depth >= 8) {
                *error = where + "includes nest more than 8 deep (a file includes itself?)";
                return false;
            }
            // A relative name is looked up in the folder of the including file.
            const std::filesystem::path named =
                path.parent_path() / line.substr(open + 1, close - open - 1);
            std::string inner;
            // Each level puts its own file and line in front, so a message reads from the
            // outermost include to the place that failed.
            if (!readMovieSourceAt(named, depth + 1, &inner, error)) {
                *error = where + *error;
                return false;
            }
            *text += inner;
            continue;
        }
        *text += line;
        *text += '\n';
    }
    return true;
}
} // namespace

// Empties text first, as the reader appends. The line numbers VexParseMovieText reports for the
// result count lines of the joined text, included ones among them.
bool VexReadMovieSource(const std::string& path, std::string* text, std::string* error) {
    text->clear();
    return readMovieSourceAt(path, 0, text, error);
}
