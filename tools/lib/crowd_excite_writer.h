// The crowd-excitement table "c_excite.bin": 8-byte records, one per event modifier.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct CrowdExciteRecord {
    int eventId;  // the match event that arms the modifier (0-255)
    int percent;  // value in percent (0-255)
    int duration; // total length
    int rampUp;
    int fade;
    bool additive;
    bool seconds; // the three lengths are in seconds rather than ticks
};

// False with a message when a field does not fit its byte.
bool buildCrowdExciteTable(const std::vector<CrowdExciteRecord>& records, std::vector<uint8_t>* out,
                           std::string* error);
// Reads the text form: one record a line, "event percent duration ramp fade additive seconds"
// (numbers; additive and seconds 0 or 1); "#" starts a comment.
bool parseCrowdExciteText(const std::string& text, std::vector<CrowdExciteRecord>* out,
                          std::string* error);

} // namespace Tools
