// Pooled strings and asset names of the graphics-library core.
//
// A String is one 32-bit cage word naming the text of a pooled block (0 = the empty string).
// Equal texts share one block, so two Strings are equal exactly when their words are. Strings
// and AssetNames are plain 4-byte values that live inside records and linked objects: they have
// no destructor, and whoever holds one gives its reference back with Release.
#pragma once
#include <cstdint>

namespace QvglCore {

class String {
  public:
    uint32_t word = 0;

    // Makes this string the pooled copy of `text` and takes a reference (the old value is
    // released first). Null text gives the empty string. `literal` 1 marks a text that is never
    // freed (it keeps one extra reference). Returns 1, or -98 when a new block cannot be
    // allocated: the string is then empty and no reference is taken.
    int Intern(const char* text, int literal = 0);
    // Shares the other's text and adds a reference, without releasing the old value (for fresh
    // strings).
    void Assign(String other);
    // Releases the current text, then shares the other's.
    void Set(String other);
    // Drops one reference; the string becomes empty.
    void Release();
    // True when both are empty (null or "" text), or both non-empty with equal bytes.
    bool Equals(const char* text) const;
    bool Differs(const char* text) const { return !Equals(text); }
    // The text; "" for the empty string.
    const char* Text() const;
    bool Empty() const { return word == 0; }
    bool operator==(String o) const { return word == o.word; }
    bool operator!=(String o) const { return word != o.word; }

    // The pooled string of `text` without taking a reference; empty when it is not pooled.
    static String Find(const char* text);
    // References held on the pooled text (0 for the empty string).
    uint32_t ReferenceCount() const;
};
static_assert(sizeof(String) == 4, "a string is one 32-bit word");

// A block of texts that several objects share, named by a key; objects without strings of their
// own name their texts by offsets into it. Layout: the fields below (28 bytes), then each text as
// a slot byte, two 16-bit words and the NUL-terminated text, every text starting at an even
// offset (the first slot byte at 29). The table must lie in the pointer cage.
struct StringTable {
    int32_t textCount;
    int32_t size; // bytes of the whole table
    int32_t unused;
    int32_t slot; // index in the table directory while registered
    int32_t key;
    int32_t references;  // strings that currently point into the table
    uint32_t duplicates; // word of the first text already pooled elsewhere

    // The offset of a text pointer inside the table; else of the duplicate with the same
    // characters; else 0.
    uint32_t OffsetOf(const char* text) const;
    // The text at an offset, null when the offset names no terminated text inside the table.
    const char* TextAt(uint32_t offset) const;
};
static_assert(sizeof(StringTable) == 28, "string tables start with 28 bytes");

// 1; -199 already registered; -200 256 tables registered; -246 a table whose texts do not fit
// its size, or that lies outside the cage.
int RegisterStringTable(StringTable* table);
// 1; -202 strings still point into it; -198 not registered.
int UnregisterStringTable(StringTable* table);
// 1 and the table of that key; -201 and null when none.
int FindStringTable(int32_t key, StringTable** table);

// A pooled string made once and kept for the life of the process.
String PermanentString(const char* text);

// 0 = no name; odd = numeric asset id ("ASSET_0x%08x"); even = a String word (one reference).
struct AssetName {
    uint32_t value = 0;

    AssetName() = default;
    // SetFromText; a text that does not parse (an even numeric value) becomes a string name.
    explicit AssetName(const char* text);
    // Drops the name held, then: a text ending in "_0x" and 8 hex digits (longer than 11
    // characters) becomes its numeric id, odd values only (-197 and no name for even ones);
    // any other text becomes a string name. 1 or -197 (-98 when the text cannot be pooled).
    int SetFromText(const char* text);
    // Writes "ASSET_0x%08x" or the string; the buffer must hold one byte more than the text with
    // its NUL. 1, or -194 when it is too small (nothing written).
    int ToText(char* buffer, int length) const;
    void Assign(const AssetName& other);
    int AssignText(const char* text);
    void SetNumeric(uint32_t id);
    void Release();

    bool IsNumeric() const { return (value & 1) != 0; }
    String AsString() const;
    bool operator==(const AssetName& o) const { return value == o.value; }
};
static_assert(sizeof(AssetName) == 4, "an asset name is one 32-bit word");

} // namespace QvglCore
