// The decimal-number texts of the story and transfer screens: a value rounded to a number of
// places and written through the language's number text (text 5426: "{0}" the integer part, "{1}"
// the fraction's digits, the separator the language's own), and the two natives that give it to
// the scripts.
#pragma once
#include "system/string.h"

class GuiResultHandle;

enum : int {
    GUI_TEXT_DECIMAL_NUMBER = 5426,
    // A float holds about nine significant digits; more places only write noise, and ten to the
    // power ten leaves the 32-bit integers the fraction is taken in.
    GUI_MAX_DECIMALS = 9,
};

namespace GUI {
// The value rounded to `decimals` places (MATH_roundDecimals) as text 5426, with the integer
// part's and the fraction's texts. The fraction keeps its leading zeros ("05" for 3.05 with 2
// places) and is "0" with no places. Places above 9 are taken as 9.
void formatFloat(float value, int decimals, SYSTEM::STRING* text, SYSTEM::STRING* integerPart,
                 SYSTEM::STRING* fractionPart);
// The text with one decimal place (prices, budgets).
void formatFloatOneDecimal(float value, SYSTEM::STRING* text);
} // namespace GUI

SYSTEM::STRING GuiConvertFloatToStr(float value);
// "valueStr", "integerPart", "fractionPart"; places outside 0..9 are refused with an error line
// and an empty reply.
void GuiConvertFloatToStrWithPrecision(GuiResultHandle& result, float value, int decimals);
