/*
 * Samples animations into pose stacks, reusing source nodes from one update to the next where it
 * can. POSE_sample picks the body group's cache, takes a node from it and puts that node in the
 * stack's layer; without caches it makes a node for the one call. The cache and the layer hold
 * separate references, so either can let go first. Ages follow the cache's clock, so a node handed
 * out is not handed out again until the clock has moved.
 */
#include "anim/pose/pose_ops.h"

#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose_list.h"
#include "anim/pose/pose_tree.h"

namespace pose_ops_detail {

const char* defaultName(int group) {
    return group == 2 ? "FACEDFLT" : "HANDFTL";
}

} // namespace pose_ops_detail

namespace Animation {

// A source node stores one time, facing and mirror flag, so an entry already taken in this update
// (age 0) is passed over: a second use would overwrite the first one's parameters. Playing the
// same animation twice in one update therefore fills two entries.
PoseNode* EvaluatorCache::Get(uint32_t source, uint32_t rootTrack) {
    Entry* chosen = nullptr;
    for (Entry& e : entries) {
        if (e.used && e.source == source && AgeOf(e) > 0 && e.node) {
            e.stamp = clock;
            return e.node;
        }
    }
    for (Entry& e : entries) {
        if (!e.used) {
            chosen = &e;
            break;
        }
        if (!chosen || AgeOf(e) > AgeOf(*chosen)) chosen = &e;
    }
    // This drops the cache's reference alone, so a node that a stack layer still holds lives on
    // there. A free entry has a null node, which Release ignores.
    PoseNode::Release(chosen->node);
    if (!chosen->used) ++usedCount;
    ModelPair pair;
    pair.animation = source;
    pair.rootChannel = rootTrack;
    *chosen = {source, rootTrack, clock, true, PoseNode::CreateSource(uint32_t(group), pair)};
    return chosen->node;
}

void EvaluatorCache::ReleaseAged() {
    for (Entry& e : entries) {
        if (!e.used) continue;
        // An entry of age 20 stays and one of age 21 goes.
        if (AgeOf(e) > kLayerAgeLimit) {
            PoseNode::Release(e.node);
            e = Entry();
            --usedCount;
        }
    }
}

void EvaluatorCache::Clear() {
    // Without a manager the nodes went with its pose list.
    const bool live = AnimationManager::Instance() != nullptr;
    for (Entry& e : entries) {
        if (live) PoseNode::Release(e.node);
        e = Entry();
    }
    usedCount = 0;
}

EvaluatorCaches::EvaluatorCaches() {
    const int groups[4] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i)
        group[i].group = groups[i];
}

EvaluatorCaches::~EvaluatorCaches() {
    Clear();
}

void EvaluatorCaches::Clear() {
    for (EvaluatorCache& c : group)
        c.Clear();
}

// A value other than 2, 4 or 8 falls to the body's cache.
EvaluatorCache& EvaluatorCaches::ForGroup(int bodyGroup) {
    return group[bodyGroup == 8 ? 3 : bodyGroup == 4 ? 2 : bodyGroup == 2 ? 1 : 0];
}

void POSE_sample(PoseStack* stack, int group, EvaluatorCaches* caches, uint32_t source,
                 uint32_t rootTrack, float facing, bool mirror, float time) {
    if (!stack) return;
    if (caches) {
        PoseNode* node = caches->ForGroup(group).Get(source, rootTrack);
        PoseStack::SetLayer(stack, uint32_t(group), node, facing, mirror, time);
        return;
    }
    ModelPair pair;
    pair.animation = source;
    pair.rootChannel = rootTrack;
    // The new node starts with one reference and SetLayer adds the layer's own, so the release
    // below leaves the layer as sole owner. A null node passes through both calls without effect.
    PoseNode* node = PoseNode::CreateSource(uint32_t(group), pair);
    PoseStack::SetLayer(stack, uint32_t(group), node, facing, mirror, time);
    PoseNode::Release(node);
}

void POSE_blend(PoseStack* stack, PoseStack* other, float w) {
    PoseStack::BlendFrom(stack, other, w);
}

PoseStack* POSE_takeScratch(int32_t) {
    AnimationManager* m = AnimationManager::Instance();
    PoseList* list = m ? m->GetPoseList() : nullptr;
    return list ? list->AllocPoseStack() : nullptr;
}

void POSE_releaseScratch(PoseStack* stack) {
    AnimationManager* m = AnimationManager::Instance();
    if (PoseList* list = m ? m->GetPoseList() : nullptr) list->FreePoseStack(stack);
}

bool POSE_hasDefaultAnimation(int group) {
    const MotionLibrary* library = GetMotionLibrary();
    return AnimationManager::Instance() && library &&
           library->Find(pose_ops_detail::defaultName(group)) != 0;
}

void POSE_sampleDefaultAnimation(PoseStack* stack, int group, bool mirror) {
    AnimationManager* m = AnimationManager::Instance();
    if (!m) return;
    ModelPair pair;
    m->GetDefaultModel(uint32_t(group), &pair, nullptr);
    PoseNode* node = PoseNode::CreateSource(uint32_t(group), pair);
    PoseStack::SetLayer(stack, uint32_t(group), node, 0.0f, mirror, 0.0f);
    PoseNode::Release(node);
}

} // namespace Animation
