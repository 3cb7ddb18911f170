// What the Color class needs of a display instance's colour: the property cache entries of the
// red, green and blue offsets (0-255 units; writing one rebuilds the transform), the transform's
// multipliers and offsets (alpha, red, green, blue; 1.0 unchanged, an offset of 1.0 is 255), and
// the mark that a script set the transform. The display list installs them.
#pragma once

class VexCIH;

struct VexColourTargetOps {
    float (*GetCacheEntry)(VexCIH* instance, int entry);
    void (*SetCacheEntry)(VexCIH* instance, int entry, float value);
    void (*GetTransform)(VexCIH* instance, float multipliers[4], float offsets[4]);
    void (*SetTransform)(VexCIH* instance, const float multipliers[4], const float offsets[4]);
    void (*MarkSetByScript)(VexCIH* instance);
};

// Null removes them: Color members then answer undefined with a trace line.
void VexColour_installTargetOps(const VexColourTargetOps* ops);
