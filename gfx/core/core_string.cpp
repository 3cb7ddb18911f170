/*
 * Pools texts so that equal ones share a block, named by a 32-bit word and kept alive by reference
 * counts, not destructors. Intern hashes a text into one of 256 buckets, searches that chain and
 * allocates only on a miss; dropping the last reference unlinks the block and frees it.
 * Registering a string table links its texts, in place, into the same chains, so a lookup can land
 * in a table, and such references are counted for the table as a whole. Asset names build on this:
 * their word is an odd number or the even word of a text. The buckets and the table directory are
 * globals used without a lock.
 */
#include "gfx/core/core_string.h"

#include "gfx/core/core_memory.h"
#include "gfx/core/core_result.h"

#include <cstring>

namespace QvglCore {

namespace {

// The 8 bytes in front of a pooled text: a 32-bit reference count and the word of the next
// header in the same bucket, each split into 16-bit halves (headers are 2-byte aligned, so bit 0
// of the next word is free; bit 15 of its low half marks a text of a string table).
struct TextHeader {
    uint16_t countHigh;
    uint16_t countLow;
    uint16_t nextHigh;
    uint16_t nextLowAndFlag;

    uint32_t count() const { return uint32_t(countHigh) << 16 | countLow; }
    void setCount(uint32_t c) {
        countHigh = uint16_t(c >> 16);
        countLow = uint16_t(c);
    }
    uint32_t next() const {
        return uint32_t(nextHigh) << 16 | uint32_t(nextLowAndFlag & 0x7FFF) << 1;
    }
    // Leaves bit 15 as it is, so relinking a neighbour in a chain never changes whether that
    // neighbour counts as a table text. For w = 0x12345678 the halves become 0x1234 and 0x2B3C,
    // and next() shifts the low one back to 0x5678.
    void setNext(uint32_t w) {
        nextHigh = uint16_t(w >> 16);
        nextLowAndFlag = uint16_t((nextLowAndFlag & 0x8000) | ((w & 0xFFFF) >> 1));
    }
    char* text() { return reinterpret_cast<char*>(this + 1); }
    bool inTable() const { return (nextLowAndFlag & 0x8000) != 0; }
    // A table text keeps its table's slot in the fourth byte (the count is not used).
    uint8_t slot() const { return uint8_t(countLow >> 8); }
    // Only the high byte may change: in a table the first three header bytes overlap what lies
    // before the slot byte, which is the end of the preceding text or, for the first text, table
    // fields and padding.
    void setSlot(uint8_t s) { countLow = uint16_t((countLow & 0xFF) | (s << 8)); }
};
static_assert(sizeof(TextHeader) == 8, "text headers are 8 bytes");

uint32_t gBuckets[256]; // header words, 0 = empty bucket
StringTable* gTables[256];
int gTableCount = 0;

// Must not touch the count of a table text, because those bytes hold the slot and parts of the
// preceding text; the table's own counter goes up instead.
void addReference(TextHeader* h) {
    if (h->inTable()) {
        if (StringTable* table = gTables[h->slot()]) ++table->references;
        return;
    }
    h->setCount(h->count() + 1);
}

// Hash modulo 256, starting at 255: "a" gives (255 * 33 + 97) & 0xFF = 64, and an empty text stays
// in bucket 255.
unsigned bucketOf(const char* text) {
    unsigned h = 255;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        h = (h * 33 + *p) & 0xFF;
    return h;
}

TextHeader* headerOf(uint32_t textWord) {
    return reinterpret_cast<TextHeader*>(Ptr32<char>::fromWord(textWord) - sizeof(TextHeader));
}

uint32_t textWordOf(TextHeader* header) {
    return Ptr32<char>::toWord(header->text());
}

// The header of the pooled text equal to `text`, with its predecessor in the bucket.
TextHeader* findPooled(const char* text, unsigned bucket, TextHeader** previous) {
    // Chains are singly linked, so a caller that wants to unlink needs the predecessor; null means
    // the header is first and the bucket word itself must change. On a miss *previous is not
    // written.
    TextHeader* prev = nullptr;
    for (uint32_t w = gBuckets[bucket]; w;) {
        TextHeader* h = Ptr32<TextHeader>::fromWord(w);
        if (std::strcmp(h->text(), text) == 0) {
            if (previous) *previous = prev;
            return h;
        }
        prev = h;
        w = h->next();
    }
    return nullptr;
}

void append(TextHeader* header, unsigned bucket) {
    // The header becomes the tail, so its link must be 0 before anything walks the chain through
    // it.
    header->setNext(0);
    uint32_t* link = &gBuckets[bucket];
    if (!*link) {
        *link = Ptr32<TextHeader>::toWord(header);
        return;
    }
    TextHeader* last = Ptr32<TextHeader>::fromWord(*link);
    while (last->next())
        last = Ptr32<TextHeader>::fromWord(last->next());
    last->setNext(Ptr32<TextHeader>::toWord(header));
}

} // namespace

int String::Intern(const char* text, int literal) {
    Release();
    if (!text) return kOk;
    const unsigned bucket = bucketOf(text);
    TextHeader* header = findPooled(text, bucket, nullptr);
    if (!header) {
        // Static texts cannot be named by cage words, so a literal is copied too; it keeps one
        // extra reference and is never freed.
        const uint32_t length = uint32_t(std::strlen(text));
        // 8 header bytes, the text and its NUL; Release computes the same length + 9 when it frees
        // the block.
        void* block = QvglCore::Alloc(length + 9, "", 0);
        if (!block) return kOutOfMemory;
        header = static_cast<TextHeader*>(block);
        // A new literal starts at 1 and addReference below makes it 2, so releasing the returned
        // string still leaves 1 and the block stays pooled.
        header->setCount(literal == 1 ? 1 : 0);
        // setNext preserves bit 15, so it has to be cleared before append, or the block could be
        // taken for a table text.
        header->nextLowAndFlag = 0;
        std::memcpy(header->text(), text, length + 1);
        append(header, bucket);
    }
    addReference(header);
    word = textWordOf(header);
    return kOk;
}

void String::Assign(String other) {
    word = other.word;
    if (word) addReference(headerOf(word));
}

void String::Set(String other) {
    if (other.word == word) return; // keeps the block alive while both refer to it
    Release();
    Assign(other);
}

void String::Release() {
    if (!word) return;
    TextHeader* header = headerOf(word);
    word = 0;
    if (header->inTable()) {
        if (StringTable* table = gTables[header->slot()]) --table->references;
        return;
    }
    const uint32_t count = header->count() - 1;
    header->setCount(count);
    if (count) return;
    const unsigned bucket = bucketOf(header->text());
    TextHeader* previous = nullptr;
    // Looked up again by its characters to get the predecessor; if the chain yields a different
    // block, nothing is unlinked or freed.
    if (findPooled(header->text(), bucket, &previous) != header) return;
    if (previous)
        previous->setNext(header->next());
    else
        gBuckets[bucket] = header->next();
    // The size comes from the text itself, so pooled characters must not be modified while the
    // block lives.
    QvglCore::Free(header, uint32_t(std::strlen(header->text()) + 9));
}

bool String::Equals(const char* text) const {
    const bool otherEmpty = !text || !*text;
    if (!word) return otherEmpty;
    return !otherEmpty && std::strcmp(Text(), text) == 0;
}

const char* String::Text() const {
    return word ? Ptr32<char>::fromWord(word) : "";
}

// The result is borrowed: it stays valid only while someone else holds a reference, and calling
// Release on it would drop a reference that was never taken.
String String::Find(const char* text) {
    String s;
    if (!text) return s;
    TextHeader* header = findPooled(text, bucketOf(text), nullptr);
    if (header) s.word = textWordOf(header);
    return s;
}

uint32_t String::ReferenceCount() const {
    if (!word) return 0;
    TextHeader* h = headerOf(word);
    // For a table text this is the number of references to the whole table, not to this one text.
    if (!h->inTable()) return h->count();
    StringTable* table = gTables[h->slot()];
    return table ? uint32_t(table->references) : 0;
}

// ---- String tables -----------------------------------------------------------------------------

namespace {

// The first text thus starts at 34 and its 8-byte header at 26, reaching back over the last two
// bytes of the table's fields.
constexpr uint32_t kFirstSlotByte = 29;

// Calls fn(text offset) for every text of the table; false when one does not fit its size.
template <class Fn> bool forEachText(const StringTable* table, Fn fn) {
    const char* base = reinterpret_cast<const char*>(table);
    const uint32_t size = uint32_t(table->size);
    uint32_t slotByte = kFirstSlotByte;
    for (int32_t i = 0; i < table->textCount; ++i) {
        const uint32_t text = slotByte + 5;
        if (text >= size || !std::memchr(base + text, 0, size - text)) return false;
        fn(text);
        const uint32_t end = text + uint32_t(std::strlen(base + text)) + 1;
        // Keeps slot bytes odd and so texts even: "abc" at 34 ends at 38, the next slot byte is 39
        // and the next text starts at 44.
        slotByte = (end & 1) ? end : end + 1;
    }
    return true;
}

} // namespace

int RegisterStringTable(StringTable* table) {
    if (!table || table->size < 28 || table->textCount < 0 ||
        !CAGE_contains(table, size_t(table->size)))
        return kObjectDamaged;
    for (StringTable* t : gTables)
        if (t == table) return kTableAlreadyRegistered;
    int slot = 0;
    while (slot < 256 && gTables[slot])
        ++slot;
    if (slot == 256) return kTableDirectoryFull;
    // A dry run over all texts, before the directory, the table or a bucket is changed, so a
    // damaged table is refused without leaving half of it linked.
    if (!forEachText(table, [](uint32_t) {})) return kObjectDamaged;
    char* base = reinterpret_cast<char*>(table);
    gTables[slot] = table;
    ++gTableCount;
    table->slot = slot;
    table->references = 0;
    table->duplicates = 0;
    forEachText(table, [&](uint32_t offset) {
        TextHeader* h = reinterpret_cast<TextHeader*>(base + offset - sizeof(TextHeader));
        h->nextHigh = 0;
        h->nextLowAndFlag = 0x8000;
        h->setSlot(uint8_t(slot));
        const unsigned bucket = bucketOf(h->text());
        if (!findPooled(h->text(), bucket, nullptr)) {
            append(h, bucket);
            return;
        }
        // Already pooled: the pooled block stays the shared one; this copy joins the table's
        // list of duplicates.
        h->nextLowAndFlag = 0;
        // The flag was cleared first, so unregistering skips this copy; strings with this text
        // refer to the block pooled earlier and do not count as references to this table.
        h->setNext(table->duplicates);
        table->duplicates = Ptr32<TextHeader>::toWord(h);
    });
    return kOk;
}

int UnregisterStringTable(StringTable* table) {
    if (!table || table->slot < 0 || table->slot > 255 || gTables[table->slot] != table)
        return kTableNotRegistered;
    // Interning an equal text elsewhere also lands on the table's copy, so strings whose owners
    // never named this table can keep it registered.
    if (table->references) return kTableStillReferenced;
    char* base = reinterpret_cast<char*>(table);
    forEachText(table, [&](uint32_t offset) {
        TextHeader* h = reinterpret_cast<TextHeader*>(base + offset - sizeof(TextHeader));
        if (!h->inTable()) return;
        const unsigned bucket = bucketOf(h->text());
        TextHeader* previous = nullptr;
        if (findPooled(h->text(), bucket, &previous) != h) return;
        if (previous)
            previous->setNext(h->next());
        else
            gBuckets[bucket] = h->next();
    });
    gTables[table->slot] = nullptr;
    --gTableCount;
    return kOk;
}

int FindStringTable(int32_t key, StringTable** table) {
    // Registration compares addresses, not keys, so of several tables with one key the one in the
    // lowest slot is returned.
    for (StringTable* t : gTables)
        if (t && t->key == key) {
            if (table) *table = t;
            return kOk;
        }
    if (table) *table = nullptr;
    return kNoTableWithKey;
}

const char* StringTable::TextAt(uint32_t offset) const {
    const char* base = reinterpret_cast<const char*>(this);
    // Offsets below 28 would point into the fields. An offset into the middle of a text is
    // accepted and gives the rest of that text.
    if (offset < 28 || offset >= uint32_t(size)) return nullptr;
    return std::memchr(base + offset, 0, uint32_t(size) - offset) ? base + offset : nullptr;
}

uint32_t StringTable::OffsetOf(const char* text) const {
    if (!text) return 0;
    const char* base = reinterpret_cast<const char*>(this);
    if (text >= base && text < base + size) return uint32_t(text - base);
    // A text pooled before registration has its shared block outside the table, so its pointer
    // misses the range test above and is matched by characters. The final 0 cannot be confused
    // with a text, as the first one starts at 34.
    for (uint32_t w = duplicates; w;) {
        TextHeader* h = Ptr32<TextHeader>::fromWord(w);
        if (std::strcmp(h->text(), text) == 0) return uint32_t(h->text() - base);
        w = h->next();
    }
    return 0;
}

String PermanentString(const char* text) {
    String s;
    s.Intern(text, 1);
    return s;
}

// ---- Asset names -------------------------------------------------------------------------------

AssetName::AssetName(const char* text) {
    if (SetFromText(text) != kOk) AssignText(text);
}

String AssetName::AsString() const {
    String s;
    // Borrows the word without adding a reference; a numeric name gives the empty string.
    if (value && !(value & 1)) s.word = value;
    return s;
}

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

int AssetName::SetFromText(const char* text) {
    Release();
    if (!text) return kOk;
    const size_t length = std::strlen(text);
    // Something must precede the 11-character tail: "A_0x0000000b" becomes the number 11, while
    // "_0x0000000b" alone is pooled as a string.
    if (length > 11) {
        const char* tail = text + length - 11;
        if (tail[0] == '_' && tail[1] == '0' && tail[2] == 'x') {
            uint64_t v = 0;
            bool digits = true;
            for (int i = 3; i < 11 && digits; ++i) {
                const int d = hexDigit(tail[i]);
                digits = d >= 0;
                v = v * 16 + uint64_t(d);
            }
            if (digits) {
                // Clamping comes before the parity test and its limit is odd, so "A_0x80000000" is
                // accepted as 0x7FFFFFFF although its own value is even.
                if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
                if (!(v & 1)) return kEvenNumericName;
                value = uint32_t(v);
                return kOk;
            }
        }
    }
    return AssignText(text);
}

int AssetName::ToText(char* buffer, int length) const {
    if (!buffer) return kBufferTooSmall;
    if (value & 1) {
        if (length < 18) return kBufferTooSmall;
        static const char kHex[] = "0123456789abcdef";
        std::memcpy(buffer, "ASSET_0x", 8);
        for (int i = 0; i < 8; ++i)
            buffer[8 + i] = kHex[(value >> (28 - 4 * i)) & 0xF];
        buffer[16] = 0;
        return kOk;
    }
    const char* text = AsString().Text();
    const size_t n = std::strlen(text);
    // The sign is tested first because a negative length converted to size_t would look huge. No
    // name is written as "" and still needs a length of 2.
    if (length < 0 || size_t(length) < n + 2) return kBufferTooSmall;
    std::memcpy(buffer, text, n + 1);
    return kOk;
}

void AssetName::Assign(const AssetName& other) {
    // Without this test Release would clear the value before it is read. Distinct names sharing a
    // text are fine, since the other holds its own reference.
    if (&other == this) return;
    Release();
    if (other.value & 1) {
        value = other.value;
    } else {
        String s;
        s.Assign(other.AsString());
        // String has no destructor, so the reference taken by s.Assign passes to this name along
        // with the word.
        value = s.word;
    }
}

// Does no numeric parsing, so "A_0x0000000b" stays a string here. If pooling fails, s.word is 0
// and the name ends up empty.
int AssetName::AssignText(const char* text) {
    Release();
    String s;
    const int r = s.Intern(text, 0);
    value = s.word;
    return r;
}

void AssetName::SetNumeric(uint32_t id) {
    Release();
    // Bit 0 marks a number, so an even id is stored as the next odd one (10 becomes 11); 0 remains
    // no name.
    value = id ? (id | 1) : 0;
}

void AssetName::Release() {
    if (value && !(value & 1)) {
        String s = AsString();
        s.Release();
    }
    value = 0;
}

} // namespace QvglCore
