// Writers of the animation evaluator's records as ".ebo" objects: rigs (skeleton, pose map with
// its channel program, blend layout and mirror table), bone masks, raw and root animations, the
// delta-compressed encoder, event animations and inverse-kinematics records. Each object exports
// its record under the name given, with the record's type name as the symbol type.
//
// The evaluator library (QvglAnim::GetEvaluatorLibrary()->Create) must be created first: it
// registers the record types the writer lays out.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

using Quat = std::array<float, 4>;
using Vec3 = std::array<float, 3>;

// A skeleton whose bones rotate (pose slot 4 x bone) about fixed offsets from their parents.
struct RigDesc {
    std::vector<int16_t> parents;
    std::vector<Vec3> offsets;     // translation of each bone in its parent's frame
    std::vector<int16_t> mirrorOf; // bone mirroring each bone (empty: every bone its own)
    bool inverseBinds = true;
    // The root's translation is a value of the pose too, after every bone's rotation (slot
    // 4 x bones, x forward, y up and z to the side in the root's parent frame, so that a mirrored
    // vector channel there mirrors it); its default is the root's offset. Otherwise it comes
    // from the defaults alone.
    bool animatedRootTranslation = false;
    std::string skeletonName = "Skeleton";
    std::string mapName = "DofMap";
};
// Exports the skeleton (QvglAnim::Skeleton_0) and its map (QvglAnim::PoseDofMap_0) under the
// rig's names.
int WriteRig(const RigDesc& rig, std::vector<uint8_t>* out);

// A bone mask: for each group 0-7 its ranges {first, count, flags}.
struct MaskRange {
    uint16_t first, count, flags;
};
struct MaskDesc {
    std::array<std::vector<MaskRange>, 8> groups;
    bool symmetric = true;
};
std::vector<uint8_t> MaskBytes(const MaskDesc& mask);
// Exports "Mask" (QvglAnim::DofMask_0).
int WriteMask(const MaskDesc& mask, std::vector<uint8_t>* out);

// Uncompressed channels: values[frame][channel] of their width.
struct ChannelsDesc {
    std::vector<uint16_t> destinations;
    std::vector<std::vector<Quat>> frames; // width 4 (rotations) or the first 3 / 1 floats used
};
struct RawAnimDesc {
    uint16_t frames = 0;
    bool looping = false;
    std::vector<uint16_t> keyTimes; // times of frames 1 .. n - 1, or empty
    ChannelsDesc rotations, mirroredVectors, vectors, mirroredFloats, floats;
};
// Exports "Anim" (QvglAnim::RawAnim_0).
int WriteRawAnim(const RawAnimDesc& anim, std::vector<uint8_t>* out);
// One object of many animations, each exported under its own name.
struct NamedRawAnim {
    std::string name;
    RawAnimDesc anim;
};
int WriteRawAnimSet(const std::vector<NamedRawAnim>& anims, std::vector<uint8_t>* out);
// A rig and animations of it in one object.
int WriteRigWithAnims(const RigDesc& rig, const std::vector<NamedRawAnim>& anims,
                      std::vector<uint8_t>* out);

struct RootAnimDesc {
    float frameRate = 1.0f;
    float positionScale = 1.0f;
    std::vector<std::array<int16_t, 2>> keys; // x, z
    std::vector<uint16_t> facing;             // 65535 = one turn
};
// Exports "Root" (QvglAnim::RootAnim_0).
int WriteRootAnim(const RootAnimDesc& anim, std::vector<uint8_t>* out);

// The delta encoder: every frame of a raw animation (rotations and mirrored floats; no key
// times) into blocks of 2^shift frames; the first `fourBitRotations` rotation channels get 4-bit
// deltas, the others 6-bit. Deltas are quantised against the decoded previous frame, so errors
// do not build up along a block.
struct DeltaOptions {
    uint16_t shift = 3;
    uint16_t fourBitRotations = 0;
};
// Exports "Anim" (QvglAnim::DeltaAnim_0). The largest quantisation step of the rotation deltas
// and of the float deltas go to *rotationStep and *floatStep when given.
int WriteDeltaAnim(const RawAnimDesc& anim, const DeltaOptions& options, std::vector<uint8_t>* out,
                   float* rotationStep = nullptr, float* floatStep = nullptr);

// A morph animation: the weights (first component of each channel's frames) as one float
// channel set. Exports "Anim" (QvglAnim::DeltaAnim_0 laid out as a morph animation).
int WriteMorphAnim(const ChannelsDesc& weights, uint16_t frames, bool looping, uint16_t shift,
                   std::vector<uint8_t>* out, float* step = nullptr);

// Constant user attributes: three groups of {32-bit value, destination} and the value word.
struct AttributeDesc {
    std::array<std::vector<std::pair<uint32_t, uint16_t>>, 3> groups;
    uint32_t valueWord = 0;
};
// Exports "Anim" (QvglAnim::AttributeAnim_0).
int WriteAttributeAnim(const AttributeDesc& attributes, std::vector<uint8_t>* out);

struct EventDesc {
    uint16_t id;
    uint16_t value;
    uint16_t kind;               // 0-7: kinds 1-6 carry that many parameters
    std::vector<uint8_t> widths; // bits per parameter (at most 31)
    std::vector<uint32_t> parameters;
};
struct EventAnimDesc {
    uint16_t lastFrame = 0;
    bool looping = false;
    std::vector<uint16_t> keyTimes;             // empty: every frame is a key
    std::vector<std::vector<EventDesc>> frames; // events per key frame
    uint16_t indexWidth = 0;                    // 0: the least that holds every entry
};
// Exports "Anim" (QvglAnim::EventBitPackAnim_0).
int WriteEventAnim(const EventAnimDesc& anim, std::vector<uint8_t>* out);

// Exports "Query" (QvglAnim::BonePosQuery_0): the bones whose transforms a bone query writes,
// relative to the reference bone.
int WriteBoneQuery(uint16_t referenceBone, const std::vector<uint16_t>& bones,
                   std::vector<uint8_t>* out);

struct IkChainDesc {
    int16_t upper, middle, end;
    float upperLength; // |middle joint - upper joint|
    Vec3 middleOffset; // middle bone in the upper bone's frame
    Vec3 effector;     // end effector in the end bone's frame
    Vec3 endOffset;    // end bone in the middle bone's frame
    Vec3 hinge;
    Vec3 reference;
    Quat rest = {0, 0, 0, 1};
};
// An aim: the bone turns so that the point at distance s along `axis` from `eye` (s from the
// record's b and e) looks at the target.
struct IkAimDesc {
    int16_t bone;
    float b, e;
    Vec3 axis;
    Vec3 eye;
};
// Exports "Ik" (QvglAnim::Ik_0): the chains, then the aims, solved in that order; target n
// belongs to solver n.
int WriteIk(const std::vector<IkChainDesc>& chains, std::vector<uint8_t>* out,
            const std::vector<IkAimDesc>& aims = {});

// Evaluator templates as loaded graphs make them: one evaluator class with its default contents
// (input names from the class registry, then `state` bytes, zero-filled to `stateSize`), an
// optional plugin table (each plugin naming the class that reads one animation type, with its
// init data) and child evaluators whose addresses go to slot offsets inside the object.
struct EvalPluginDesc {
    std::string animationType;
    std::string pluginClass;
    std::vector<uint8_t> initData;
};
struct EvalChildDesc;
struct EvalTemplateDesc {
    std::string className;
    uint32_t stateSize = 0;
    std::vector<uint8_t> state;
    std::vector<EvalPluginDesc> plugins;
    std::vector<EvalChildDesc> children;
};
struct EvalChildDesc {
    EvalTemplateDesc templ;
    uint16_t slot;
};
// Exports "Template" (QvglAnim::EvalTemplate_0). -251 for a class the registry does not know.
int WriteEvalTemplate(const EvalTemplateDesc& t, std::vector<uint8_t>* out);

} // namespace Tools
