/*
 * Checks the 16-bit string formatter and the string helpers beside it. Most format cases go
 * through expectFormat, which compares both the text and the returned length, while show turns
 * wide strings into plain ASCII so they can be compared and printed. The expected texts record
 * where this formatter departs from the standard printf, so they are the reference when its code
 * changes.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace wsprintf_test {

// Readable form of a 16-bit string: ASCII as it is, anything else as \uXXXX.
std::string show(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Backslash, u, four hex digits and the terminator take 7 bytes; a char16_t never
            // needs more than four digits.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

// Formats into a fixed buffer, so an expected text must stay below 256 characters. The returned
// length does not count the terminator.
template <typename... Args>
void expectFormat(const std::u16string& want, const char16_t* format, Args... args) {
    char16_t out[256];
    const int length = SYS_wsprintf(out, format, args...);
    EXPECT_EQ(show(out), show(want)) << "format " << show(format);
    EXPECT_EQ(length, static_cast<int>(want.size())) << "format " << show(format);
}

TEST(WideFormat, Numbers) {
    expectFormat(u"  -42", u"%5d", -42);
    expectFormat(u"42   ", u"%-5d", 42);
    expectFormat(u"0xff", u"%#x", 255);
    // Pointers print as eight hex digits without a prefix, and the case of the letter sets the
    // case of the digits: 4660 is 0x1234.
    expectFormat(u"00001234", u"%p", reinterpret_cast<void*>(uintptr_t{4660}));
    expectFormat(u"00000ABC", u"%P", reinterpret_cast<void*>(uintptr_t{0xabc}));
    expectFormat(u"BEEF|beef", u"%X|%x", 0xBEEF, 0xBEEF);
    expectFormat(u"010 7", u"%#o %o", 8, 7);
    expectFormat(u"4294967295", u"%u", UINT_MAX);
    expectFormat(u"-2147483648", u"%i", INT_MIN);
    expectFormat(u"+5| 0| 7|-7", u"%+d|%+d|% d|% d", 5, 0, 7, -7);
    // Zero padding goes after the sign or prefix and stays within the width.
    expectFormat(u"-0042|00042|0x00ff", u"%05d|%05d|%#06x", -42, 42, 255);
    // Left alignment overrides zero padding. A negative width passed for the star also means left
    // alignment, so -4 gives the 7 followed by three spaces.
    expectFormat(u"42   |   7|7   ", u"%-05d|%*d|%*d", 42, 4, 7, -4, 7);
}

TEST(WideFormat, FloatingPoint) {
    // A value below 1 prints no zero before the point.
    expectFormat(u".500000", u"%f", 0.5);
    // The e and g forms print just the integer part, cut toward zero: 2.75 gives 2, and -0.5 gives
    // 0 without its sign.
    expectFormat(u"2|-7|-7|0", u"%e|%G|%g|%E", 2.75, -7.9, -7.9, -0.5);
    // Rounding carries into the integer part: 0.999 at two places becomes 1.00.
    expectFormat(u"3.14|-.250|1.00", u"%.2f|%.3f|%.2f", 3.14159, -0.25, 0.999);
    expectFormat(u".050000", u"%f", 0.05); // below 0.1: leading zeros after the point kept
    expectFormat(u"2.8|  1.5|+1.0", u"%.*f|%5.1f|%+.1f", 1, 2.75, 1.5, 1.0);
    expectFormat(u"12345678901", u"%e", 12345678901.5); // beyond int: the integer part still
}

TEST(WideFormat, CharactersStringsAndOthers) {
    // The capital C takes a narrow character and extends its sign, so 0xE9 becomes 0xFFE9, while
    // the small c keeps 0x00E9.
    expectFormat(u"\u00e9|\uffe9|A", u"%c|%C|%C", 0xE9, static_cast<char>(0xE9), 'A');
    expectFormat(u"ab|(null)|a\uffe9|(null)", u"%s|%s|%S|%S", u"ab",
                 static_cast<const char16_t*>(nullptr), "a\xE9", static_cast<const char*>(nullptr));
    expectFormat(u"   ab|ab   ", u"%5s|%-5S", u"ab", "ab");
    // An unknown conversion prints its own letter, and a lone percent sign at the end prints
    // nothing.
    expectFormat(u"100%|q|end", u"100%%|%q|end%");

    char16_t out[16];
    int count = -1;
    // The n conversion stores the number of characters written so far and prints nothing itself.
    SYS_wsprintf(out, u"ab%ncd", &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(show(out), "abcd");
}

TEST(WideFormat, BoundedOutputIsCutAndTerminated) {
    char16_t out[8];
    for (char16_t& c : out)
        c = u'#';
    // The limit of 4 includes the terminator, so three digits fit and the fourth place holds the
    // zero. The filler behind it must survive.
    EXPECT_EQ(SYS_wsnprintf(out, 4, u"%d", 123456), 3);
    EXPECT_EQ(show(out), "123");
    EXPECT_EQ(out[4], u'#');
    // With a limit of 0 not even a terminator is written, so the 1 from the previous call is still
    // there.
    EXPECT_EQ(SYS_wsnprintf(out, 0, u"%d", 9), 0);
    EXPECT_EQ(out[0], u'1');
}

TEST(WideStrings, Helpers) {
    EXPECT_EQ(SYS_wstrlen(u"abc"), 3);
    EXPECT_EQ(SYS_wstrlen(u""), 0);
    EXPECT_EQ(SYS_wstrchr(u"abcb", u'b'), 1);
    EXPECT_EQ(SYS_wstrchr(u"abc", u'z'), SYS_WSTR_NOTFOUND);
    EXPECT_EQ(SYS_wstrcmp(u"abc", u"abc"), 0);
    EXPECT_LT(SYS_wstrcmp(u"ab", u"abc"), 0);
    EXPECT_EQ(SYS_wstrcmp(u"b", u"a"), 1);
    EXPECT_EQ(SYS_wstrcmp(u"\uffff", u"a"), 0xFFFF - 'a') << "characters compare unsigned";
    EXPECT_EQ(SYS_wstrncmp(u"abX", u"abY", 2), 0);
    EXPECT_EQ(SYS_wstrncmp(u"abX", u"abY", 3), 'X' - 'Y');
    EXPECT_EQ(SYS_wstrstr(u"hello world", u"world"), 6);
    EXPECT_EQ(SYS_wstrstr(u"hello", u"lox"), SYS_WSTR_NOTFOUND);
    EXPECT_EQ(SYS_wstrstr(u"hello", u""), 0);

    char16_t out[16];
    EXPECT_EQ(show(SYS_wstrcpy(out, u"copy")), "copy");
    const char16_t* source = u"abcdef";
    // Returns the place in the source where copying stopped. The count leaves out the terminator,
    // which is still written, so 3 needs room for four characters.
    EXPECT_EQ(SYS_wstrncpy(out, source, 3), source + 3);
    EXPECT_EQ(show(out), "abc");
    EXPECT_EQ(SYS_wstrncpy(out, source, 10), source + 6);
    EXPECT_EQ(show(out), "abcdef");
    EXPECT_EQ(SYS_wstrncpy(out, source, 0), source);
    EXPECT_EQ(show(out), "");
    EXPECT_EQ(SYS_wstrncpy(out, source, -5), source);

    // Zero extension, unlike the formatter's "S".
    EXPECT_EQ(SYS_strtowide(out, "a\xE9"), 2);
    EXPECT_EQ(show(out), "a\\u00E9");
}

TEST(WideStrings, Substitution) {
    char16_t out[64];
    // The one-argument form replaces only %1 and leaves %2 as text. Other numbers and a lone
    // percent sign pass through both forms.
    const struct {
        const char16_t* templ;
        const char* two;
        const char* one;
    } cases[] = {
        {u"%1 v %2, %1!", "Ajax v Celtic, Ajax!", "Ajax v %2, Ajax!"},
        {u"%3 at 100%", "%3 at 100%", "%3 at 100%"},
        {u"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.templ));
        EXPECT_EQ(SYS_wsubst(out, c.templ, u"Ajax", u"Celtic"), static_cast<int>(strlen(c.two)));
        EXPECT_EQ(show(out), c.two);
        EXPECT_EQ(SYS_wsubst1(out, c.templ, u"Ajax"), static_cast<int>(strlen(c.one)));
        EXPECT_EQ(show(out), c.one);
    }
    // A null argument is replaced by nothing, as an empty string would be.
    SYS_wsubst(out, u"[%1][%2]", nullptr, nullptr);
    EXPECT_EQ(show(out), "[][]");
}

} // namespace wsprintf_test
