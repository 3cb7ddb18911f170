// Writers of the animation objects of the default data set: the record types they use (the text
// of "anmstruc.txt", registered by the game before it links them), the rig of the character
// skeleton object "skl.ebo" and the corner flag's object "flag.ebo" with its rig ("FlagSkeleton",
// 14 bones, and "FlagDofMap") and waving raw animation ("Flag").
//
// The graphics core (QvglCore::Init) and the evaluator library must be started: the writer lays
// the records out with their type registry.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/motion/motion_source.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/limb_motion.h"

namespace Tools {

// AnimSkeleton { i32 count; i32 parents[64]; f32 bind[512]; } (8 floats a bone: rotation x, y,
// z, w, translation x, y, z, spare) and FlagAnim { i32 keyCount; f32 keySpacing; i32 boneCount;
// f32 rotations[1024]; } (key-major, a quaternion per bone).
const char* animStructureText();

struct FlagModel {
    std::vector<int32_t> parents;
    std::vector<std::array<float, 8>> bind;
    int32_t keys = 0;
    float spacing = 1.0f;
    std::vector<std::array<float, 4>> rotations; // keys x bones
};

// A pole of three bones with a finial and a cloth of two edges of five bones, waving over 101
// time units (11 keys 10 apart, the last equal to the first). The flag object holds its rig and
// the keys as a raw animation with key times.
FlagModel defaultFlagModel();

// The character skeleton (anim/pose/character_skeleton.h) as a rig for the evaluator's writer
// (tools/lib/anim_writer.h): "skl.ebo" is WriteRig of it.
RigDesc characterRig();
// The same skeleton as the skinned models' rig "skin_skl.ebo", exported as "SkinSkeleton" and
// "SkinDofMap" so that both objects can be held registered at once.
RigDesc skinRig();

// The character animations "ai.ebo": for every source animation a raw animation exported under
// its name. The sources' travel and turn stay in their root channels ("anmsrc.bin"); the pose
// they record is the root bone's orientation (RecordedRootRotation), written as plain values so
// that mirrored playback leaves it as it is, the root's translation (the whole body's move: a
// fall, a dive, a jump), and the turns of every bone (tools/lib/limb_motion.h) that the clips of
// the bank given play them with and the action rules say, as values that mirrored playback
// exchanges between the sides. Without a bank or rules, moving sources stride and the others
// stand. The core and the evaluator library must be started. False with a message when an
// animation cannot be laid out.
struct LimbRules {
    const BankDesc* bank = nullptr;
    const std::vector<ActionRule>* rules = nullptr;
    // Keeper saves by clip name and the position each ends lying in.
    std::vector<std::pair<std::string, std::string>> saveEnds;
};
bool writeCharacterAnimations(const std::vector<Animation::MotionCurve>& motions,
                              std::vector<uint8_t>* out, std::string* error,
                              const LimbRules& limbs = {});

// Lays the flag object out. False with a message when the model does not fit the records or the
// core refuses it.
bool writeFlagObject(const FlagModel& model, std::vector<uint8_t>* out, std::string* error);

} // namespace Tools
