/*
 * Converts the intensity table between its source text and its game text. The source has a line
 * per period, while the output is transposed to a line per score difference. Both directions
 * return false on bad input, with a message if the caller passed a string for it.
 */
#include "tools/lib/intensity_writer.h"

#include <sstream>
#include <vector>

namespace Tools {

bool writeIntensityText(const IntensityTable& table, std::string* out, std::string* error) {
    // Built aside so that *out stays untouched when a value is rejected.
    std::string text;
    for (int column = 0; column < 9; ++column) {
        for (int row = 0; row < 7; ++row) {
            const int v = table.value[row][column];
            if (v < 0 || v > 9) {
                if (error)
                    *error = "intensity " + std::to_string(v) + " at period " +
                             std::to_string(row) + ", difference " + std::to_string(column - 4) +
                             " is not a digit";
                return false;
            }
            if (row > 0) text += ' ';
            text += char('0' + v);
        }
        text += '\n';
    }
    *out = text;
    return true;
}

bool parseIntensitySource(const std::string& text, IntensityTable* out, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int row = 0, lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::vector<int> values;
        int v = 0;
        while (fields >> v)
            values.push_back(v);
        // Reading stops at the line's end or at something that is no number; eof tells them apart,
        // so "1 2 x" is not clean.
        const bool clean = fields.eof();
        if (values.empty() && clean) continue;
        if (!clean || values.size() != 9 || row >= 7) {
            if (error)
                *error = "line " + std::to_string(lineNumber) +
                         ": a period needs 9 numbers, and there are 7 periods";
            return false;
        }
        // Rows are stored as they are read, so a later error leaves the table partly filled.
        for (int c = 0; c < 9; ++c)
            out->value[row][c] = values[c];
        ++row;
    }
    if (row != 7) {
        if (error) *error = "7 periods needed, " + std::to_string(row) + " given";
        return false;
    }
    return true;
}

} // namespace Tools
