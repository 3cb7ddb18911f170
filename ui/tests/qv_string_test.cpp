/*
 * Checks the reference-counted byte string QVStringC: how copies share a record until one is
 * edited, the 16-bit name hash, byte editing, formatting, and the UTF-8 helpers. The byte
 * operations count bytes while the UTF8_ ones count characters, and the two treat a negative start
 * differently, so each family has its own tests. The strings are locals of each test, and the
 * fixture declines the runtime start.
 */
#include "ui/tests/vex_test_host.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class QVStringTest : public VexTestHost {
  protected:
    bool StartRuntime() const override { return false; }
};

TEST_F(QVStringTest, CopiesShareOneRecordAndEditingCopiesFirst) {
    QVStringC a("abc"), b("abc");
    // Strings built separately from equal text do not share a record; only copying and assigning
    // share one.
    EXPECT_NE(a.Record(), b.Record());
    EXPECT_TRUE(a.Equal(b));
    b = a;
    EXPECT_EQ(a.Record(), b.Record());
    EXPECT_EQ(a.GetInternalRefCount(), 2);
    b.Append("def");
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(b.c_str(), "abcdef");
    EXPECT_EQ(a.GetInternalRefCount(), 1);
    // Self-assignment and appending a string to itself.
    QVStringC& alias = a;
    a = alias;
    // The source is the string's own buffer, so its bytes must still be readable after the buffer
    // has grown.
    a.Append(alias);
    EXPECT_STREQ(a.c_str(), "abcabc");
}

TEST_F(QVStringTest, EmptyMeansTheSharedRecord) {
    QVStringC s("abcdefg");
    EXPECT_EQ(s.Delete(0, s.Size()), 0);
    EXPECT_TRUE(s.IsEmpty());
    QVStringC r;
    r.Reserve(8);
    EXPECT_EQ(r.Size(), 0);
    // IsEmpty asks whether the string is on the shared record, not whether its length is 0: after
    // Reserve the string owns a buffer and is no longer "empty". Use Size() to ask about the text.
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_GE(r.GetInternalMaxSize(), 8);
    // The capacity has the form 4k + 3, which leaves one byte of a multiple of four for the
    // terminator. For a request of 8 the smallest such value is 11.
    EXPECT_EQ(r.GetInternalMaxSize() & 3, 3);
}

TEST_F(QVStringTest, HashIsCaseInsensitiveFnvCutTo16Bits) {
    // The hash of the empty text is the low word of the 32-bit FNV start value 0x811C9DC5. A
    // result of 0 is reserved for a cache not yet filled.
    const struct {
        const char* text;
        uint16_t hash;
    } cases[] = {
        {"prototype", 1689},  {"PROTOTYPE", 1689}, {"__proto__", 27581},
        {"", 0x9DC5},         {"dkis", 0x4567}, // FNV low word 0: kept apart from "not computed"
        {"\xC3\xA9", 0x68C1},                   // bytes above 0x7F enter sign-extended
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVStringC::CalculateHashValue(c.text), c.hash) << c.text;

    QVStringC upper("OnPress"), lower("onpress");
    upper.UpdateHashValue();
    EXPECT_FALSE(upper.EqualNoCaseHash(lower)); // the other's cache is still 0
    lower.UpdateHashValue();
    EXPECT_TRUE(upper.EqualNoCaseHash(lower));
    EXPECT_FALSE(upper.Equal(lower));
    upper.Append("x");
    EXPECT_EQ(upper.GetHashValue(), 0); // editing clears the cache
}

TEST_F(QVStringTest, ByteEditingOperations) {
    QVStringC s("abcdefg");
    // Delete answers the new length: 7 - 3 = 4.
    EXPECT_EQ(s.Delete(2, 3), 4);
    EXPECT_STREQ(s.c_str(), "abfg");
    QVStringC t("abcdefg");
    // A count of 0 empties the whole string; it does not mean "delete nothing".
    EXPECT_EQ(t.Delete(2, 0), 0);
    EXPECT_TRUE(t.IsEmpty());
    QVStringC u("abcdef");
    EXPECT_EQ(u.Delete(-2, 3), 5); // start below 0: the range [0, 1)
    EXPECT_STREQ(u.c_str(), "bcdef");

    const QVStringC six("abcdef");
    // The range is [-2, 1) cut to [0, 1), so the part below 0 uses up the count.
    EXPECT_STREQ(six.Substring(-2, 3).c_str(), "a");
    EXPECT_STREQ(six.Substring(4, 10).c_str(), "ef");
    EXPECT_TRUE(six.Substring(6, 1).IsEmpty());
    EXPECT_TRUE(six.Left(0).IsEmpty());
    // When the whole text is asked for, the same record comes back and nothing is copied.
    EXPECT_EQ(six.Left(10).Record(), six.Record());
    EXPECT_STREQ(six.SubstringFrom(4).c_str(), "ef");
    EXPECT_EQ(six.SubstringFrom(-1).Record(), six.Record());
    EXPECT_EQ(six.Find("cd", 0), 2);
    EXPECT_EQ(six.Find("cd", 3), -1);
    EXPECT_EQ(six.FindChar('f', -4), 5);
    EXPECT_EQ(six.Compare("abcdeg"), -1);
    // 0xE9 is 233 unsigned and sorts above "z" (122); as a signed char it would be -23 and sort
    // below.
    EXPECT_TRUE(QVStringC("\xE9") > QVStringC("z")); // unsigned byte order

    QVStringC amp("a=1&");
    EXPECT_TRUE(amp.RemoveSuffix("&"));
    EXPECT_STREQ(amp.c_str(), "a=1");
    EXPECT_FALSE(amp.RemoveSuffix("&"));

    QVStringC counted("x");
    // The count bounds the bytes taken from the source, so "w" is left out and a count of 0 adds
    // nothing.
    counted.AppendCount("yzw", 2);
    counted.AppendCount("q", 0);
    EXPECT_STREQ(counted.c_str(), "xyz");
    EXPECT_STREQ(("<" + QVStringC("b")).c_str(), "<b");
}

TEST_F(QVStringTest, FormatGrowsPastItsFirstGuess) {
    QVStringC s;
    s.Format("%s", std::string(500, 'x').c_str());
    EXPECT_EQ(s.Size(), 500);
    // Format replaces the former text, here 500 bytes, and does not append to it.
    s.Format("%d", 7);
    EXPECT_STREQ(s.c_str(), "7");
}

// Texts beyond 64 KB (large native replies) are held whole.
TEST_F(QVStringTest, TextsOver64KBKeepEveryByte) {
    // A length held in 16 bits would wrap here: 100000 - 65536 = 34464.
    const std::string big(100000, 'a');
    QVStringC s(big.c_str());
    EXPECT_EQ(s.Size(), 100000);
    s.Append("tail");
    EXPECT_EQ(s.Size(), 100004);
    EXPECT_STREQ(s.c_str() + 100000, "tail");
    QVStringC grown;
    // Reaches the same limit by growth in steps: the 66th append takes the length from 65000 to
    // 66000, past 65535.
    for (int i = 0; i < 70; ++i)
        grown.Append(std::string(1000, 'b').c_str());
    EXPECT_EQ(grown.Size(), 70000);
    EXPECT_EQ(grown.SubstringFrom(69998).Size(), 2);
}

TEST_F(QVStringTest, Utf8CharacterSizesAndCodePoints) {
    EXPECT_EQ(QVStringC::UTF8_GetCharacterSize("\xC3\xA9"), 2);
    EXPECT_EQ(QVStringC::UTF8_GetCharacterSize("\xE2\x82\xAC"), 3);
    EXPECT_EQ(QVStringC::UTF8_GetCharacterSize("\xF0\x9F\x98\x80"), 4);
    EXPECT_EQ(QVStringC::UTF8_GetCharacterSize("\x80\x80\x80\x80"), 4); // stray continuation
    EXPECT_EQ(QVStringC::UTF8_GetCharacter("\xC3\xA9"), 0xE9);
    EXPECT_EQ(QVStringC::UTF8_GetCharacter("\xE2\x82\xAC"), 0x20AC);
    EXPECT_EQ(QVStringC::UTF8_GetCharacter("\xF0\x9F\x98\x80"), 0x1F600);
    const struct {
        int32_t codePoint;
        const char* bytes;
    } encodings[] = {{0x41, "A"},
                     {0xE9, "\xC3\xA9"},
                     {0x20AC, "\xE2\x82\xAC"},
                     {0x1F600, "\xF0\x9F\x98\x80"},
                     {0xD800, "\xEF\xBF\xBD"},   // a surrogate is not written
                     {0x110000, "\xEF\xBF\xBD"}, // nor a value beyond the code space
                     {-5, "\xEF\xBF\xBD"}};
    for (const auto& e : encodings) {
        // Four bytes for the longest encoding and one that stays zero, so the text is terminated
        // whether or not UTF8_SetCharacter writes a terminator.
        char buffer[5] = {};
        const int n = QVStringC::UTF8_SetCharacter(buffer, e.codePoint);
        // The size overload must agree with what is written, also for refused code points, which
        // become the three bytes of U+FFFD.
        EXPECT_EQ(n, QVStringC::UTF8_GetCharacterSize(e.codePoint));
        EXPECT_STREQ(buffer, e.bytes) << e.codePoint;
    }
    EXPECT_TRUE(QVStringC::UTF8_IsValid(0x10FFFF));
    EXPECT_FALSE(QVStringC::UTF8_IsValid(0x110000));
}

TEST_F(QVStringTest, MalformedUtf8ReadsAsReplacementWithoutOverrun) {
    // A malformed sequence reads as one U+FFFD and is stepped over by firstSize bytes. In the
    // second row 2 bytes are skipped and "z" follows, giving 2 characters; in the last row "(" is
    // taken as part of the sequence, giving 1.
    const struct {
        const char* text;
        int firstSize;
        int32_t firstCode;
        int characters;
    } cases[] = {
        {"\xC0\xAF", 2, 0xFFFD, 1},         // overlong "/"
        {"\xC0\x80z", 2, 0xFFFD, 2},        // overlong zero does not end the text
        {"\xE0\x80\xAF", 3, 0xFFFD, 1},     // overlong three-byte form
        {"\xED\xA0\x80", 3, 0xFFFD, 1},     // surrogate
        {"\xF4\x90\x80\x80", 4, 0xFFFD, 1}, // beyond 0x10FFFF
        {"\xE2\x82", 2, 0xFFFD, 1},         // cut off by the terminator
        {"\xF0", 1, 0xFFFD, 1},             // lead byte alone
        {"\xC3(", 2, 0xFFFD, 1},            // continuation byte missing
    };
    for (const auto& c : cases) {
        // Copied to the heap, exactly sized, so that a read past the terminator is caught.
        const size_t n = std::strlen(c.text) + 1;
        std::vector<char> heap(c.text, c.text + n);
        EXPECT_EQ(QVStringC::UTF8_GetCharacterSize(heap.data()), c.firstSize) << c.text;
        EXPECT_EQ(QVStringC::UTF8_GetCharacter(heap.data()), c.firstCode) << c.text;
        EXPECT_EQ(QVStringC::UTF8_GetSize(heap.data()), c.characters) << c.text;
    }
}

TEST_F(QVStringTest, Utf8IndexingAndSearch) {
    // The literal is split because "b" is a hex digit and would otherwise be read into the \xA9
    // escape.
    const char* text = "a\xC3\xA9"
                       "b";
    EXPECT_EQ(QVStringC::UTF8_GetSize(text), 3);
    // Index 3 is the end of the text, after 1 + 2 + 1 bytes, and still has an address; one further
    // gives null.
    EXPECT_EQ(QVStringC::UTF8_GetBuffer(text, 3), text + 4);
    EXPECT_EQ(QVStringC::UTF8_GetBuffer(text, 4), nullptr);

    const QVStringC four("\xC3\xA9"
                         "bcd");
    // Unlike the byte Substring, a start below 0 costs nothing: the count becomes 2 + 1 = 3
    // characters from the start.
    EXPECT_STREQ(four.UTF8_Substring(-1, 2).c_str(), "\xC3\xA9"
                                                     "bc"); // count grows by -start
    EXPECT_STREQ(four.UTF8_Substring(1, 10).c_str(), "bcd");
    EXPECT_TRUE(four.UTF8_Substring(4, 1).IsEmpty());
    EXPECT_TRUE(four.UTF8_Substring(1, 0).IsEmpty());
    EXPECT_STREQ(four.UTF8_SubstringFrom(2).c_str(), "cd");
    EXPECT_EQ(four.UTF8_Find("c", 0), 2); // a character index, not the byte offset 3
    EXPECT_EQ(four.UTF8_Find("\xC3\xA9", 1), -1);
    EXPECT_EQ(four.UTF8_Find("b", 9), -1);
    EXPECT_EQ(four.UTF8_Length(), 4);

    QVStringC one;
    one.FromCharacter(0x20AC);
    EXPECT_STREQ(one.c_str(), "\xE2\x82\xAC");
}

TEST_F(QVStringTest, CaseMappingChangesAsciiOnlyAndCopiesShared) {
    QVStringC s("\xC3\xA9t\xC3\xA9 Ab");
    // Both names share one record here, so ToUpper has to copy before it writes, or s would change
    // too.
    QVStringC shared = s;
    shared.ToUpper();
    EXPECT_STREQ(shared.c_str(), "\xC3\xA9T\xC3\xA9 AB");
    EXPECT_STREQ(s.c_str(), "\xC3\xA9t\xC3\xA9 Ab");
    // Malformed bytes are left as they are, not re-encoded over their neighbours.
    QVStringC bad("\xC0\xAFX\xE2");
    bad.ToLower();
    EXPECT_STREQ(bad.c_str(), "\xC0\xAFx\xE2");
}

} // namespace
