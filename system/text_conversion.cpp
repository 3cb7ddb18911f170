/*
 * Turns 16-bit and Latin-1 text into UTF-8 and floats into decimal text. Both UTF-8 conversions
 * make two passes: the first adds up encoded sizes, the second writes through a cursor into a
 * string already made that long. The encoder has no bounds check, so both passes must see the same
 * code points.
 */
#include "system/text_conversion.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace text_conversion_detail {

// These thresholds must match the branches of Utf8EncodeCodePoint; a size too small would let the
// cursor run past the string.
int encodedSize(uint32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

int unitCount(const char16_t* text) {
    int n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

} // namespace text_conversion_detail

using namespace text_conversion_detail;

// The base constructor allocates for the counted length with spaces as filler. Null counts as 0
// units, and the length test then keeps it away from memcpy.
WideString::WideString(const char16_t* text) : SYSTEM::WSTRING(unitCount(text), u' ') {
    if (Length() > 0) std::memcpy(data(), text, sizeof(char16_t) * size_t(Length()));
}

SYSTEM::STRING WideString::ToUtf8() const {
    const char16_t* units = c_str();
    int size = 0;
    for (int i = 0; i < Length(); ++i)
        size += encodedSize(units[i]);
    SYSTEM::STRING out;
    out.initRepeated(size, ' ');
    char* cursor = out.begin();
    for (int i = 0; i < Length(); ++i)
        Utf8EncodeCodePoint(&cursor, units[i]);
    return out;
}

SYSTEM::STRING Utf8FromLatin1(const SYSTEM::STRING& text) {
    int size = 0;
    // Without the unsigned cast, a signed char such as 0xE9 would widen to a huge code point and
    // be counted as four bytes.
    for (const char* p = text.begin(); p != text.end(); ++p)
        size += encodedSize(static_cast<unsigned char>(*p));
    SYSTEM::STRING out;
    out.initRepeated(size, ' ');
    char* cursor = out.begin();
    for (const char* p = text.begin(); p != text.end(); ++p)
        Utf8EncodeCodePoint(&cursor, static_cast<unsigned char>(*p));
    return out;
}

void Utf8EncodeCodePoint(char** cursor, uint32_t c) {
    unsigned char* p = reinterpret_cast<unsigned char*>(*cursor);
    if (c < 0x80) {
        *p++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<unsigned char>(0xC0 | c >> 6);
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<unsigned char>(0xE0 | c >> 12);
        *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<unsigned char>(0xF0 | (c >> 18 & 0x07));
        *p++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(p);
}

SYSTEM::STRING STR_fromFloatTenths(float x) {
    // The integer part is held in 64 bits; a value no integer type can hold (or not a number)
    // has no fraction worth writing and reads as its nearest bound.
    if (std::isnan(x)) x = 0.0f;
    // Just under 2^63 (about 9.223e18), so the cast below stays defined.
    const float bound = 9.2e18f;
    if (x > bound) x = bound;
    if (x < -bound) x = -bound;
    const int64_t n = static_cast<int64_t>(x);
    char text[96];
    // -0.5 truncates to 0, which has lost its sign, so the minus is written separately.
    int length = std::snprintf(text, sizeof text, "%s%lld", (x < 0.0f && n == 0) ? "-" : "",
                               static_cast<long long>(n));
    // Each step brings the next decimal digit before the point. For 0.05, f is 0.5, then 5 after
    // one zero; scaled by 10^7 and stripped of trailing zeros, it leaves "5".
    float f = (x - static_cast<float>(n)) * 10.0f;
    int zeros = 0;
    if (static_cast<int64_t>(f) == 0) {
        while (zeros < 8) {
            ++zeros;
            f *= 10.0f;
            if (static_cast<int64_t>(f) != 0) break;
        }
    }
    float m = 10.0f;
    if (zeros < 7) {
        m = 1.0f;
        for (int i = 0; i < 8 - zeros; ++i)
            m *= 10.0f;
    }
    int64_t v = static_cast<int64_t>(m * f);
    if (v < 0) v = -v;
    // Zero is divisible by 10 forever, so it must skip the stripping loop; its digit follows eight
    // zeros to make nine.
    if (v != 0)
        while (v % 10 == 0)
            v /= 10;
    text[length++] = '.';
    for (int i = 0; i < zeros; ++i)
        text[length++] = '0';
    std::snprintf(text + length, sizeof text - size_t(length), "%lld", static_cast<long long>(v));
    return SYSTEM::STRING(text);
}
