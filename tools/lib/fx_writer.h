// Writers of the stadium environment's files: effect members of the effect archives
// "fx%02d.big", the sideline element files "sle%d.loc" and the floodlight files "flr%02d.loc".
#pragma once
#include "scene/rm/particles_fx.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

// The 284-byte layer record, little-endian.
void writeLayer(const JEDILayerDef& layer, uint8_t* out);
// One effect member: a "PART" node with "WRLD", layer and "MESH" child nodes, each child's third
// word the byte size of its payload and its offset relative to itself.
std::vector<uint8_t> buildEffectMember(const FXEffect& effect);

// A sideline entry in hundreds of pitch units; side -1 writes the position-only form.
struct SidelineEntry {
    float x, y, z;
    int side;
    float r, g, b;
};
std::string sidelineText(const std::vector<SidelineEntry>& entries);

// A floodlight position: kind 0 red, 1 white, 2 blue.
struct Floodlight {
    int kind;
    float x, y, z;
};
std::string floodlightText(const std::vector<Floodlight>& lights);

} // namespace Tools
