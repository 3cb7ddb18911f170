// Text conversions to UTF-8 and the decimal text of floats in the menus' replies.
#include "system/text_conversion.h"

#include "platform/mem/tests/heap_checked_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TextConversion : public HeapCheckedTest {};

std::string bytes(const SYSTEM::STRING& s) {
    return std::string(s.c_str(), size_t(s.Length()));
}

TEST_F(TextConversion, FloatsAsTheRepliesWriteThem) {
    const std::pair<float, const char*> cases[] = {
        {2.5f, "2.5"},
        {0.05f, "0.05"},
        {2.0f, "2.000000000"},
        {-2.5f, "-2.5"},
        {-0.5f, "-0.5"},
        {0.0f, "0.000000000"},
        {12.75f, "12.75"},
        // Eight zeros at most, then the digit the float's error leaves.
        {1e-9f, "0.000000009"},
    };
    for (const auto& [x, text] : cases)
        EXPECT_EQ(bytes(STR_fromFloatTenths(x)), text) << x;
    // Beyond every integer type the value is held to a bound rather than converted undefined.
    for (float huge : {3.0e38f, -3.0e38f, __builtin_inff()}) {
        const std::string text = bytes(STR_fromFloatTenths(huge));
        EXPECT_EQ(text.substr(text.size() - 10), ".000000000") << huge;
        EXPECT_EQ(text.find(huge < 0 ? "-92000" : "92000"), 0u) << text;
    }
    EXPECT_EQ(bytes(STR_fromFloatTenths(__builtin_nanf(""))), "0.000000000");
}

TEST_F(TextConversion, SixteenAndEightBitTextBecomeUtf8) {
    const char16_t word[] = {u'A', 0x00E9, 0x20AC, 0};
    EXPECT_EQ(bytes(WideString(word).ToUtf8()), "\x41\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(bytes(WideString(u"").ToUtf8()), "");
    EXPECT_EQ(bytes(WideString(nullptr).ToUtf8()), "");
    // A surrogate pair is two units, each encoded alone.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(bytes(WideString(pair).ToUtf8()), "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(bytes(Utf8FromLatin1(SYSTEM::STRING("caf\xE9"))), "caf\xC3\xA9");
    char out[8] = {};
    char* cursor = out;
    Utf8EncodeCodePoint(&cursor, 0x1F600);
    EXPECT_EQ(cursor - out, 4);
    EXPECT_EQ(std::string(out), "\xF0\x9F\x98\x80");
}

TEST_F(TextConversion, SixtyThreeUnitsStayInlineAndSixtyFourTakeABlock) {
    std::u16string text(63, u'x');
    const int before = MEM_totalfree(0);
    {
        WideString inlineText(text.c_str());
        EXPECT_TRUE(inlineText.IsInline());
        EXPECT_EQ(MEM_totalfree(0), before);
        text += u'y';
        WideString heapText(text.c_str());
        EXPECT_FALSE(heapText.IsInline());
        EXPECT_EQ(heapText.Length(), 64);
        EXPECT_EQ(bytes(heapText.ToUtf8()), std::string(63, 'x') + "y");
        EXPECT_GE(before - MEM_totalfree(0), 130) << "(64 + 1) units of two bytes";
    }
}

} // namespace
