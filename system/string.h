// The game's text strings: 8-bit SYSTEM::STRING and 16-bit SYSTEM::WSTRING keep up to 63
// characters in an inline buffer and take a heap block ("SYSTEM::STRING", from MEM_alloc in the
// default memtype) only beyond that; SYSTEM::STRINGFORMAT fills numbered placeholders "{0}",
// "{1}", ... of a template.
#pragma once
#include <cstdint>

namespace SYSTEM {

class WSTRING;

class STRING {
  public:
    enum : int { INLINE_SIZE = 64 }; // 63 characters and the NUL

    STRING();
    // From NUL-terminated text (null is empty): inline up to 63 characters, else an exact heap
    // block; capacity = length.
    STRING(const char* text);
    STRING(const STRING& other);
    STRING(STRING&& other) noexcept;
    // The decimal text of the value.
    explicit STRING(int value);
    ~STRING();

    // Assignment goes through a temporary and an exchange: the old block is freed once and
    // self-assignment is safe.
    STRING& operator=(const STRING& other) { return Assign(other); }
    STRING& operator=(const char* text) { return AssignText(text); }
    STRING& operator=(STRING&& other) noexcept;

    static STRING ConstructFromIntAt(const int* value) { return STRING(value ? *value : 0); }

    STRING& Assign(const STRING& other);
    STRING& AssignText(const char* text);
    // count copies of the character (a heap block when count exceeds 63).
    void initRepeated(int count, char character);
    // Exchanges the contents; an inline data pointer follows its buffer to the new owner.
    void swap(STRING& other) noexcept;

    // Grows the storage to hold n characters; never shrinks.
    void Reserve(int n);
    // Inserts [first, last) before position (a pointer into this string's storage). The range
    // may lie inside this string. Returns the position of the inserted text in the storage.
    char* InsertRange(char* position, const char* first, const char* last);
    // Removes [first, last); returns first.
    char* EraseRange(char* first, char* last);
    // The first position in [first, last) where [soughtFirst, soughtLast) occurs, else last.
    static const char* FindSequence(const char* first, const char* last, const char* soughtFirst,
                                    const char* soughtLast);
    // Plain forward copy; returns the end of the copy.
    static char* CopyChars(const char* first, const char* last, char* destination);

    STRING& Append(const STRING& other);
    // this = a followed by b (either may be this string).
    STRING& Concat(const STRING& a, const STRING& b);
    STRING& ConcatTextString(const char* text, const STRING& b);
    // this = a followed by the text (null adds nothing).
    STRING& ConcatText(const STRING& a, const char* text);
    STRING& AppendText(const char* text);
    void Swap(STRING& other) noexcept { swap(other); }

    // Decodes this UTF-8 text into one 16-bit unit per character.
    WSTRING ToWide() const;

    const char* c_str() const { return data_; }
    char* begin() { return data_; }
    char* end() { return data_ + length_; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + length_; }
    int Length() const { return length_; }
    int Capacity() const { return capacity_; }
    bool IsInline() const { return data_ == inline_; }

  private:
    void initText(const char* text, int length);
    void freeStorage();

    int32_t length_;
    int32_t capacity_;
    char inline_[INLINE_SIZE];
    char* data_;
};

bool operator==(const STRING& a, const STRING& b);
bool operator==(const STRING& a, const char* b);

class WSTRING {
  public:
    enum : int { INLINE_SIZE = 64 };

    WSTRING();
    WSTRING(const WSTRING& other);
    WSTRING(WSTRING&& other) noexcept;
    // count copies of the unit, terminated.
    WSTRING(int count, char16_t unit);
    ~WSTRING();

    WSTRING& operator=(const WSTRING& other);
    WSTRING& operator=(WSTRING&& other) noexcept;
    void swap(WSTRING& other) noexcept;

    const char16_t* c_str() const { return data_; }
    char16_t* data() { return data_; }
    int Length() const { return length_; }
    int Capacity() const { return capacity_; }
    bool IsInline() const { return data_ == inline_; }

  private:
    void init(int length);

    int32_t length_;
    int32_t capacity_;
    char16_t inline_[INLINE_SIZE];
    char16_t* data_;
};

// Decodes the character at *cursor (one to three bytes) and advances the cursor. A sequence cut
// short by a NUL gives 0 and stops at the NUL; a byte that begins no supported sequence (a
// stray continuation byte, a lead byte of 0xF0 and above) is consumed alone and gives U+FFFD.
uint32_t UTF8_DecodeChar(const char** cursor);

// A template being formatted: each argument replaces every placeholder of the current index,
// from the start, skipping its own inserted text, until an occurrence preceded by a backslash.
class STRINGFORMAT {
  public:
    explicit STRINGFORMAT(const STRING& templ) : text_(templ), index_(0) {}

    STRINGFORMAT& ArgText(const char* text);
    STRINGFORMAT& ArgString(STRING value);
    STRINGFORMAT& ArgInt(int value);

    const STRING& Result() const { return text_; }
    int Index() const { return index_; }

  private:
    void substitute(const STRING& argument);

    STRING text_;
    int32_t index_;
};

STRING FormatWithInt(const STRING& templ, const int* value);
STRING FormatWithString(const STRING& templ, const STRING& value);
STRING FormatWithText(const STRING& templ, const char* const* text);
STRING FormatWithTwoInts(const STRING& templ, const int* a, const int* b);
// Templates of names and counts: "{0}", "{1}", ... filled in argument order.
STRING FormatWithTwoStrings(const STRING& templ, const STRING& a, const STRING& b);
STRING FormatWithThreeStrings(const STRING& templ, const STRING& a, const STRING& b,
                              const STRING& c);
STRING FormatWithFourStrings(const STRING& templ, const STRING& a, const STRING& b, const STRING& c,
                             const STRING& d);
STRING FormatWithStringAndInt(const STRING& templ, const STRING& a, int b);
STRING FormatWithStringAndTwoInts(const STRING& templ, const STRING& a, int b, int c);

} // namespace SYSTEM

// Copies the low byte of each unit, at most count units, stopping at a 0 unit; always writes
// the NUL (the buffer holds count + 1 bytes).
void STR_wideToNarrowN(const char16_t* text, char* buffer, int count);
// The narrow copy in a per-thread buffer that the next call overwrites; texts longer than
// STR_NARROW_MAX characters are cut there.
enum : int { STR_NARROW_MAX = 255 };
const char* STR_wideToNarrow(const char16_t* text);
// Copies units until a 0 unit or n units; after a 0 unit the rest of the n units are set to 0
// (no terminator when n units were copied).
void STR_copyWide(char16_t* destination, const char16_t* text, int n);
// Writes the value in base 2..36 (digits then lower-case letters): base 10 signed, others as
// unsigned. Returns the buffer (at least 34 bytes); an unsupported base writes "".
char* STR_intToText(int value, char* buffer, int base);
