// Pose evaluation of clip instances and transition nodes.
#include "anim/bank/sequence.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/pose_ops.h"
#include "anim/pose/pose_tree.h"
#include "platform/maths.h"

namespace clip_pose_detail {

using namespace Animation;

// Samples one key segment at source time x (clamped to its source window) with facing g.
void sampleSegment(const ClipSequence* clip, int i, float x, float g, bool mirror, PoseStack* pose,
                   EvaluatorCaches* caches) {
    const KeySegment& s = clip->Segment(i);
    const float sign = mirror ? -1.0f : 1.0f;
    // The window in scaled time: source frames 10 to 30 at rate 0.5 allow 5 to 15. Callers may
    // pass a time outside it, which then holds the first or last frame.
    const float low = s.rate * float(s.firstSource), high = s.rate * float(s.lastSource);
    if (x < low) x = low;
    if (x > high) x = high;
    // The root turn is taken off the facing, with its sign flipped under mirroring. Flag bit 0
    // inverts the mirror: such a segment is sampled mirrored in a plain clip and plain in a
    // mirrored one.
    POSE_sample(pose, 1, caches, s.source, s.rootTrack, g - sign * s.rootTurn,
                ((s.flags & 1) != 0) != mirror, x);
}

// The face and hand layers active at t (at most two per group), over what the body wrote.
void addLayers(const ClipSequence* clip, float t, bool mirror, PoseStack* pose,
               EvaluatorCaches* caches) {
    const int groups[3] = {2, 4, 8};
    int active[3][2];
    float times[3][2];
    int count[3] = {0, 0, 0};
    for (int i = 0; i < clip->LayerCount(); ++i) {
        const OverlayLayer& l = clip->Layer(i);
        const int g = l.group == 2 ? 0 : l.group == 4 ? 1 : l.group == 8 ? 2 : -1;
        // The end frame is exclusive, so a layer ending at 20 and one starting at 20 never count
        // together. Further layers of a full group are skipped in clip order.
        if (g < 0 || t < float(l.first) || t >= float(l.end) || count[g] >= 2) continue;
        active[g][count[g]] = i;
        times[g][count[g]++] = (t - float(l.origin)) * l.rate;
    }
    for (int g = 0; g < 3; ++g) {
        auto sample = [&](PoseStack* into, int k) {
            const OverlayLayer& l = clip->Layer(active[g][k]);
            POSE_sample(into, groups[g], caches, l.source, l.rootTrack, 0.0f, mirror, times[g][k]);
        };
        if (count[g] == 0) {
            if (POSE_hasDefaultAnimation(groups[g]))
                POSE_sampleDefaultAnimation(pose, groups[g], mirror);
        } else if (count[g] == 1) {
            sample(pose, 0);
        } else {
            sample(pose, 0);
            // Without a scratch pose the first layer stands alone and the loop moves on to the
            // next group.
            PoseStack* scratch = POSE_takeScratch(0);
            if (!scratch) continue;
            sample(scratch, 1);
            const OverlayLayer& first = clip->Layer(active[g][0]);
            const OverlayLayer& second = clip->Layer(active[g][1]);
            // The fade runs from the second layer's start to the first one's end. If those are 30
            // and 40, time 35 gives 0.5. The order of the layers in the clip decides which one
            // fades out.
            const float span = float(first.end) - float(second.first);
            float v = span > 0.0f ? (t - float(second.first)) / span : 1.0f;
            v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
            POSE_blend(pose, scratch, v);
            POSE_releaseScratch(scratch);
        }
    }
}

} // namespace clip_pose_detail

namespace Animation {

void EvaluateClipPose(const ClipSequence* clip, float f, bool mirror, float t, PoseStack* pose,
                      EvaluatorCaches* caches, bool layers) {
    using clip_pose_detail::sampleSegment;
    const float sign = mirror ? -1.0f : 1.0f;
    const float end = clip->End();
    if (t > end) t = end;
    const int i = clip->GetSegmentAt(t);
    const KeySegment& s = clip->Segment(i);
    const float elapsed = t - float(s.start);
    // Elapsed time stops at the segment's length before scaling: 15 frames into a 10-frame segment
    // at rate 2 samples 20.
    const float local = s.rate * (elapsed < float(s.length) ? elapsed : float(s.length));
    const float facing = f + sign * s.segmentFacing;
    bool done = false;
    if (i > 0) {
        const KeySegment& p = clip->Segment(i - 1);
        const float pEnd = float(p.start) + float(p.length);
        // Outside the overlap, or when no scratch pose is free, the current segment is sampled
        // alone further down.
        PoseStack* scratch = t < pEnd && p.overlap > 0 ? POSE_takeScratch(0) : nullptr;
        if (scratch) {
            // Inside the previous segment's overlap: it fades out under this one.
            sampleSegment(clip, i, local, facing, mirror, scratch, caches);
            // The curve gets the progress through the overlap. If the previous segment ends at 40
            // with an overlap of 10, time 35 gives 1 - 5/10 = 0.5.
            const float w = BlendCurve(p.curve, 1.0f - (pEnd - t) / float(p.overlap));
            sampleSegment(clip, i - 1, p.rate * (t - float(p.start)),
                          f + clip->GetFacingAt(float(p.start) + float(p.entry), mirror), mirror,
                          pose, caches);
            POSE_blend(pose, scratch, 1.0f - w);
            POSE_releaseScratch(scratch);
            done = true;
        }
    }
    if (!done) sampleSegment(clip, i, local, facing, mirror, pose, caches);
    if (layers) clip_pose_detail::addLayers(clip, t, mirror, pose, caches);
}

void ClipInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    // Passes the facing at frame 0, not facing_, because the evaluation adds the segments' own
    // facings; the turn would otherwise count twice.
    EvaluateClipPose(clip_, GEOM_wrapTurns(baseFacing_ - startTurn_), mirror_, time_, pose, caches,
                     layers);
}

void TransitionInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    SequenceInstance* current = current_->child.Get();
    SequenceInstance* previous = previous_->child.Get();
    PoseStack* scratch =
        current && previous && current_->weight < 1.0f ? POSE_takeScratch(character_) : nullptr;
    if (scratch) {
        current->EvaluatePose(pose, caches, layers);
        previous->EvaluatePose(scratch, caches, layers);
        // The roles are swapped against the segment fade above: here the scratch holds the
        // outgoing pose. The curve therefore gets the complement of the weight, 0.75 at weight
        // 0.25. If no scratch was available, only the current child is evaluated and the fade does
        // not show.
        const float x = Animation::BlendCurve(current_->curve, 1.0f - current_->weight);
        POSE_blend(pose, scratch, 1.0f - x);
        POSE_releaseScratch(scratch);
        return;
    }
    if (current) current->EvaluatePose(pose, caches, layers);
}

} // namespace Animation
