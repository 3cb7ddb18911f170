// The hair of the people's models: one sub-part per hair style, named "HairGeo00" to "HairGeo14"
// by the style's number, the column of the record's hair-geometry switches
// (`headMorphInfo.bEnableHairGeo`). A model shows the style whose switch is on in either skin
// tone's row, and style 0 when none is.
#pragma once
#include <cstdio>
#include <string>

constexpr int kHairStyleCount = 15;

inline std::string HAIR_partName(int style) {
    char name[16];
    std::snprintf(name, sizeof name, "HairGeo%02d", style);
    return name;
}
