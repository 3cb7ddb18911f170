/*
 * Converts chant records between their text form and the 20-byte binary table. The parser checks
 * only the shape of a line; the ranges and the name length are checked when the table is built.
 */
#include "tools/lib/chant_table_writer.h"

#include <sstream>

namespace Tools {

bool buildChantTable(const std::vector<ChantTableRecord>& records, std::vector<uint8_t>* out,
                     std::string* error) {
    out->clear();
    // Records are checked as they are written, so after a failure the output still holds the ones
    // before it.
    for (const ChantTableRecord& r : records) {
        if (r.name.empty() || r.name.size() > 12) {
            *error = "chant name \"" + r.name + "\" must have 1 to 12 characters";
            return false;
        }
        if (r.kind < 1 || r.kind > 3 || r.category < 0 || r.category > 16) {
            *error = "chant \"" + r.name + "\": kind 1-3 and category 0-16";
            return false;
        }
        const uint32_t key = uint32_t(r.key);
        for (int i = 0; i < 4; ++i)
            out->push_back(uint8_t(key >> (8 * i)));
        out->push_back(uint8_t(r.kind));
        out->push_back(0);
        out->push_back(uint8_t(r.category));
        out->push_back(0);
        // Pads with zeros to a fixed 12 bytes; a name of exactly 12 characters has no closing
        // zero.
        for (size_t i = 0; i < 12; ++i)
            out->push_back(i < r.name.size() ? uint8_t(r.name[i]) : 0);
    }
    return true;
}

bool parseChantTableText(const std::string& text, std::vector<ChantTableRecord>* out,
                         std::string* error) {
    out->clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        ChantTableRecord r;
        if (!(fields >> r.kind)) {
            // Reaching the end without finding a number means a blank or comment-only line; other
            // text there is an error.
            if (fields.eof()) continue;
            *error = "line " + std::to_string(number) + ": expected kind key category name";
            return false;
        }
        std::string rest;
        // The text puts the kind first, the binary record the key. A fifth word makes the last
        // read succeed and rejects the line.
        if (!(fields >> r.key >> r.category >> r.name) || (fields >> rest)) {
            *error = "line " + std::to_string(number) + ": expected kind key category name";
            return false;
        }
        out->push_back(r);
    }
    return true;
}

} // namespace Tools
