// The match intensity table "intensty.txt": 7 time periods x 9 score differences (-4..+4), one
// digit each, written column by column (the periods of one difference on one line).
#pragma once
#include <string>

namespace Tools {

struct IntensityTable {
    int value[7][9]; // [period][difference + 4], 0-9
};

// False with a message when a value is not a single digit.
bool writeIntensityText(const IntensityTable& table, std::string* out, std::string* error);
// The source form: 7 lines (periods 0-6) of 9 digits (differences -4..+4) separated by blanks;
// "#" starts a comment.
bool parseIntensitySource(const std::string& text, IntensityTable* out, std::string* error);

} // namespace Tools
