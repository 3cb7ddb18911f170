/*
 * Turns a float into decimal text in the language's own form. formatFloat rounds the value, splits
 * it into a whole part and a run of fraction digits, and sets both into the language's number
 * text. The two natives rest on it: one always uses one place and returns the text, the other
 * takes the places from the script and also gives the two parts.
 */
#include "frontend/natives/number_text_natives.h"

#include <cmath>

#include "frontend/native_table.h"
#include "gamedb/language_services.h"
#include "platform/error.h"
#include "system/decimal_rounding.h"

namespace number_text_detail {

// The value truncated toward zero, held to the int range (a value beyond it has no integer
// part an int could carry).
int truncateToInt(float value) {
    // NaN is the only value that differs from itself. It must be caught first, since it would fail
    // both range tests below and reach the cast.
    if (!(value == value)) return 0; // NaN
    const float t = std::trunc(value);
    // 2147483520 is the largest float below 2 to the power 31. Casting a float outside the int
    // range is undefined, so both ends are held before the cast.
    if (t >= 2147483520.0f) return 2147483520;
    if (t <= -2147483648.0f) return -2147483647 - 1;
    return int(t);
}

} // namespace number_text_detail

namespace GUI {

void formatFloat(float value, int decimals, SYSTEM::STRING* text, SYSTEM::STRING* integerPart,
                 SYSTEM::STRING* fractionPart) {
    using number_text_detail::truncateToInt;
    if (decimals > GUI_MAX_DECIMALS) decimals = GUI_MAX_DECIMALS;
    // Rounding comes before the split so that a carry reaches the whole part: 2.96 with one place
    // becomes 3, giving "3" and "0".
    const float x = MATH_roundDecimals(value, decimals);
    const int whole = truncateToInt(x);
    const SYSTEM::STRING wholeText(whole);
    const int scale = decimals < 1 ? 1 : intPower(10, decimals);
    const float fraction = (x - float(whole)) * float(scale);
    const int digits = truncateToInt(fraction);
    // Leading zeros of the fraction: one for every place its value leaves empty.
    SYSTEM::STRING fractionText;
    // For a rounded 2.0625 with 4 places, scale is 10000 and digits is 625. At t = 1000 the
    // quotient is 0 and one "0" is added; at t = 100 it is 6 and the loop stops, giving "0625".
    // The last place is never padded, because digits itself writes at least one figure.
    for (int t = scale / 10; t > 9 && digits / t == 0; t /= 10)
        fractionText.AppendText("0");
    fractionText.Append(SYSTEM::STRING(digits));
    // The language manager is used only when the full text is wanted; each of the three outputs
    // may be null.
    if (text)
        *text = SYSTEM::STRINGFORMAT(LANG_getManager()->getText(GUI_TEXT_DECIMAL_NUMBER))
                    .ArgString(wholeText)
                    .ArgString(fractionText)
                    .Result();
    if (integerPart) *integerPart = wholeText;
    if (fractionPart) *fractionPart = fractionText;
}

void formatFloatOneDecimal(float value, SYSTEM::STRING* text) {
    formatFloat(value, 1, text, nullptr, nullptr);
}

} // namespace GUI

SYSTEM::STRING GuiConvertFloatToStr(float value) {
    SYSTEM::STRING text;
    GUI::formatFloatOneDecimal(value, &text);
    return text;
}

void GuiConvertFloatToStrWithPrecision(GuiResultHandle& result, float value, int decimals) {
    // Refuses what formatFloat would quietly clamp, so a script's mistake shows in the log.
    if (decimals < 0 || decimals > GUI_MAX_DECIMALS) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiConvertFloatToStrWithPrecision: %d decimal places is outside 0 to "
                      "%d; no text\n",
                      decimals, int(GUI_MAX_DECIMALS));
        return;
    }
    SYSTEM::STRING text, integerPart, fractionPart;
    GUI::formatFloat(value, decimals, &text, &integerPart, &fractionPart);
    result.Field("valueStr").SetString(text);
    result.Field("integerPart").SetString(integerPart);
    result.Field("fractionPart").SetString(fractionPart);
}
