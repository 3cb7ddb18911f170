/*
 * Lays the controller settings out as one fixed-size block in memory and writes it to disk in a
 * single call. The block starts out zeroed, so reserved bytes and unused name bytes need no code
 * of their own.
 */
#include "tools/lib/mappings_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Tools {

namespace mappings_writer_detail {
void put32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
} // namespace mappings_writer_detail

std::vector<uint8_t> mappingsBlock(const MappingsImage& image) {
    using mappings_writer_detail::put32;
    std::vector<uint8_t> block(4595, 0);
    block[0] = image.keyboardCustomised ? 1 : 0;
    for (int i = 0; i < 12; ++i) {
        // The twelve pairs fill bytes 1 to 96; bytes 97 to 108 stay zero before the mode.
        put32(&block[size_t(1 + 8 * i)], image.keyPairs[i][0]);
        put32(&block[size_t(5 + 8 * i)], image.keyPairs[i][1]);
    }
    block[109] = image.mode;
    for (size_t m = 0; m < 65; ++m) {
        // Records are 69 bytes: 44 + 1 + 12 x 2. The last ends at 110 + 65 x 69 = 4595, the block
        // size.
        uint8_t* record = &block[110 + 69 * m];
        const MappingsModel& model = image.models[m];
        // Copying at most 43 bytes leaves the 44th zero, so the name is always terminated.
        std::memcpy(record, model.name.data(), model.name.size() < 43 ? model.name.size() : 43);
        record[44] = model.customised ? 1 : 0;
        for (int i = 0; i < 12; ++i) {
            record[45 + 2 * i] = uint8_t(uint16_t(model.values[i]));
            record[46 + 2 * i] = uint8_t(uint16_t(model.values[i]) >> 8);
        }
    }
    return block;
}

bool writeMappings(const std::string& path, const MappingsImage& image) {
    std::error_code ec;
    const std::filesystem::path file(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    const std::vector<uint8_t> block = mappingsBlock(image);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    // A folder that could not be made shows up here too, since the open then fails and the write
    // does nothing.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
