// Packed data: the checked decoder (into a separate block and in place, as the loader unpacks),
// the size readers and the stream walker.
#include "platform/packed_data.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t stated = PACK_getsizechecked(data, size);
    uint32_t walked = 0;
    PACKED_getStreamInfo(data, &walked, size);
    // Keep the output small enough that every input runs quickly.
    if (stated > (1u << 20)) stated = 1u << 20;
    std::vector<uint8_t> out(stated);
    uint32_t unpacked = 0, packed = 0;
    PACK_decodechecked(out.data(), out.size(), data, size, &unpacked, &packed);
    // In place: the input at the end of a block 16 bytes longer than the output.
    std::vector<uint8_t> block(size_t(stated) + 16 > size ? size_t(stated) + 16 : size);
    uint8_t* input = block.data() + block.size() - size;
    if (size) std::memcpy(input, data, size);
    PACK_decodechecked(block.data(), block.size(), input, size, &unpacked, &packed);
    return 0;
}
