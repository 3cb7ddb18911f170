// Conversions of 16-bit and 8-bit text to the UTF-8 the UI works in, and the decimal text of a
// float that the native replies and the database field readers give.
#pragma once
#include "system/string.h"

// 16-bit text with the layout of SYSTEM::STRING: up to 63 units inline, longer ones in a heap
// block of (length + 1) x 2 bytes.
class WideString : public SYSTEM::WSTRING {
  public:
    // Copies the units up to the terminating 0 (null is the empty text).
    explicit WideString(const char16_t* text);
    // Each unit is encoded as one code point: a surrogate pair gives two 3-byte sequences.
    SYSTEM::STRING ToUtf8() const;
};

// 8-bit text whose bytes are the code points 0-255, as UTF-8.
SYSTEM::STRING Utf8FromLatin1(const SYSTEM::STRING& text);

// Writes one code point at *cursor (1 to 4 bytes) and advances the cursor.
void Utf8EncodeCodePoint(char** cursor, uint32_t codePoint);

// The float as decimal text: the integer part, a point, the fraction's leading zeros, then its
// digits without trailing zeros ("2.5", "0.05"); a whole number keeps nine zeros ("2.000000000").
SYSTEM::STRING STR_fromFloatTenths(float x);
