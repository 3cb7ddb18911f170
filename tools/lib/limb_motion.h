// The limbs of the default character animations: what each source animation of the catalogue
// does with the body's bones (knees, ankles, shoulders, elbows, spine and neck) over its length,
// worked out from the clips that play it. Gait cycles stride once over their length, so that
// they loop and their clips blend at equal phases; other moving clips stride at the rate their
// speed asks; kicks and headers meet the ball at their contact frame; the thrower holds the ball
// overhead; a goalkeeper crouches ready, stretches into his saves; a slide tackle reaches with
// the legs.
//
// Bones turn only about the skeleton's lateral axis (x, a swing) and its forward axis (z, a
// spread), never about the vertical, so that their rotations mirror as the evaluator mirrors
// plain per-bone values (x and w kept, z negated, left and right exchanged).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/motion/motion_source.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_writer.h"

namespace Tools {

enum class LimbAction : uint8_t {
    Stand,
    Stride,
    Kick,
    Header,
    Throw,
    Tackle,
    KeeperReady,
    KeeperSave,
};

struct LimbCue {
    LimbAction action = LimbAction::Stand;
    float period = 0.0f;        // frames of one stride cycle (strides, and a keeper moving)
    float strength = 0.0f;      // 0 .. 1: how hard the stride is (its speed against top speed)
    float contact = -1.0f;      // the source frame the ball is met (kicks and headers)
    float swing = 1.0f;         // how far a kick draws back: less for a touch of the ball
    float side = 1.0f;          // a keeper's save: +1 to his left (+x), -1 to his right
    float moveDirection = 0.0f; // travel relative to the facing, turns
};

// What the limbs of every source animation do: by source name, from the clips that play it
// (the first clip naming it as a segment decides), its speed, turn and direction.
std::vector<LimbCue> limbCues(const std::vector<Animation::MotionCurve>& motions,
                              const BankDesc& bank);

// The turn of one body bone: a swing about the lateral axis and a spread about the forward axis,
// in radians.
struct BoneTurn {
    float swing = 0.0f;
    float spread = 0.0f;
};
using BodyTurns = std::array<BoneTurn, 26>;

// The body's turns at source frame t of a motion.
BodyTurns limbTurns(const LimbCue& cue, float length, float t);

// The quaternion (x, 0, z, w) of a bone's turn.
std::array<float, 4> boneQuaternion(const BoneTurn& turn);

// The limbs of a motion of `length` frames as a raw animation of the character rig: keys two
// frames apart for strides (the evaluator reads a source at half the character's time, so a key
// a time unit), four for the rest; each turned bone's x, z and w as mirrored floats, both sides
// of a pair keyed alike. No channels for a motion whose limbs keep the bind pose.
RawAnimDesc limbAnimation(const LimbCue& cue, float length);

} // namespace Tools
