// Packs data into the core library's packed form (platform/packed_data.h): an LZ77 encoder with
// hash chains and one step of lazy matching, emitting literal runs and back-references.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tools {

struct PackOptions {
    // Codec bit 0: an extra size field before the unpacked size; the packer stores the packed
    // length of the whole stream in it (readers skip it).
    bool extraField = false;
    // Codec bit 7: 4-byte size fields. Chosen anyway when a size does not fit in 3 bytes.
    bool wideSizes = false;
    // Match candidates tried at each position; more packs tighter and slower.
    int chainLimit = 256;
    bool lazy = true;
};

// The packed stream; empty only when the data is larger than the format can state (4 GiB).
std::vector<uint8_t> packData(const void* data, size_t size, const PackOptions& options = {});

// The packed stream when it is smaller than the data, else a plain copy of the data. Data that
// would itself read as a packed header is always packed, so the result is never ambiguous.
std::vector<uint8_t> packIfSmaller(const void* data, size_t size, const PackOptions& options = {});

} // namespace Tools
