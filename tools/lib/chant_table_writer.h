// The chant table "chants.bin" (20-byte records) and its text form.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct ChantTableRecord {
    int key;          // team id, chant type or player id
    int kind;         // 1 team, 2 chant type, 3 first record of the player section
    int category;     // 0-16
    std::string name; // at most 12 characters, the stream file without ".asf"
};

// False with a message when a name is too long or a field does not fit.
bool buildChantTable(const std::vector<ChantTableRecord>& records, std::vector<uint8_t>* out,
                     std::string* error);
// One record a line: "kind key category name"; "#" starts a comment.
bool parseChantTableText(const std::string& text, std::vector<ChantTableRecord>* out,
                         std::string* error);

} // namespace Tools
