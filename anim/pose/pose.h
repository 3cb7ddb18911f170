// The pose of a character: 51 entries of 12 floats (2448 bytes). Entries 0-25 are the skeleton's
// bones, 26-40 the face, 41-45 the left hand, 46-50 the right hand. Each entry holds four scale
// floats, the rotation quaternion (x, y, z, w), the translation (x, y, z) and a spare float.
#pragma once

namespace Animation {

struct Pose {
    static constexpr int kEntries = 51;
    static constexpr int kBones = 26;
    enum Field : int { SCALE = 0, ROTATION = 4, TRANSLATION = 8, SPARE = 11 };
    float entry[kEntries][12];
};

static_assert(sizeof(Pose) == 2448, "a pose keeps its 2448 bytes");

} // namespace Animation
