// Writer of the saved controller settings (mappings.dat): the 4595-byte mapping block,
// little-endian: keyboard flag, 12 key pairs, 12 reserved bytes, the mapping mode, then 65 model
// records {name (44 bytes), customised flag, 12 layout values as int16}.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct MappingsModel {
    std::string name; // at most 43 bytes are kept
    bool customised = false;
    int16_t values[12] = {};
};

struct MappingsImage {
    bool keyboardCustomised = false;
    int32_t keyPairs[12][2] = {}; // {scan code, button bits}
    uint8_t mode = 1;
    MappingsModel models[65];
};

std::vector<uint8_t> mappingsBlock(const MappingsImage& image);
// Creates the folders and writes the file; false (with a message on stderr) on failure.
bool writeMappings(const std::string& path, const MappingsImage& image);

} // namespace Tools
