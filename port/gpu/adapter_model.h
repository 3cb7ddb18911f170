// What an adapter offers: display modes, the formats it accepts for the display, depth buffers
// and textures, its identity and its capabilities. Both back ends answer the adapter queries
// from one of these; the recording back end lets tests script it.
#pragma once
#include "port/gpu/gpu_types.h"

#include <vector>

namespace port::gpu {

struct AdapterModel {
    AdapterIdentifier identifier{};
    DisplayMode desktop{};
    std::vector<DisplayMode> modes;
    // Formats accepted as display and back-buffer format (the same format for both).
    std::vector<uint32_t> displayFormats;
    // Depth-stencil formats that can be made, and those that match a colour buffer.
    std::vector<uint32_t> depthFormats;
    std::vector<uint32_t> depthMatches;
    std::vector<uint32_t> textureFormats;
    Caps caps{};

    // The neutral adapter of the OpenGL back end.
    static AdapterModel Neutral();

    bool offersDisplay(uint32_t format) const;
    bool offersDepth(uint32_t format) const;
    bool matchesDepth(uint32_t format) const;
    bool offersTexture(uint32_t format) const;
};

} // namespace port::gpu
