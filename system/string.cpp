/*
 * Keeps narrow and wide text in buffers inside the object while it is short and in MEM_alloc
 * blocks once it reaches INLINE_SIZE, and converts between the two widths. Constructors start from
 * the empty inline state and then fill it; assignment and concatenation build a second string and
 * swap it in, so the old storage ends with that temporary. Insertion is where narrow text grows. A
 * decoder shared by both passes of the widening conversion turns bytes into 16-bit units, and free
 * functions at the end work on plain caller buffers.
 */
#include "system/string.h"

#include "platform/mem/mem.h"

#include <cstring>
#include <functional>
#include <utility>

namespace string_detail {

const char kBlockName[] = "SYSTEM::STRING";

char* allocChars(int n) {
    return static_cast<char*>(MEM_alloc(kBlockName, n + 1, 0));
}

// The count is in units, so the block takes two bytes for each plus two for the terminator.
char16_t* allocUnits(int n) {
    return static_cast<char16_t*>(
        MEM_alloc(kBlockName, static_cast<int>(sizeof(char16_t)) * (n + 1), 0));
}

// Does p lie in [first, last] of some storage?
bool within(const char* p, const char* first, const char* last) {
    // The built-in comparison is unspecified for pointers into different objects; std::less_equal
    // gives a total order even for those.
    return std::less_equal<const char*>()(first, p) && std::less_equal<const char*>()(p, last);
}

} // namespace string_detail

namespace SYSTEM {

// data_ points into the object itself here, so a string must not be moved by copying its raw
// bytes; swap() repairs the pointer.
STRING::STRING() : length_(0), capacity_(0), inline_{}, data_(inline_) {}

STRING::STRING(const char* text) : STRING() {
    if (text) initText(text, static_cast<int>(std::strlen(text)));
}

STRING::STRING(const STRING& other) : STRING() {
    initText(other.data_, other.length_);
}

STRING::STRING(STRING&& other) noexcept : STRING() {
    swap(other);
}

STRING::STRING(int value) : STRING() {
    // Digits from the right into a work area; the magnitude is taken unsigned so that the
    // most negative value has one.
    char work[16];
    // For -120 the digits land at 15, 14 and 13 and the sign at 12, which leaves a length of 16 -
    // 12 = 4.
    int at = sizeof work;
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The body runs before the test so that 0 still yields one digit.
    do {
        work[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude && at > 1);
    if (value < 0) work[--at] = '-';
    initText(work + at, static_cast<int>(sizeof work) - at);
}

STRING::~STRING() {
    freeStorage();
}

// Leaves length_ and capacity_ as they were; a caller that goes on using the string must set them
// to match the new storage.
void STRING::freeStorage() {
    if (data_ != inline_) MEM_free(data_);
    data_ = inline_;
}

// Expects a string still on its inline buffer, since data_ is overwritten without freeing. The
// test is >= because the terminator needs a place too: a text of exactly INLINE_SIZE characters
// goes to a block.
void STRING::initText(const char* text, int length) {
    if (length >= INLINE_SIZE) data_ = string_detail::allocChars(length);
    std::memcpy(data_, text, static_cast<size_t>(length));
    data_[length] = 0;
    length_ = length;
    capacity_ = length;
}

STRING& STRING::operator=(STRING&& other) noexcept {
    STRING taken(std::move(other));
    swap(taken);
    return *this;
}

STRING& STRING::Assign(const STRING& other) {
    STRING copy(other);
    swap(copy);
    return *this;
}

// The copy is complete before the old storage goes, so the text may point into this string.
STRING& STRING::AssignText(const char* text) {
    STRING copy(text);
    swap(copy);
    return *this;
}

void STRING::initRepeated(int count, char character) {
    STRING made;
    if (count < 0) count = 0;
    if (count >= INLINE_SIZE) made.data_ = string_detail::allocChars(count);
    std::memset(made.data_, character, static_cast<size_t>(count));
    made.data_[count] = 0;
    made.length_ = count;
    made.capacity_ = count;
    swap(made);
}

void STRING::swap(STRING& other) noexcept {
    // Both flags are taken before data_ changes, because the comparisons would give other answers
    // afterwards.
    const bool mineInline = data_ == inline_;
    const bool otherInline = other.data_ == other.inline_;
    if (mineInline || otherInline) {
        char buffer[INLINE_SIZE];
        std::memcpy(buffer, inline_, INLINE_SIZE);
        std::memcpy(inline_, other.inline_, INLINE_SIZE);
        std::memcpy(other.inline_, buffer, INLINE_SIZE);
    }
    char* mine = data_;
    // An inline pointer can't be handed over, as it would point into the other object; each side
    // then points at its own buffer, whose bytes were exchanged above.
    data_ = otherInline ? inline_ : other.data_;
    other.data_ = mineInline ? other.inline_ : mine;
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
}

void STRING::Reserve(int n) {
    if (capacity_ >= n) return;
    // A string on a block has a capacity_ of at least INLINE_SIZE, so one that gets here is inline
    // and only the recorded capacity has to rise.
    if (n < INLINE_SIZE) {
        capacity_ = n; // the inline buffer already holds 63
        return;
    }
    char* grown = string_detail::allocChars(n);
    std::memcpy(grown, data_, static_cast<size_t>(length_));
    freeStorage();
    data_ = grown;
    data_[length_] = 0;
    capacity_ = n;
}

// The position must lie within this string's text. Growth can move the storage, so callers must
// continue with the returned pointer, which marks the first inserted character.
char* STRING::InsertRange(char* position, const char* first, const char* last) {
    const int count = static_cast<int>(last - first);
    if (count <= 0) return position;
    const int offset = static_cast<int>(position - data_);
    if (string_detail::within(first, data_, data_ + capacity_)) {
        // The range is this string's own: copy it out before the storage moves or shifts.
        STRING range;
        range.initText(first, count);
        // The copy has storage of its own, so the nested call passes the test above and goes no
        // deeper.
        return InsertRange(data_ + offset, range.data_, range.data_ + count);
    }
    const int needed = length_ + count;
    if (needed > capacity_) {
        // From a full capacity of 100, adding 5 grows to 170, while adding 90 takes the 190
        // needed. A capacity of 0 also falls back to the need.
        int grown = static_cast<int>(static_cast<float>(capacity_) * 1.7f);
        if (grown < needed) grown = needed;
        Reserve(grown);
        // Reserve may have freed the block the old position pointed into.
        position = data_ + offset;
    }
    std::memmove(position + count, position, static_cast<size_t>(length_ - offset));
    std::memcpy(position, first, static_cast<size_t>(count));
    length_ = needed;
    data_[length_] = 0;
    return position;
}

// Erasing "bc" from "abcdef" moves "def" down, giving "adefef", then zeroes the last two places to
// leave "adef". Capacity stays.
char* STRING::EraseRange(char* first, char* last) {
    const int count = static_cast<int>(last - first);
    if (count <= 0) return first;
    std::memmove(first, last, static_cast<size_t>(end() - last));
    const int oldLength = length_;
    length_ -= count;
    std::memset(data_ + length_, 0, static_cast<size_t>(oldLength - length_));
    return first;
}

// Returns the start of the first match, or last when there is none. An empty sought range matches
// at first, and the remaining length is checked before each comparison so none reads beyond last.
const char* STRING::FindSequence(const char* first, const char* last, const char* soughtFirst,
                                 const char* soughtLast) {
    const long n = soughtLast - soughtFirst;
    if (n <= 0) return first;
    for (const char* p = first; last - p >= n; ++p)
        if (std::memcmp(p, soughtFirst, static_cast<size_t>(n)) == 0) return p;
    return last;
}

char* STRING::CopyChars(const char* first, const char* last, char* destination) {
    while (first != last)
        *destination++ = *first++;
    return destination;
}

// Appending a string to itself works because InsertRange copies out a range that is its own.
STRING& STRING::Append(const STRING& other) {
    InsertRange(end(), other.begin(), other.end());
    return *this;
}

// Either operand may be this string, since it stays untouched until the swap.
STRING& STRING::Concat(const STRING& a, const STRING& b) {
    STRING made(a);
    made.Append(b);
    swap(made);
    return *this;
}

STRING& STRING::ConcatTextString(const char* text, const STRING& b) {
    STRING made(text);
    made.Append(b);
    swap(made);
    return *this;
}

STRING& STRING::ConcatText(const STRING& a, const char* text) {
    STRING made(a);
    made.AppendText(text);
    swap(made);
    return *this;
}

STRING& STRING::AppendText(const char* text) {
    return Append(STRING(text));
}

// Lengths are compared first and then all bytes, so zeros inside the text count; the overload for
// plain text stops at the first zero and takes null as empty.
bool operator==(const STRING& a, const STRING& b) {
    return a.Length() == b.Length() &&
           std::memcmp(a.c_str(), b.c_str(), static_cast<size_t>(a.Length())) == 0;
}

bool operator==(const STRING& a, const char* b) {
    return std::strcmp(a.c_str(), b ? b : "") == 0;
}

// ---- Wide strings ----------------------------------------------------------------------------

WSTRING::WSTRING() : length_(0), capacity_(0), inline_{}, data_(inline_) {}

// Writes only the terminator; the caller must fill the units before it.
void WSTRING::init(int length) {
    if (length >= INLINE_SIZE) data_ = string_detail::allocUnits(length);
    length_ = length;
    capacity_ = length;
    data_[length] = 0;
}

WSTRING::WSTRING(const WSTRING& other) : WSTRING() {
    init(other.length_);
    std::memcpy(data_, other.data_, sizeof(char16_t) * static_cast<size_t>(length_));
}

WSTRING::WSTRING(WSTRING&& other) noexcept : WSTRING() {
    swap(other);
}

WSTRING::WSTRING(int count, char16_t unit) : WSTRING() {
    init(count < 0 ? 0 : count);
    for (int i = 0; i < length_; ++i)
        data_[i] = unit;
}

WSTRING::~WSTRING() {
    if (data_ != inline_) MEM_free(data_);
}

WSTRING& WSTRING::operator=(const WSTRING& other) {
    WSTRING copy(other);
    swap(copy);
    return *this;
}

WSTRING& WSTRING::operator=(WSTRING&& other) noexcept {
    WSTRING taken(std::move(other));
    swap(taken);
    return *this;
}

void WSTRING::swap(WSTRING& other) noexcept {
    const bool mineInline = data_ == inline_;
    const bool otherInline = other.data_ == other.inline_;
    if (mineInline || otherInline) {
        char16_t buffer[INLINE_SIZE];
        std::memcpy(buffer, inline_, sizeof buffer);
        std::memcpy(inline_, other.inline_, sizeof buffer);
        std::memcpy(other.inline_, buffer, sizeof buffer);
    }
    char16_t* mine = data_;
    data_ = otherInline ? inline_ : other.data_;
    other.data_ = mineInline ? other.inline_ : mine;
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
}

// Moves the cursor past one character of one to three bytes: C3 A9 gives 0xE9 and E2 82 AC gives
// 0x20AC. Any other lead byte gives 0xFFFD and moves by one, so a four-byte sequence comes out as
// four of them.
uint32_t UTF8_DecodeChar(const char** cursor) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
        *cursor += 1;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        // A sequence cut off by the terminator stops the cursor on that zero, not beyond it.
        if (p[1] == 0) {
            *cursor += 1;
            return 0;
        }
        *cursor += 2;
        return ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    }
    if ((b0 & 0xF0) == 0xE0) {
        if (p[1] == 0) {
            *cursor += 1;
            return 0;
        }
        if (p[2] == 0) {
            *cursor += 2;
            return 0;
        }
        *cursor += 3;
        return ((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    }
    *cursor += 1;
    return 0xFFFD;
}

// The first pass counts and the second writes, so both must decode alike for the units to fit.
// Three bytes give at most 0xFFFF, so the cast to one unit loses nothing.
WSTRING STRING::ToWide() const {
    int count = 0;
    for (const char* p = data_; p < data_ + length_;) {
        UTF8_DecodeChar(&p);
        ++count;
    }
    WSTRING wide(count, u'\0');
    char16_t* out = wide.data();
    for (const char* p = data_; p < data_ + length_;)
        *out++ = static_cast<char16_t>(UTF8_DecodeChar(&p));
    return wide;
}

} // namespace SYSTEM

// The buffer needs count + 1 places for the terminator. Only the low byte of each unit is kept, so
// 0x0141 becomes 0x41; null text gives an empty result.
void STR_wideToNarrowN(const char16_t* text, char* buffer, int count) {
    int i = 0;
    if (text)
        for (; i < count && text[i] != 0; ++i)
            buffer[i] = static_cast<char>(text[i] & 0xFF);
    buffer[i] = 0;
}

// The result lasts until the next call on the same thread, which overwrites it.
const char* STR_wideToNarrow(const char16_t* text) {
    // Bounded: a longer text is cut rather than written past the buffer.
    thread_local char buffer[STR_NARROW_MAX + 1];
    STR_wideToNarrowN(text, buffer, STR_NARROW_MAX);
    return buffer;
}

// Pads with zeros up to n, but a text of n or more units leaves the destination without a
// terminator.
void STR_copyWide(char16_t* destination, const char16_t* text, int n) {
    int i = 0;
    for (; i < n && text[i] != 0; ++i)
        destination[i] = text[i];
    for (; i < n; ++i)
        destination[i] = 0;
}

// Only base 10 shows a sign; other bases print the 32-bit pattern, so -1 in base 16 is "ffffffff".
// The buffer must hold the longest result: 33 characters in base 2, terminator included.
char* STR_intToText(int value, char* buffer, int base) {
    if (base < 2 || base > 36) {
        buffer[0] = 0;
        return buffer;
    }
    char* p = buffer;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (base == 10 && value < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    char* digits = p;
    do {
        const unsigned d = magnitude % static_cast<unsigned>(base);
        *p++ = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude);
    *p = 0;
    // Digits were produced lowest first, so 120 stands as "021" until reversed. The reversal
    // starts after any minus sign.
    for (char* a = digits; a < --p; ++a)
        std::swap(*a, *p);
    return buffer;
}
