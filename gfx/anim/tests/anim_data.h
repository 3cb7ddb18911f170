// Small rigs and animations for the evaluator tests.
#pragma once
#include "tools/lib/anim_writer.h"

#include <cmath>
#include <vector>

namespace anim_data {

// A chain of `bones` bones, each 10 units above its parent.
inline Tools::RigDesc Chain(int bones, bool inverseBinds = true) {
    Tools::RigDesc r;
    for (int i = 0; i < bones; ++i) {
        r.parents.push_back(int16_t(i - 1));
        r.offsets.push_back({0.0f, i ? 10.0f : 0.0f, 0.0f});
    }
    r.inverseBinds = inverseBinds;
    return r;
}

inline Tools::Quat AboutZ(float turns) {
    const float h = float(M_PI) * turns;
    return {0.0f, 0.0f, std::sin(h), std::cos(h)};
}

// Bone `bone` of a chain turning about z at `rate` turns per frame, the others at rest.
inline Tools::RawAnimDesc Turning(int bones, int bone, float rate, uint16_t frames, bool looping) {
    Tools::RawAnimDesc a;
    a.frames = frames;
    a.looping = looping;
    for (int b = 0; b < bones; ++b)
        a.rotations.destinations.push_back(uint16_t(4 * b));
    a.rotations.frames.resize(frames);
    for (uint16_t f = 0; f < frames; ++f)
        for (int b = 0; b < bones; ++b)
            a.rotations.frames[f].push_back(b == bone ? AboutZ(rate * f) : Tools::Quat{0, 0, 0, 1});
    return a;
}

} // namespace anim_data
