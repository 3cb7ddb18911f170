// Environment images for the software reverberation: one graph of filter and effect nodes per
// output count 1-6, big-endian.
#pragma once
#include <cstdint>
#include <vector>

namespace Tools {

struct EnvImageNode {
    int type; // 0 input .. 9 tee
    int tag;  // output tag (a tee may carry two in its nibbles)
    std::vector<int16_t>
        params; // the 16-bit parameters, in record order after the first 2 or 4 bytes
};

struct EnvImageEdge {
    uint32_t from, to;
    int selector; // 1 or 2
    int slot;     // 1 or 2
};

struct EnvImageGraph {
    std::vector<EnvImageNode> nodes;
    std::vector<EnvImageEdge> edges;
};

// graphs[k - 1] is the graph for k outputs (an empty one has no nodes).
std::vector<uint8_t> writeEnvironmentImage(const EnvImageGraph (&graphs)[6], int formatLevel = 10);

} // namespace Tools
