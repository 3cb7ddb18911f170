// The decimal-number texts of the story screens: the power of ten, the rounding rule, the text's
// integer part and fraction, and the two natives over the default English texts.
#include "frontend/native_table.h"
#include "frontend/natives/number_text_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "platform/tests/alert_capture.h"
#include "system/decimal_rounding.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace number_text_test {

std::string ntCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

TEST(DecimalRounding, IntPowerWrapsAndDividesAsIntegers) {
    struct Case {
        int base, exponent, expected;
    };
    // A negative exponent gives the integer quotient of 1 and the positive power: 10 to the -1 is
    // 1 / 10 = 0, while -1 to the -3 is 1 / -1 = -1. With base 0 the answer is 0. At the top end,
    // 2 to the 31 is one more than INT_MAX and comes out as INT_MIN.
    const Case cases[] = {
        {10, 0, 1},       {10, 1, 10},  {10, 3, 1000}, {3, 5, 243}, {-2, 3, -8},
        {2, 31, INT_MIN}, // 32-bit arithmetic wraps
        {1, -3, 1},       {-1, -3, -1}, {-1, -2, 1},   {10, -1, 0}, {0, -2, 0}, // never 1 / 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(GUI::intPower(c.base, c.exponent), c.expected) << c.base << "^" << c.exponent;
}

TEST(DecimalRounding, TheDigitAfterTheLastPlaceDecides) {
    struct Case {
        float value;
        int decimals;
        float rounded;
    };
    // The digit is read one place beyond those kept. For 12.345 to two places, 12345 ends in 5, so
    // the result is 12.35; for 4.2 to none, 42 ends in 2, so it stays 4.
    const Case cases[] = {
        {2.25f, 1, 2.3f}, // 10 x 22.5 is 225: last digit 5 rounds up
        {2.24f, 1, 2.2f}, {2.26f, 1, 2.3f}, {12.345f, 2, 12.35f}, {4.2f, 0, 4.0f}, {4.5f, 0, 5.0f},
        {7.0f, 2, 7.0f},  {0.5f, 3, 0.5f},  {4.6f, -1, 5.0f}, // fewer than 0 places: whole numbers,
                                                              // not a division by 0
    };
    // Results are expected 0.00001 above the rounded value, so 2.25 to one place is 2.30001.
    // EXPECT_FLOAT_EQ allows four units in the last place, less than 0.000004 for these values, so
    // a result without that addition fails.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MATH_roundDecimals(c.value, c.decimals), c.rounded + 0.00001f)
            << c.value << " to " << c.decimals;
}

// Unlike the rounding tests above, these need the default databases, because the language's number
// text joins the two parts.
class NumberText : public frontend_test::WorldTest {};

TEST_F(NumberText, IntegerPartAndFractionWithItsLeadingZeros) {
    struct Case {
        float value;
        int decimals;
        const char *integerPart, *fraction;
    };
    // The fraction keeps the zeros after the point: 3.05 to two places gives "05", not "5".
    // Rounding comes before the split, so 99.96 to one place carries into the integer part and
    // gives "100" and "0". With no places asked for, the fraction is still "0".
    const Case cases[] = {
        {7.0f, 1, "7", "0"},     {12.345f, 2, "12", "35"}, {0.5f, 3, "0", "500"},
        {7.0f, 2, "7", "00"}, // one "0" for the empty place, then the fraction's value 0
        {4.2f, 0, "4", "0"},     {3.05f, 2, "3", "05"},    {2.25f, 1, "2", "3"},
        {1.001f, 3, "1", "001"}, {99.96f, 1, "100", "0"},
    };
    for (const Case& c : cases) {
        SYSTEM::STRING text, integerPart, fraction;
        GUI::formatFloat(c.value, c.decimals, &text, &integerPart, &fraction);
        EXPECT_STREQ(integerPart.c_str(), c.integerPart) << c.value << " to " << c.decimals;
        EXPECT_STREQ(fraction.c_str(), c.fraction) << c.value << " to " << c.decimals;
        // The language's number text joins them.
        EXPECT_EQ(std::string(text.c_str()), std::string(c.integerPart) + "." + c.fraction);
    }
}

TEST_F(NumberText, TheNativesAnswerTheTextAndItsParts) {
    // This native takes no number of places and gives one: 2.25 rounds up to "2.3", and a whole 7
    // still gets its ".0".
    EXPECT_EQ(ntCall("GuiConvertFloatToStr?value=2.25"), "2.3");
    EXPECT_EQ(ntCall("GuiConvertFloatToStr?value=7"), "7.0");
    const std::string reply = ntCall("GuiConvertFloatToStrWithPrecision?value=0.5&decimals=3");
    EXPECT_EQ(frontend_test::replyValue(reply, "valueStr"), "0.500");
    EXPECT_EQ(frontend_test::replyValue(reply, "integerPart"), "0");
    EXPECT_EQ(frontend_test::replyValue(reply, "fractionPart"), "500");
}

TEST_F(NumberText, PlacesBeyondAFloatsDigitsAreRefusedAloud) {
    // One value on each side of the accepted range. MATH_roundDecimals takes -1 as whole numbers,
    // so this refusal is the native's own.
    for (const char* decimals : {"10", "-1"}) {
        // A new capture for each pass, so the alert raised for "10" cannot satisfy the check for
        // "-1".
        platform_test::AlertCapture alerts;
        const std::string reply =
            ntCall(std::string("GuiConvertFloatToStrWithPrecision?value=1.5&decimals=") + decimals);
        EXPECT_EQ(frontend_test::replyValue(reply, "valueStr"), "?") << decimals;
        EXPECT_TRUE(alerts.saw("GuiConvertFloatToStrWithPrecision")) << decimals;
    }
}

} // namespace number_text_test
