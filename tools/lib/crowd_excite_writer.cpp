/*
 * Converts crowd-excitement settings from text to records and from records to packed bytes. The
 * parser checks the number of fields and the two flags but leaves the byte range to the packer, so
 * a percent of 300 parses and is refused when the table is built. Both steps clear their output
 * first and stop at the first bad entry, leaving the earlier ones in place.
 */
#include "tools/lib/crowd_excite_writer.h"

#include <sstream>

namespace Tools {

bool buildCrowdExciteTable(const std::vector<CrowdExciteRecord>& records, std::vector<uint8_t>* out,
                           std::string* error) {
    out->clear();
    for (size_t i = 0; i < records.size(); ++i) {
        const CrowdExciteRecord& r = records[i];
        const int fields[5] = {r.eventId, r.percent, r.duration, r.rampUp, r.fade};
        // All five numbers are checked before the first is stored, so a failure never leaves part
        // of a record in the output.
        for (int f : fields)
            if (f < 0 || f > 255) {
                *error = "record " + std::to_string(i) + ": " + std::to_string(f) +
                         " does not fit a byte";
                return false;
            }
        for (int f : fields)
            out->push_back(uint8_t(f));
        out->push_back(r.additive ? 1 : 0);
        out->push_back(r.seconds ? 1 : 0);
        // Five numbers and two flags make seven bytes; this one completes the eight.
        out->push_back(0);
    }
    return true;
}

bool parseCrowdExciteText(const std::string& text, std::vector<CrowdExciteRecord>* out,
                          std::string* error) {
    out->clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        int v[7];
        int n = 0;
        while (n < 7 && fields >> v[n])
            ++n;
        // Skips blank and comment-only lines. A line such as "abc" also yields no number but is
        // not at its end, so it falls through to the error.
        if (n == 0 && fields.eof()) continue;
        std::string rest;
        // The flags are looked at only once seven numbers were read, as the later entries of v are
        // otherwise unset. Any eighth word is an error.
        if (n != 7 || (fields >> rest) || v[5] < 0 || v[5] > 1 || v[6] < 0 || v[6] > 1) {
            *error =
                "line " + std::to_string(number) +
                ": expected event, percent, duration, ramp, fade, additive (0/1), seconds (0/1)";
            return false;
        }
        out->push_back({v[0], v[1], v[2], v[3], v[4], v[5] != 0, v[6] != 0});
    }
    return true;
}

} // namespace Tools
