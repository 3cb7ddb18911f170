/*
 * Turns in-memory models of skeletons and motions into the RigDesc and NamedRawAnim descriptions
 * of the evaluator's writer, which lays them out as object bytes. The rigs read bone b's rotation
 * from floats 4b to 4b + 3 of the pose and an animated root translation from the four floats after
 * the bones. The character animations are written apart from the rig but share this numbering, so
 * a change of bone order must reach both. The two writing functions return false and fill *error
 * when something is refused.
 */
#include "tools/lib/anim_object_writer.h"

#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"
#include "gfx/core/core_result.h"
#include "gfx/core/object_registry.h"
#include "tools/lib/ebo_writer.h"
#include "tools/lib/limb_motion.h"

#include <cmath>
#include <cstring>

namespace Tools {

namespace anim_object_writer_detail {
constexpr int kMaxBones = 64;
} // namespace anim_object_writer_detail

using namespace anim_object_writer_detail;

// The array sizes are the limits of the records: 512 bind floats are 64 bones of 8. The default
// flag needs 11 keys x 14 bones x 4 = 616 of the 1024 rotation floats.
const char* animStructureText() {
    return "AnimSkeleton { i32 count; i32 parents[64]; f32 bind[512]; }\n"
           "FlagAnim { i32 keyCount; f32 keySpacing; i32 boneCount; f32 rotations[1024]; }\n";
}

FlagModel defaultFlagModel() {
    FlagModel m;
    auto bone = [&m](int32_t parent, float x, float y, float z) {
        m.parents.push_back(parent);
        m.bind.push_back({0.0f, 0.0f, 0.0f, 1.0f, x, y, z, 0.0f});
    };
    bone(-1, 0, 0, 0); // 0 base of the pole
    bone(0, 0, 40, 0); // 1 middle
    bone(1, 0, 40, 0); // 2 top
    // The first bone of an edge hangs from the pole's top, the later ones from their neighbour: j
    // = 1 has parent 3, j = 4 parent 6.
    for (int j = 0; j < 5; ++j)
        bone(j == 0 ? 2 : 2 + j, j == 0 ? 0.5f : 5.0f, j == 0 ? -1.0f : 0.0f, 0); // 3-7 upper edge
    for (int j = 0; j < 5; ++j)
        bone(j == 0 ? 2 : 7 + j, j == 0 ? 0.5f : 5.0f, j == 0 ? -16.0f : 0.0f, 0); // 8-12 lower
    bone(2, 0, 3, 0);                                                              // 13 finial
    m.keys = 11;
    m.spacing = 10.0f;
    const float pi = 3.14159265f;
    for (int k = 0; k < m.keys; ++k) {
        for (size_t b = 0; b < m.parents.size(); ++b) {
            const int j = b >= 3 && b <= 7 ? int(b) - 3 : b >= 8 && b <= 12 ? int(b) - 8 : -1;
            if (j < 0) {
                m.rotations.push_back({0.0f, 0.0f, 0.0f, 1.0f});
                continue;
            }
            // A wave that runs out along the cloth, a little larger toward the free edge.
            const float phase = float(k % (m.keys - 1)) / float(m.keys - 1) - 0.15f * float(j);
            // The quaternion takes half the angle, hence pi * turns below. The outermost bone (j =
            // 4) swings 0.04 turns, about 14 degrees, either way.
            const float turns = 0.02f * (1.0f + 0.25f * float(j)) * std::sin(2.0f * pi * phase);
            m.rotations.push_back({0.0f, std::sin(pi * turns), 0.0f, std::cos(pi * turns)});
        }
    }
    return m;
}

RigDesc characterRig() {
    const Animation::Skeleton& s = Animation::CharacterSkeleton();
    RigDesc rig;
    for (int i = 0; i < s.count; ++i) {
        rig.parents.push_back(int16_t(s.parent[i]));
        rig.offsets.push_back({s.bind[i][4], s.bind[i][5], s.bind[i][6]});
    }
    // Left and right exchange: arms 6-11 with 12-17, legs 18-21 with 22-25, hands 41-45 with
    // 46-50.
    // Whole-body moves (a fall, a dive, a jump) lift and shift the root.
    rig.animatedRootTranslation = true;
    // Bones outside the swapped ranges mirror to themselves. The swaps write both directions
    // without a bounds check, so the skeleton needs at least 51 bones.
    rig.mirrorOf.resize(rig.parents.size());
    for (size_t i = 0; i < rig.mirrorOf.size(); ++i)
        rig.mirrorOf[i] = int16_t(i);
    auto swap = [&rig](int first, int other, int count) {
        for (int k = 0; k < count; ++k) {
            rig.mirrorOf[size_t(first + k)] = int16_t(other + k);
            rig.mirrorOf[size_t(other + k)] = int16_t(first + k);
        }
    };
    swap(6, 12, 6);
    swap(18, 22, 4);
    swap(41, 46, 5);
    return rig;
}

RigDesc skinRig() {
    RigDesc rig = characterRig();
    rig.skeletonName = "SkinSkeleton";
    rig.mapName = "SkinDofMap";
    return rig;
}

bool writeCharacterAnimations(const std::vector<Animation::MotionCurve>& motions,
                              std::vector<uint8_t>* out, std::string* error,
                              const LimbRules& limbs) {
    float root[4];
    Animation::RecordedRootRotation(root);
    static const std::vector<ActionRule> kNoRules;
    // Read by the index of the motion below, so the cues must come back in the order of the
    // motions, one for each.
    const std::vector<LimbCue> cues =
        limbCues(motions, limbs.bank ? *limbs.bank : BankDesc{},
                 limbs.rules ? *limbs.rules : kNoRules, limbs.saveEnds);
    std::vector<NamedRawAnim> anims;
    for (size_t i = 0; i < motions.size(); ++i) {
        const Animation::MotionCurve& m = motions[i];
        NamedRawAnim a;
        a.name = m.name;
        // Root channels (".root") are no poses; limbs that keep the bind pose need one key.
        const size_t n = a.name.size();
        const bool rootChannel = n > 5 && a.name.compare(n - 5, 5, ".root") == 0;
        if (!rootChannel) {
            a.anim = limbAnimation(cues[i], m.length);
        } else {
            // The root's bind translation alone, in its parent's frame (x forward, z across).
            const float* bind = Animation::CharacterSkeleton().bind[0];
            a.anim.frames = 1;
            a.anim.mirroredVectors.destinations = {uint16_t(4 * Animation::Pose::kEntries)};
            // A quarter turn about y: a bind translation of (1, 2, 3) is written as (3, 2, -1).
            a.anim.mirroredVectors.frames = {{{bind[6], bind[5], -bind[4], 0.0f}}};
        }
        // The root bone's rotation is slot 0 of the rig's pose, the same at every key.
        a.anim.floats.destinations = {0, 1, 2, 3};
        // A float channel uses just the first number of its entry, so the quaternion is spread
        // over four channels. The frame count must be set before this line.
        a.anim.floats.frames.assign(
            a.anim.frames,
            {{root[0], 0, 0, 0}, {root[1], 0, 0, 0}, {root[2], 0, 0, 0}, {root[3], 0, 0, 0}});
        anims.push_back(std::move(a));
    }
    const int result = WriteRawAnimSet(anims, out);
    if (result != QvglCore::kOk)
        *error = "character animations could not be laid out (" + std::to_string(result) + ")";
    return result == QvglCore::kOk;
}

bool writeFlagObject(const FlagModel& model, std::vector<uint8_t>* out, std::string* error) {
    const size_t bones = model.parents.size();
    // The spacing test is negated so that NaN fails too. A spacing of at least 1 keeps the rounded
    // key times distinct, and the last one must fit 16 bits.
    if (bones < 1 || bones > size_t(kMaxBones) || model.bind.size() != bones || model.keys < 1 ||
        model.rotations.size() != size_t(model.keys) * bones || !(model.spacing >= 1.0f) ||
        model.spacing * float(model.keys - 1) > 65535.0f) {
        *error = "flag model does not fit its records";
        return false;
    }
    RigDesc rig;
    rig.skeletonName = "FlagSkeleton";
    rig.mapName = "FlagDofMap";
    for (size_t b = 0; b < bones; ++b) {
        rig.parents.push_back(int16_t(model.parents[b]));
        rig.offsets.push_back({model.bind[b][4], model.bind[b][5], model.bind[b][6]});
    }
    // The keys lie `spacing` apart: the animation's length is the last key's time plus one.
    NamedRawAnim flag;
    flag.name = "Flag";
    flag.anim.frames = uint16_t(model.keys);
    // Key 0 lies at time 0 and is left out: 11 keys spaced 10 apart give the ten times 10, 20 ...
    // 100.
    for (int k = 1; k < model.keys; ++k)
        flag.anim.keyTimes.push_back(uint16_t(model.spacing * float(k) + 0.5f));
    for (size_t b = 0; b < bones; ++b)
        flag.anim.rotations.destinations.push_back(uint16_t(4 * b));
    // The rotations are key-major, so key k owns the run from k * bones up to (k + 1) * bones.
    for (int k = 0; k < model.keys; ++k)
        flag.anim.rotations.frames.emplace_back(model.rotations.begin() + long(size_t(k) * bones),
                                                model.rotations.begin() +
                                                    long(size_t(k + 1) * bones));
    const int result = WriteRigWithAnims(rig, {flag}, out);
    if (result != QvglCore::kOk)
        *error = "flag object could not be laid out (" + std::to_string(result) + ")";
    return result == QvglCore::kOk;
}

} // namespace Tools
