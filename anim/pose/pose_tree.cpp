/*
 * Builds, shares and evaluates trees of pose nodes. Sources are reference counted, while a blend
 * or rotation has one owner and takes over the references of its children, so trees grow by moving
 * references from a stack layer into a new node. Evaluation walks down from a layer: sources write
 * their entries into the pose, blends evaluate both sides into temporary poses and mix them, and
 * rotations turn the root afterwards. Nodes are linked by the pose list's words, so without an
 * animation manager links resolve to null and nothing is evaluated.
 */
#include "anim/pose/pose_tree.h"

#include "anim/pose/animation_manager.h"
#include "anim/pose/pose.h"
#include "anim/pose/pose_list.h"
#include "platform/maths.h"

#include <cstring>

namespace pose_tree_detail {

using namespace Animation;

// Word layout of the node types (word[k] is the node's word k + 1):
//   body:     slot, root channel, facing, mirrored, time, references
//   part:     animation, kind, mirrored, time, references
//   blend:    weight, first, second, first entry, last entry
//   rotation: angle, child
constexpr int B_SLOT = 0, B_ROOT = 1, B_FACING = 2, B_MIRROR = 3, B_TIME = 4, B_REFS = 5;
constexpr int P_ANIM = 0, P_KIND = 1, P_MIRROR = 2, P_TIME = 3, P_REFS = 4;
constexpr int L_WEIGHT = 0, L_FIRST = 1, L_SECOND = 2, L_FROM = 3, L_TO = 4;
constexpr int R_ANGLE = 0, R_CHILD = 1;

// Words are unsigned integers, so floats go in and out as raw bits through memcpy; a cast would
// convert the value instead.
float getF(const PoseNode* n, int k) {
    float f;
    std::memcpy(&f, &n->word[k], sizeof f);
    return f;
}
void setF(PoseNode* n, int k, float f) {
    std::memcpy(&n->word[k], &f, sizeof f);
}

PoseList* list() {
    AnimationManager* m = AnimationManager::Instance();
    return m ? m->GetPoseList() : nullptr;
}
uint32_t wordOf(const PoseNode* node) {
    PoseList* l = list();
    return l ? l->WordOf(node) : 0;
}
PoseNode* nodeAt(uint32_t word) {
    PoseList* l = list();
    return l ? l->NodeAt(word) : nullptr;
}

// Meaningful for the two source types alone; in a blend or rotation the same word holds something
// else or nothing, so callers test the type first.
int refsIndex(const PoseNode* n) {
    return n->type == PoseNode::BODY ? B_REFS : P_REFS;
}

void freeNode(PoseNode* node) {
    if (PoseList* l = list()) l->FreePoseNode(node);
}

// `rootOnly` evaluates entry 0 alone: every step below writes each entry from that entry's own
// inputs, so the root comes out with the same bits as in a whole evaluation, without sampling or
// blending the limbs that only drawing reads.
void evaluateNode(const PoseNode* node, Pose* pose, float threshold, bool rootOnly);

// Leaves the pose untouched when no manager or no evaluated pose can be had, which is why callers
// fill it with the bind pose beforehand.
void evaluateBody(const PoseNode* n, Pose* pose, bool rootOnly) {
    AnimationManager* m = AnimationManager::Instance();
    if (!m) return;
    const bool mirrored = n->word[B_MIRROR] != 0;
    const float time = getF(n, B_TIME);
    const Pose* evaluated = rootOnly ? m->RunRootEvaluator(n->word[B_SLOT], time, mirrored)
                                     : m->RunEvaluator(n->word[B_SLOT], time, mirrored);
    if (!evaluated) return;
    const float* root = evaluated->entry[0];
    // The root takes seven floats from ROTATION on, while the other body entries below take four
    // and keep the rest of what the pose already held.
    std::memcpy(pose->entry[0] + Pose::ROTATION, root + Pose::ROTATION, 7 * sizeof(float));
    pose->entry[0][Pose::SCALE] = 1.0f;
    if (!rootOnly)
        for (int i = 1; i < Pose::kBones; ++i)
            std::memcpy(pose->entry[i] + Pose::ROTATION, evaluated->entry[i] + Pose::ROTATION,
                        4 * sizeof(float));
    // The recorded root faces a quarter turn round from its root channel.
    const float f = SampleRootFacing(n->word[B_ROOT], mirrored, time);
    // With a sampled facing of 0.5 turns and a node facing of 0.1, the root is turned by 0.25 +
    // 0.1 = 0.35.
    const float d = GEOM_wrapTurns(f - 0.25f);
    Pose::RotateRoot(pose, GEOM_wrapTurns(d) + getF(n, B_FACING));
}

void evaluatePart(const PoseNode* n, Pose* pose) {
    AnimationManager* m = AnimationManager::Instance();
    if (!m) return;
    const uint32_t kind = n->word[P_KIND];
    const bool mirrored = n->word[P_MIRROR] != 0;
    const float time = getF(n, P_TIME);
    if (kind == SOURCE_FACE) {
        m->EvaluateFace(n->word[P_ANIM], time, mirrored, pose);
        return;
    }
    // The entries written must be those of the layer the node sits in, so the hand is chosen by
    // LayerOf: a mirrored left hand animation is evaluated as the right hand.
    if (PoseStack::LayerOf(kind, mirrored) == 2)
        m->EvaluateRightHand(n->word[P_ANIM], time, mirrored, pose);
    else
        m->EvaluateLeftHand(n->word[P_ANIM], time, mirrored, pose);
}

// Computes first x (1 - w) + second x w over the node's entry range. Near either end one subtree
// is evaluated straight into the pose, which saves two temporary poses and the other subtree.
void evaluateBlend(const PoseNode* n, Pose* pose, float e, bool rootOnly) {
    const float w = getF(n, L_WEIGHT);
    PoseNode* first = nodeAt(n->word[L_FIRST]);
    PoseNode* second = nodeAt(n->word[L_SECOND]);
    if (w < e || 1.0f - w < e) {
        evaluateNode(w >= 0.5f ? second : first, pose, e, rootOnly);
        return;
    }
    // Reached with a weight of exactly 0 or 1 when the threshold is 0, since the strict
    // comparisons above let it through. Without this step the divisions by w and 1 - w below could
    // divide by zero.
    if (w <= 0.0f || w >= 1.0f) {
        evaluateNode(w <= 0.0f ? first : second, pose, e, rootOnly);
        return;
    }
    AnimationManager* m = AnimationManager::Instance();
    PoseList* l = list();
    Pose* a = l ? l->AllocPose() : nullptr;
    Pose* b = a ? l->AllocPose() : nullptr;
    // A null b covers both failures, because b is requested only after a was obtained.
    if (!b) {
        // No room for the blend: the side with the larger share stands for both.
        if (a) l->FreePose(a);
        evaluateNode(w >= 0.5f ? second : first, pose, e, rootOnly);
        return;
    }
    // Temporaries start as the bind pose, then the subtrees write them; the blend reads only the
    // entries of its range, so only those (and the root a turn reads) are reset.
    int from = int(n->word[L_FROM]), to = int(n->word[L_TO]);
    if (rootOnly) {
        // The face and hand ranges start above entry 0, so their blends end here, with both
        // temporaries given back.
        if (from > 0 || to < 0) {
            // A blend of the face or a hand leaves the root as it is.
            l->FreePose(b);
            l->FreePose(a);
            return;
        }
        from = to = 0;
    }
    m->ResetEntriesToBindPose(a, from, to);
    m->ResetEntriesToBindPose(b, from, to);
    // A subtree's error reaches the result scaled by its share, so its own threshold grows by the
    // inverse. With e = 0.01 and w = 0.75 the first side gets 0.01 / 0.25 = 0.04 and the second
    // about 0.0133.
    evaluateNode(first, a, e / (1.0f - w), rootOnly);
    evaluateNode(second, b, e / w, rootOnly);
    Pose::Blend(a, pose, b, w, from, to);
    l->FreePose(b);
    l->FreePose(a);
}

void evaluateNode(const PoseNode* node, Pose* pose, float threshold, bool rootOnly) {
    if (!node) return;
    switch (node->type) {
    case PoseNode::BODY:
        evaluateBody(node, pose, rootOnly);
        break;
    case PoseNode::PART:
        // Face and hands lie outside the root.
        if (!rootOnly) evaluatePart(node, pose);
        break;
    case PoseNode::BLEND:
        evaluateBlend(node, pose, threshold, rootOnly);
        break;
    case PoseNode::ROTATION:
        // The child comes first because a body source overwrites the root's rotation; a turn
        // applied earlier would be lost.
        evaluateNode(nodeAt(node->word[R_CHILD]), pose, threshold, rootOnly);
        Pose::RotateRoot(pose, getF(node, R_ANGLE));
        break;
    default:
        break;
    }
}

} // namespace pose_tree_detail

namespace Animation {

using namespace pose_tree_detail;

// The right hand is layer 2 but has the higher entries, so the ranges do not ascend with the layer
// number. The mask keeps the table index within 0 to 3.
void LayerRange(int layer, int* first, int* last) {
    static const int ranges[4][2] = {{0, 25}, {26, 40}, {46, 50}, {41, 45}};
    *first = ranges[layer & 3][0];
    *last = ranges[layer & 3][1];
}

// The facing, mirror and time words are not written here; SetLayer fills them in, so a source has
// to pass through it before it is evaluated.
PoseNode* PoseNode::CreateSource(uint32_t kindFlags, const ModelPair& model) {
    PoseList* l = list();
    PoseNode* node = l ? l->AllocPoseNode() : nullptr;
    if (!node) return nullptr;
    if (kindFlags & SOURCE_BODY) {
        AnimationManager* m = AnimationManager::Instance();
        // The manager cannot be null here, since the pose list was obtained through it. If no slot
        // is free, the node goes back to the list so that a failed call holds nothing.
        const int32_t slot = m->AcquireEvaluator(model.animation);
        if (slot < 0) {
            l->FreePoseNode(node);
            return nullptr;
        }
        node->type = BODY;
        node->word[B_SLOT] = uint32_t(slot);
        node->word[B_ROOT] = model.rootChannel;
        node->word[B_REFS] = 1;
    } else {
        node->type = PART;
        node->word[P_ANIM] = model.animation;
        node->word[P_KIND] = kindFlags;
        node->word[P_REFS] = 1;
    }
    return node;
}

// Does nothing for a blend or rotation, which has no count and so must not be put in two places.
void PoseNode::AddRef() {
    if (type == BODY || type == PART) ++word[refsIndex(this)];
}

uint32_t PoseNode::RefCount() const {
    return type == BODY || type == PART ? word[refsIndex(this)] : 0;
}

float PoseNode::Weight() const {
    return getF(this, L_WEIGHT);
}
PoseNode* PoseNode::First() const {
    return nodeAt(word[L_FIRST]);
}
PoseNode* PoseNode::Second() const {
    return nodeAt(word[L_SECOND]);
}
float PoseNode::Angle() const {
    return getF(this, R_ANGLE);
}
PoseNode* PoseNode::Child() const {
    return nodeAt(word[R_CHILD]);
}

void PoseNode::Release(PoseNode* node) {
    if (!node) return;
    switch (node->type) {
    case BODY:
    case PART: {
        uint32_t& refs = node->word[refsIndex(node)];
        // With two references, say a cache's and a layer's, the first release leaves 1 and the
        // node stays valid; the second one frees it.
        if (refs > 1) {
            --refs;
            return;
        }
        // The slot number is kept in the node, so the slot is returned before the node is freed.
        if (node->type == BODY)
            if (AnimationManager* m = AnimationManager::Instance())
                m->ReleaseEvaluator(int32_t(node->word[B_SLOT]));
        freeNode(node);
        return;
    }
    case BLEND:
        // Both links are read before the node itself is freed. A source used on both sides holds
        // one reference for each, so releasing it twice is right.
        Release(nodeAt(node->word[L_FIRST]));
        Release(nodeAt(node->word[L_SECOND]));
        freeNode(node);
        return;
    case ROTATION:
        Release(nodeAt(node->word[R_CHILD]));
        freeNode(node);
        return;
    default:
        freeNode(node);
        return;
    }
}

PoseNode* PoseStack::Layer(int i) const {
    return nodeAt(layer[i]);
}

void PoseStack::SetLayerNode(int i, PoseNode* node) {
    layer[i] = wordOf(node);
}

int PoseStack::LayerOf(uint32_t kindFlags, bool mirrored) {
    if (kindFlags & SOURCE_BODY) return 0;
    if (kindFlags & SOURCE_FACE) return 1;
    const bool right = (kindFlags & SOURCE_RIGHT_HAND_ANIM) != 0;
    // Mirroring swaps the hands: a right hand animation goes to layer 2 plain and 3 mirrored, a
    // left hand one to 3 plain and 2 mirrored.
    return right != mirrored ? 2 : 3;
}

void PoseStack::SetLayer(PoseStack* stack, uint32_t kindFlags, PoseNode* node, float facing,
                         bool mirrored, float time) {
    if (!stack || !node) return;
    const int i = LayerOf(kindFlags, mirrored);
    // The reference is added before the old content is released, because the old tree may contain
    // this very node and could otherwise free it.
    node->AddRef();
    PoseNode* old = stack->Layer(i);
    stack->SetLayerNode(i, node);
    // The parameters live in the node itself, so other holders of the same source see the new time
    // and mirror flag too.
    if (node->type == PoseNode::BODY) {
        node->word[B_MIRROR] = mirrored ? 1 : 0;
        setF(node, B_FACING, facing);
        setF(node, B_TIME, time);
    } else if (node->type == PoseNode::PART) {
        node->word[P_MIRROR] = mirrored ? 1 : 0;
        setF(node, P_TIME, time);
        node->word[P_KIND] = kindFlags;
    }
    // Example for a cached node already in this layer: its count of 2 rose to 3 above and falls
    // back to 2 here.
    if (old != node)
        PoseNode::Release(old);
    else
        PoseNode::Release(node); // the layer already held this reference
}

// The rotation takes over the layer's reference to the child, so no count changes. When no node is
// free the layer keeps its child unrotated.
PoseNode* PoseStack::AddRotation(PoseStack* stack, int layer, float angle) {
    PoseNode* child = stack ? stack->Layer(layer) : nullptr;
    if (!child) return nullptr;
    PoseList* l = list();
    PoseNode* node = l ? l->AllocPoseNode() : nullptr;
    if (!node) return nullptr;
    node->type = PoseNode::ROTATION;
    setF(node, R_ANGLE, angle);
    node->word[R_CHILD] = wordOf(child);
    stack->SetLayerNode(layer, node);
    return node;
}

// Moves references from source to destination without changing counts. A layer filled on one side
// only is taken whole, with no weight applied.
void PoseStack::BlendFrom(PoseStack* destination, PoseStack* source, float weight) {
    if (!destination || !source) return;
    for (int i = 0; i < kLayers; ++i) {
        PoseNode* from = source->Layer(i);
        if (!from) continue;
        PoseNode* to = destination->Layer(i);
        // Two face or hand nodes playing the same animation at nearly the same time would blend to
        // almost the same pose, so the destination's node is kept alone. Times 0.5000 and 0.5004
        // count as equal, 0.500 and 0.502 do not. The body layer is left out of this.
        if (i > 0 && to && from->type == PoseNode::PART && to->type == PoseNode::PART &&
            from->word[P_ANIM] == to->word[P_ANIM]) {
            const float dt = getF(from, P_TIME) - getF(to, P_TIME);
            if (dt < 0.001f && dt > -0.001f) {
                PoseNode::Release(from);
                source->layer[i] = 0;
                continue;
            }
        }
        if (to) {
            PoseList* l = list();
            PoseNode* blend = l ? l->AllocPoseNode() : nullptr;
            // When no node is free the merge stops, and this layer and those after it keep their
            // nodes in the source.
            if (!blend) return;
            int first, last;
            LayerRange(i, &first, &last);
            blend->type = PoseNode::BLEND;
            setF(blend, L_WEIGHT, weight);
            blend->word[L_FIRST] = wordOf(to);
            blend->word[L_SECOND] = wordOf(from);
            blend->word[L_FROM] = uint32_t(first);
            blend->word[L_TO] = uint32_t(last);
            destination->SetLayerNode(i, blend);
        } else {
            destination->layer[i] = source->layer[i];
        }
        // The reference now belongs to the destination; leaving the word set would let it be
        // released twice.
        source->layer[i] = 0;
    }
}

// Poses are computed in plain IEEE single precision (SSE2, no contraction), as the whole step is:
// no precision switch is needed for every machine to agree.
void PoseStack::Evaluate(const PoseStack* stack, Pose* pose, bool allLayers, float threshold) {
    if (!stack || !pose) return;
    if (allLayers) {
        for (int i = 0; i < kLayers; ++i)
            evaluateNode(stack->Layer(i), pose, threshold, false);
        return;
    }
    // The first filled layer is normally the body. If it is a face or hand, its entries are
    // overwritten by the reset below, which has to run last.
    for (int i = 0; i < kLayers; ++i) {
        if (const PoseNode* node = stack->Layer(i)) {
            evaluateNode(node, pose, threshold, false);
            break;
        }
    }
    Pose::ResetExtremitiesToBindPose(pose);
}

// Picks the same layer as Evaluate without allLayers. The reset of entries 26-50 is left out
// because it does not touch the root.
void PoseStack::EvaluateRoot(const PoseStack* stack, Pose* pose, float threshold) {
    if (!stack || !pose) return;
    for (int i = 0; i < kLayers; ++i) {
        if (const PoseNode* node = stack->Layer(i)) {
            evaluateNode(node, pose, threshold, true);
            return;
        }
    }
}

void PoseStack::ReleaseAll(PoseStack* stack) {
    if (!stack) return;
    for (int i = 0; i < kLayers; ++i) {
        PoseNode* node = stack->Layer(i);
        // The layer is emptied before the release, so the stack never refers to a freed node.
        stack->layer[i] = 0;
        PoseNode::Release(node);
    }
}

} // namespace Animation
