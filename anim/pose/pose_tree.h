// Pose trees: small trees of pose nodes (animation sources, blends between two subtrees and
// rotations of the root) that a character's controller builds as its animations start, fade and
// end, one tree per layer of a pose stack (body, face, right hand, left hand). Evaluating a stack
// writes a whole pose. Nodes and stacks come from the animation manager's pose list and hold
// 32-bit words (node offsets in the list, evaluator slot numbers, source handles).
#pragma once
#include <cstdint>

namespace Animation {

struct Pose;

// An animation and its root channel (source handles of the motion library; 0 for none).
struct ModelPair {
    uint32_t animation = 0;
    uint32_t rootChannel = 0;
};

// Source kinds, as bit flags.
enum SourceKind : uint32_t {
    SOURCE_BODY = 1,
    SOURCE_FACE = 2,
    SOURCE_RIGHT_HAND_ANIM = 4,
    SOURCE_LEFT_HAND_ANIM = 8,
};

struct PoseNode {
    enum Type : uint32_t { EMPTY = 1, BODY = 2, PART = 3, BLEND = 4, ROTATION = 5 };
    uint32_t type;
    uint32_t word[6];

    // A source node of the kind (body: it takes an evaluator slot bound to the animation; face
    // and hands: it keeps the animation) with one reference; null when no node (or, for a body,
    // no evaluator slot) is free.
    static PoseNode* CreateSource(uint32_t kindFlags, const ModelPair& model);
    // Drops one reference of a source (freeing it at 0, its evaluator slot returned); a blend or
    // rotation node releases its children and is freed.
    static void Release(PoseNode* node);
    void AddRef();

    // Fields by type (see the setters in pose_tree.cpp).
    uint32_t RefCount() const;
    uint32_t EvaluatorSlot() const { return word[0]; }
    uint32_t Animation() const { return word[0]; }
    float Weight() const;
    PoseNode* First() const;
    PoseNode* Second() const;
    float Angle() const;
    PoseNode* Child() const;
};

// Layers: 0 body (entries 0-25), 1 face (26-40), 2 right hand (46-50), 3 left hand (41-45).
struct PoseStack {
    static constexpr int kLayers = 4;
    uint32_t layer[kLayers];

    PoseNode* Layer(int i) const;
    void SetLayerNode(int i, PoseNode* node);

    // The layer of a source kind: a hand animation plays on its own hand, or on the other one when
    // mirrored.
    static int LayerOf(uint32_t kindFlags, bool mirrored);
    // Puts the node in its layer (releasing what was there), adds a reference and sets its
    // parameters. A null node does nothing.
    static void SetLayer(PoseStack* stack, uint32_t kindFlags, PoseNode* node, float facing,
                         bool mirrored, float time);
    // Wraps the layer's node in a root rotation; an empty layer stays empty (null).
    static PoseNode* AddRotation(PoseStack* stack, int layer, float angle);
    // Merges the source into the destination (source layers emptied), the source's nodes the
    // newer side of the blends with the weight as their share.
    static void BlendFrom(PoseStack* destination, PoseStack* source, float weight);
    // Writes the pose: every non-empty layer with allLayers, else the first non-empty one with
    // entries 26-50 set to the bind pose. A weight within the threshold of 0 or 1 counts as 0 or
    // 1.
    static void Evaluate(const PoseStack* stack, Pose* pose, bool allLayers, float threshold);
    // Entry 0 (the root) alone of what Evaluate without allLayers writes, with the same bits; the
    // other entries are left as they were or hold what the evaluation needed on the way.
    static void EvaluateRoot(const PoseStack* stack, Pose* pose, float threshold);
    static void ReleaseAll(PoseStack* stack);
};

// First and last pose entries of a layer.
void LayerRange(int layer, int* first, int* last);

} // namespace Animation
