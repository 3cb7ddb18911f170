/*
 * Exercises the string classes from outside, through their public calls, with the heap as a second
 * witness. Most storage checks pair the text with where it lives: inside the object up to 63
 * characters, or in a heap block whose size is read back from the allocator. Later tests build on
 * that by running edits, number formatting, UTF-8 decoding and placeholder filling across the same
 * limit. The fixture's base class watches the heap, so a block that is lost or freed wrongly
 * matters even when the text compares equal.
 */
#include "platform/mem/mem.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "system/string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace string_test {

using SYSTEM::STRING;
using SYSTEM::STRINGFORMAT;
using SYSTEM::WSTRING;

// Class 0 for the heap blocks; every test must give back all it took.
class StringTest : public HeapCheckedTest {
  protected:
    // The ASSERT leaves only this helper, not the calling test; it keeps a null name from reaching
    // the string comparison. The byte count must include the terminator.
    static void expectHeapBlock(const void* data, int bytes) {
        ASSERT_NE(MEM_getname(data), nullptr);
        EXPECT_STREQ(MEM_getname(data), "SYSTEM::STRING");
        EXPECT_EQ(MEM_size(data), bytes);
    }
};

TEST_F(StringTest, InlineUpTo63CharactersThenAnExactHeapBlock) {
    // 63 and 64 sit on either side of the inline limit; 0 checks that empty text still yields a
    // readable c_str().
    for (int length : {0, 1, 63, 64, 200}) {
        const std::string text(static_cast<size_t>(length), 'k');
        STRING s(text.c_str());
        EXPECT_EQ(s.Length(), length);
        EXPECT_EQ(s.Capacity(), length);
        EXPECT_EQ(s.c_str(), text);
        EXPECT_EQ(s.IsInline(), length <= 63) << length;
        if (length > 63) expectHeapBlock(s.c_str(), length + 1);

        STRING copy(s);
        EXPECT_EQ(copy, s);
        EXPECT_EQ(copy.IsInline(), length <= 63);
    }
    // A null pointer is accepted and reads as empty text.
    EXPECT_EQ(STRING(nullptr).Length(), 0);
}

TEST_F(StringTest, CopyOfAShortenedHeapStringIsInline) {
    STRING s(std::string(100, 'a').c_str());
    // Erasing shortens the text to 10 but keeps the block and its capacity of 100. The copy below
    // chooses its storage by length, not capacity, so it fits inline.
    s.EraseRange(s.begin() + 10, s.end());
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 100);
    STRING copy(s);
    EXPECT_TRUE(copy.IsInline());
    EXPECT_EQ(copy, "aaaaaaaaaa");
}

TEST_F(StringTest, SwapAndMoveKeepDataPointersWithTheirOwners) {
    const std::string longText(80, 'L');
    STRING small("short");
    STRING big(longText.c_str());
    // The address is kept so that the checks below can tell a handed-over block from a fresh copy
    // with equal text.
    const char* bigBlock = big.c_str();
    small.swap(big);
    EXPECT_EQ(small.c_str(), bigBlock); // the heap block changes hands
    EXPECT_TRUE(big.IsInline());
    EXPECT_EQ(big, "short");
    EXPECT_EQ(small, longText.c_str());

    STRING a("first"), b("second");
    // Inline characters live inside each object, so here the contents must cross over while each
    // string keeps pointing at its own storage.
    a.swap(b);
    EXPECT_TRUE(a.IsInline() && b.IsInline());
    EXPECT_EQ(a, "second");
    EXPECT_EQ(b, "first");

    // Moving a heap string passes on the block itself and leaves the source empty; an inline
    // source has no block to pass, so its characters end up in the target's own storage.
    STRING moved(std::move(small));
    EXPECT_EQ(moved.c_str(), bigBlock);
    EXPECT_EQ(small.Length(), 0);
    STRING inlineMoved(std::move(b));
    EXPECT_TRUE(inlineMoved.IsInline());
    EXPECT_EQ(inlineMoved, "first");
}

TEST_F(StringTest, AssignmentReleasesTheOldBlockOnce) {
    STRING s(std::string(70, 'x').c_str());
    STRING& same = s;
    // An assignment that released the old block before reading the source would lose the text
    // here.
    s = same; // self-assignment
    EXPECT_EQ(s, std::string(70, 'x').c_str());
    // Going from 70 characters to 4 returns the string to inline storage, so the old block has to
    // be given up at this point.
    s = "tiny";
    EXPECT_TRUE(s.IsInline());
    s = STRING(std::string(90, 'y').c_str());
    EXPECT_EQ(s.Length(), 90);
    STRING t;
    t.Assign(s);
    EXPECT_EQ(t, s);
    t.AssignText("z");
    EXPECT_EQ(t, "z");
}

TEST_F(StringTest, InsertionGrowsByOnePointSeven) {
    struct Case {
        int capacity, length, insert, capacityAfter;
        bool inlineAfter;
    };
    // The expected capacity is the larger of the length needed and 1.7 times the old capacity,
    // rounded down. From 63, one more character needs 64 but 107.1 gives 107; from 10, sixty more
    // need 70, which beats 17.
    const Case cases[] = {
        {100, 100, 1, 170, false}, // heap 100 needing 101
        {10, 10, 10, 20, true},    // stays inline, only the capacity is recorded
        {10, 10, 60, 70, false},   // a heap block of 71 bytes
        {63, 63, 1, 107, false},
    };
    for (const Case& c : cases) {
        STRING s;
        s.initRepeated(c.length, 'a');
        // Capacity equals length in each row, so the insertion below always exceeds it and must
        // take the growth path.
        s.Reserve(c.capacity);
        ASSERT_EQ(s.Capacity(), c.capacity);
        const std::string added(static_cast<size_t>(c.insert), 'b');
        s.InsertRange(s.end(), added.data(), added.data() + added.size());
        EXPECT_EQ(s.Capacity(), c.capacityAfter) << c.capacity << "+" << c.insert;
        EXPECT_EQ(s.IsInline(), c.inlineAfter);
        EXPECT_EQ(s.c_str(), std::string(static_cast<size_t>(c.length), 'a') + added);
        if (!c.inlineAfter) expectHeapBlock(s.c_str(), c.capacityAfter + 1);
    }
}

TEST_F(StringTest, EditingInTheMiddleAndFromItself) {
    STRING s("hello world");
    const char* comma = ",";
    s.InsertRange(s.begin() + 5, comma, comma + 1);
    EXPECT_EQ(s, "hello, world");
    // Removing "hello, " cuts the length from 12 to 5, so index 5 is the terminator and index 6
    // belonged to the longer text.
    s.EraseRange(s.begin(), s.begin() + 7);
    EXPECT_EQ(s, "world");
    EXPECT_EQ(s.begin()[5], 0);
    EXPECT_EQ(s.begin()[6], 0); // vacated bytes are cleared

    // Appending a string to itself while it must move to the heap.
    STRING grow(std::string(40, 'g').c_str());
    grow.Append(grow);
    EXPECT_EQ(grow, std::string(80, 'g').c_str());
    // The source is the string's own last ten characters, giving 80 + 10 = 90. They must be read
    // before the buffer holding them is shifted or released.
    grow.InsertRange(grow.begin(), grow.begin() + 70, grow.end());
    EXPECT_EQ(grow.Length(), 90);

    const char* text = "abcabd";
    const char* sought = "abd";
    // The match starting at 0 fails on its third character, so the search has to resume and find
    // the one at 3. With the range cut to five characters that match is incomplete, and the end
    // pointer reports failure.
    EXPECT_EQ(STRING::FindSequence(text, text + 6, sought, sought + 3), text + 3);
    EXPECT_EQ(STRING::FindSequence(text, text + 5, sought, sought + 3), text + 5);
    // The zeroed fourth byte terminates the three copied characters for the string comparison.
    char copy[4] = {};
    EXPECT_EQ(STRING::CopyChars(text, text + 3, copy), copy + 3);
    EXPECT_STREQ(copy, "abc");
}

TEST_F(StringTest, ConcatenationAcceptsItselfAsAnArgument) {
    STRING a("ab"), b("cd"), s;
    s.Concat(a, b);
    EXPECT_EQ(s, "abcd");
    // The target is also both sources, so the result must be complete before the old text is
    // overwritten.
    s.Concat(s, s);
    EXPECT_EQ(s, "abcdabcd");
    s.ConcatTextString(std::string(70, '-').c_str(), b);
    EXPECT_EQ(s, (std::string(70, '-') + "cd").c_str());
}

TEST_F(StringTest, IntegerText) {
    // INT_MIN is the delicate value: its magnitude does not fit in an int, so simply negating it
    // would overflow.
    const std::pair<int, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-45, "-45"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(STRING(value), text);
        EXPECT_EQ(STRING::ConstructFromIntAt(&value), text);
    }

    struct Case {
        int value, base;
        const char* text;
    };
    // Only base 10 writes a minus sign; in base 16, -1 appears as its unsigned 32-bit pattern.
    // Base 36 is reached with "z" for 35, and base 1 gives empty text.
    const Case inBases[] = {
        {255, 16, "ff"}, {-1, 16, "ffffffff"},         {-1, 10, "-1"}, {0, 2, "0"}, {5, 2, "101"},
        {35, 36, "z"},   {INT_MIN, 10, "-2147483648"}, {7, 1, ""},
    };
    for (const Case& c : inBases) {
        // Base 2 can need 32 digits and a terminator, which sets the least size for a buffer
        // serving every base.
        char buffer[40];
        EXPECT_STREQ(STR_intToText(c.value, buffer, c.base), c.text) << c.value << "/" << c.base;
    }
}

TEST_F(StringTest, RepeatedCharacters) {
    STRING s;
    s.initRepeated(63, '*');
    EXPECT_TRUE(s.IsInline());
    s.initRepeated(64, '*');
    EXPECT_FALSE(s.IsInline());
    expectHeapBlock(s.c_str(), 65);
    EXPECT_EQ(s, std::string(64, '*').c_str());

    // The inline limit counts units, not bytes; the block holds 70 units and a terminator at two
    // bytes each, 142 bytes.
    WSTRING w(70, u'x');
    EXPECT_FALSE(w.IsInline());
    expectHeapBlock(w.c_str(), 2 * 71);
    WSTRING copy(w);
    EXPECT_EQ(std::u16string(copy.c_str()), std::u16string(70, u'x'));
    WSTRING shortCopy(WSTRING(5, u'y'));
    EXPECT_TRUE(shortCopy.IsInline());
    // Short text replaces a 70-unit one. Reading up to the terminator would expose leftover units
    // if it were not rewritten.
    copy = shortCopy;
    EXPECT_EQ(std::u16string(copy.c_str()), u"yyyyy");
}

TEST_F(StringTest, Utf8ToWide) {
    struct Case {
        const char* text;
        std::u16string units;
    };
    // A sequence cut off by the end of the text becomes a single 0 unit, whereas a stray
    // continuation byte becomes 0xFFFD. Four-byte sequences are not decoded: each of their bytes
    // gives its own 0xFFFD.
    const Case cases[] = {
        {"\xC3\xA9", {0x00E9}},
        {"\xC3", {0}},
        {"a\xC3\xA9z", {u'a', 0x00E9, u'z'}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xE2\x82", {0}},
        {"\xE2", {0}},
        {"\x80x", {0xFFFD, u'x'}},
        {"\xF0\x9F\x98\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) {
        // The comparison uses the explicit length because a 0 unit can be part of the result, not
        // just its end.
        const WSTRING w = STRING(c.text).ToWide();
        EXPECT_EQ(std::u16string(w.c_str(), static_cast<size_t>(w.Length())), c.units) << c.text;
    }
    const WSTRING longWide = STRING(std::string(100, 'q').c_str()).ToWide();
    EXPECT_EQ(longWide.Length(), 100);
    EXPECT_EQ(longWide.c_str()[99], u'q');
    EXPECT_EQ(longWide.c_str()[100], 0);
}

TEST_F(StringTest, PlaceholdersAndEscapes) {
    struct Case {
        const char* templ;
        std::vector<const char*> args;
        const char* expected;
    };
    // Arguments are filled in order, argument i replacing every {i}. Text inserted by an argument
    // is not searched again for its own number, but later arguments do see it: "{1}" put in by
    // argument 0 becomes "z". A backslash protects a placeholder and stays in the output.
    const Case cases[] = {
        {"{0} and {0}", {"x"}, "x and x"},
        {"\\{0}", {"x"}, "\\{0}"},
        {"{0} \\{0} {0}", {"x"}, "x \\{0} {0}"},
        {"{0}", {"{0}"}, "{0}"},
        {"{0}-{1}", {"{1}", "z"}, "z-z"},
        {"no placeholder", {"x"}, "no placeholder"},
        {"{1}", {"skipped", "second"}, "second"},
        {"[{0}{0}]",
         {"0123456789012345678901234567890123456789"},
         "[01234567890123456789012345678901234567890123456789012345678901234567890123456789]"},
    };
    for (const Case& c : cases) {
        STRINGFORMAT f{STRING(c.templ)};
        for (const char* a : c.args)
            f.ArgText(a);
        EXPECT_EQ(f.Result(), c.expected) << c.templ;
        // The index counts arguments supplied, including those that matched no placeholder.
        EXPECT_EQ(f.Index(), static_cast<int>(c.args.size()));
    }

    // {1} must not match the start of {10}: argument 10 writes 110 and argument 1 writes 11,
    // giving "11011".
    STRINGFORMAT ten{STRING("{10}{1}")};
    for (int i = 0; i <= 10; ++i)
        ten.ArgInt(i * 11);
    EXPECT_EQ(ten.Result(), "11011");
}

TEST_F(StringTest, FormatFunctions) {
    const int three = 3, seven = 7, minus = -45, zero = 0;
    EXPECT_EQ(SYSTEM::FormatWithTwoInts(STRING("{0}/{1}"), &three, &seven), "3/7");
    EXPECT_EQ(SYSTEM::FormatWithInt(STRING("n={0}"), &minus), "n=-45");
    EXPECT_EQ(SYSTEM::FormatWithInt(STRING("{0}"), &zero), "0");
    EXPECT_EQ(SYSTEM::FormatWithInt(STRING("none"), &three), "none");
    const char* name = "Kane";
    EXPECT_EQ(SYSTEM::FormatWithText(STRING("Goal by {0}!"), &name), "Goal by Kane!");
    EXPECT_EQ(SYSTEM::FormatWithString(STRING("<{0}>"), STRING("s")), "<s>");
    // Arguments fill their own numbers wherever the template puts them.
    EXPECT_EQ(SYSTEM::FormatWithFourStrings(STRING("{3}{1}-{0}{2}"), STRING("a"), STRING("b"),
                                            STRING("c"), STRING("d")),
              "db-ac");
    EXPECT_EQ(SYSTEM::FormatWithStringAndTwoInts(STRING("{0} {2}-{1}"), STRING("FC"), 1, 3),
              "FC 3-1");
    STRING joined;
    // Appending null adds nothing.
    joined.ConcatText(STRING("ab"), "cd").AppendText(nullptr);
    EXPECT_EQ(joined, "abcd");
}

TEST_F(StringTest, WideTextHelpers) {
    const char16_t text[] = u"abc";
    char16_t destination[8];
    // The 0xFFFF fill makes untouched units distinguishable from zeros written as padding.
    std::fill(std::begin(destination), std::end(destination), char16_t(0xFFFF));
    STR_copyWide(destination, text, 8);
    EXPECT_EQ(std::u16string(destination, 3), u"abc");
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(destination[i], 0) << i;
    std::fill(std::begin(destination), std::end(destination), char16_t(0xFFFF));
    STR_copyWide(destination, text, 2);
    EXPECT_EQ(destination[2], 0xFFFF); // no terminator after n units

    char narrow[8];
    // 0x0142 has the low byte 0x42, which is 'B'.
    const char16_t wide[] = {u'A', 0x0142, u'c', u'd', 0};
    // The count excludes the terminator, so the destination needs one byte more than the limit: 4
    // here, and all 8 for the call with 7.
    STR_wideToNarrowN(wide, narrow, 3);
    EXPECT_STREQ(narrow, "ABc"); // low byte of each unit, at most 3
    STR_wideToNarrowN(u"xy", narrow, 7);
    EXPECT_STREQ(narrow, "xy");

    // A text longer than the shared buffer is cut, not written past it.
    const std::u16string longText(1000, u'w');
    const char* cut = STR_wideToNarrow(longText.c_str());
    EXPECT_EQ(std::strlen(cut), static_cast<size_t>(STR_NARROW_MAX));
    EXPECT_STREQ(STR_wideToNarrow(u"name"), "name");
}

} // namespace string_test
