/*
 * Reads groups of ball-contact clips into small keyed views and plays two neighbouring members as
 * one. A view's constructor copies keys from the members' tags into fixed arrays; a query then
 * finds the members on either side of a wanted height or frame. The result is a MemberBlend, which
 * the Blended functions evaluate for turn, root position, move and pose. SelectContactChild builds
 * such a view of each child of a contact group to choose one for a ball height and direction.
 * Views and blends hold plain pointers to clips, so the sequences must outlive them.
 */
#include "anim/bank/contact_groups.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/pose_ops.h"
#include "platform/maths.h"

namespace contact_groups_detail {

using Animation::BankStream::TYPE_CLIP;
using Animation::BankStream::TYPE_CONTACT_GROUP;
using Animation::BankStream::TYPE_CONTACT_TIMING;
using Animation::BankStream::TYPE_CONTACT_VARIANT;

// A direction tag without tolerances still accepts a touch this close to its direction.
constexpr float kDefaultTolerance = 23.0f / 360.0f;
// The group's overall height window reaches this far beyond its children's keys.
constexpr float kWindowBelow = 5.0f;
constexpr float kWindowAbove = 8.0f;

// The type code is checked before the downcast, so null or a sequence of another type comes back
// as null and callers need a single test.
const Animation::GroupSequence* groupOf(const Animation::Sequence* s, uint32_t type) {
    return s && s->TypeCode() == type ? static_cast<const Animation::GroupSequence*>(s) : nullptr;
}

const Animation::ClipSequence* clipOf(const Animation::Sequence* s) {
    return s && s->TypeCode() == TYPE_CLIP ? static_cast<const Animation::ClipSequence*>(s)
                                           : nullptr;
}

float absf(float x) {
    return x < 0.0f ? -x : x;
}

} // namespace contact_groups_detail

namespace Animation {

namespace cgd = contact_groups_detail;

// ---- Contact group ----------------------------------------------------------------------------

namespace {
// The walk from group to first member to motion info stops with null at the first missing link,
// which the three getters below turn into 0.
const FollowOnRecord* firstMemberInfo(const Sequence* group) {
    const GroupSequence* g = cgd::groupOf(group, cgd::TYPE_CONTACT_GROUP);
    const Sequence* first = g && g->MemberCount() > 0 ? g->Member(0) : nullptr;
    return first ? first->GetMotionInfo() : nullptr;
}
} // namespace

float ContactGroup::GetFirstMemberSpeed(const Sequence* group) {
    const FollowOnRecord* info = firstMemberInfo(group);
    return info ? info->Speed() : 0.0f;
}
float ContactGroup::GetFirstMemberPhase(const Sequence* group) {
    const FollowOnRecord* info = firstMemberInfo(group);
    return info ? info->GaitPhase() : 0.0f;
}
float ContactGroup::GetFirstMemberDirection(const Sequence* group) {
    const FollowOnRecord* info = firstMemberInfo(group);
    return info ? info->Direction() : 0.0f;
}

// The ball-direction tag is consulted only when there is no contact-direction tag. On false the
// outputs are left untouched; SelectContactChild relies on this by presetting its own defaults.
bool ContactDirectionWindow(const Sequence* sequence, float* direction, float* lower,
                            float* upper) {
    const SequenceTag* tag = nullptr;
    if (!sequence) return false;
    if (!sequence->GetContactDirectionTag(&tag) && !sequence->GetBallDirectionTag(&tag))
        return false;
    *direction = tag->F32(4);
    // The tolerances sit at offsets 8 and 12, so a tag shorter than 16 bytes cannot hold both and
    // gets the default, about 0.064 turns, on each side.
    const bool tolerances = tag->bytes >= 16;
    *lower = tolerances ? tag->F32(8) : cgd::kDefaultTolerance;
    *upper = tolerances ? tag->F32(12) : cgd::kDefaultTolerance;
    return true;
}

// ---- Contact variant --------------------------------------------------------------------------

ContactVariant::ContactVariant(const Sequence* variant) {
    const GroupSequence* g = cgd::groupOf(variant, cgd::TYPE_CONTACT_VARIANT);
    if (!g) return;
    // The limit applies to members kept, not members listed: those passed over use up no slot, and
    // whatever follows the 32nd kept member is ignored.
    for (int i = 0; i < g->MemberCount() && count_ < kMaxMembers; ++i) {
        const ClipSequence* m = cgd::clipOf(g->Member(i));
        const SequenceTag* tag = nullptr;
        // A member that is no clip or carries no contact height cannot be keyed: passed over.
        if (!m || !m->GetContactHeightTag(&tag)) continue;
        members_[count_] = m;
        keys_[count_] = tag->F32(4);
        if (keys_[count_] > highest_) highest_ = keys_[count_];
        if (keys_[count_] < lowest_) lowest_ = keys_[count_];
        ++count_;
        float c, a, b;
        if (!ContactDirectionWindow(m, &c, &a, &b)) continue;
        // The view's direction window is the union of its members' windows. If a window crosses
        // the half-turn seam, the union cannot be held as one lower and upper bound, so it becomes
        // the full circle. For example, c = -0.48 with a = 0.064 gives -0.544, which wraps to
        // 0.456: the sign flips and the bounds become -0.5 and 0.5. Later members can only widen
        // the bounds, so the full circle stays.
        const float lo = GEOM_wrapTurns(c - a);
        if (c < 0.0f && lo > 0.0f) {
            dirLower_ = -0.5f;
            dirUpper_ = 0.5f;
            continue;
        }
        if (lo < dirLower_) dirLower_ = lo;
        const float hi = GEOM_wrapTurns(c + b);
        if (c > 0.0f && hi < 0.0f) {
            dirLower_ = -0.5f;
            dirUpper_ = 0.5f;
        } else if (hi > dirUpper_) {
            dirUpper_ = hi;
        }
    }
    // Member 0 is taken here even if it was passed over above for want of a contact height; a
    // keyed member replaces it only when it is no clip. GetDuration reads this clip.
    first_ = cgd::clipOf(g->MemberCount() > 0 ? g->Member(0) : nullptr);
    if (!first_ && count_ > 0) first_ = members_[0];
}

// The keys need no sorting, as the scan keeps the highest key below k and the lowest key above it.
// With keys 20, 60 and 100, k = 70 gives the members at 60 and 100 with weight 10/40 = 0.25. An
// exact hit returns the same clip twice with weight 0, and an empty view returns two nulls.
void ContactVariant::SelectMembers(float k, const ClipSequence** lower, const ClipSequence** upper,
                                   float* weight) const {
    *lower = *upper = nullptr;
    *weight = 0.0f;
    if (count_ == 0) return;
    // Clamping makes a height outside the keys land exactly on an end key, so that member plays
    // alone and nothing is extrapolated.
    if (k > highest_) k = highest_;
    if (k < lowest_) k = lowest_;
    int lo = -1, up = -1;
    for (int i = 0; i < count_; ++i) {
        const float key = keys_[i];
        if (key == k) {
            *lower = *upper = members_[i];
            return;
        }
        if (key < k && (lo < 0 || key > keys_[lo])) lo = i;
        if (key > k && (up < 0 || key < keys_[up])) up = i;
    }
    // After clamping a key lies between two members unless it equals one.
    if (lo < 0) lo = up;
    if (up < 0) up = lo;
    *lower = members_[lo];
    *upper = members_[up];
    const float span = keys_[up] - keys_[lo];
    *weight = span > 0.0f ? (k - keys_[lo]) / span : 0.0f;
}

// A weight of exactly 0.5 goes to the lower member. An empty view gives null.
const ClipSequence* ContactVariant::GetNearestMember(float k) const {
    const ClipSequence *lower, *upper;
    float w;
    SelectMembers(k, &lower, &upper, &w);
    return w > 0.5f ? upper : lower;
}

float ContactVariant::GetDuration() const {
    return first_ ? first_->GetDuration() : 0.0f;
}

MemberBlend ContactVariant::Blend(float key) const {
    MemberBlend b;
    SelectMembers(key, &b.lower, &b.upper, &b.weight);
    return b;
}

// ---- Contact timing group ---------------------------------------------------------------------

ContactTimingGroup::ContactTimingGroup(const Sequence* group) {
    const GroupSequence* g = cgd::groupOf(group, cgd::TYPE_CONTACT_TIMING);
    if (!g) return;
    for (int i = 0; i < g->MemberCount() && count_ < kMaxMembers; ++i) {
        // The slot is taken before the checks, so slot i stays in step with member i of the group.
        // Valid() therefore counts members without a contact frame too, and queries must test the
        // key's member pointer.
        ContactTimingKey& key = keys_[count_++];
        const ClipSequence* m = cgd::clipOf(g->Member(i));
        const SequenceTag* tag = nullptr;
        // A member without a contact frame keeps a zero key and is never bracketed.
        if (!m || !m->GetContactFrameTag(&tag)) continue;
        key.frame = tag->Frame();
        key.direction = tag->F32(4);
        key.distance = float(tag->U16(8));
        key.height = float(tag->U16(10));
        key.member = m;
        if (key.frame < lowest_) lowest_ = key.frame;
        if (key.frame > highest_) highest_ = key.frame;
    }
}

// Without any keyed member this reports the starting values 1000 and 0, a range whose lowest lies
// above its highest.
void ContactTimingGroup::GetFrameRange(int* lowest, int* highest) const {
    *lowest = lowest_;
    *highest = highest_;
}

// The lower key is the last one listed at or before f, so it is the nearest when members are
// listed by rising frame. With frames 10, 14 and 20, f = 16 gives 14 and 20, and f = 14 gives the
// same key twice. For f = 24 the result is false, yet the lower key is still set to 20, which
// GetBlend uses.
bool ContactTimingGroup::FindBracket(float f, const ContactTimingKey** lower,
                                     const ContactTimingKey** upper) const {
    *lower = *upper = nullptr;
    for (int i = 0; i < count_; ++i) {
        const ContactTimingKey& k = keys_[i];
        if (!k.member) continue;
        if (float(k.frame) <= f) *lower = &k;
        if (float(k.frame) >= f && (!*upper || k.frame < (*upper)->frame)) *upper = &k;
    }
    return *lower && *upper;
}

float ContactTimingGroup::GetBlend(float f, const ClipSequence** lower,
                                   const ClipSequence** upper) const {
    const ContactTimingKey *lo, *up;
    if (!FindBracket(f, &lo, &up)) {
        *lower = lo ? lo->member : nullptr;
        *upper = up ? up->member : nullptr;
        return 0.0f;
    }
    *lower = lo->member;
    *upper = up->member;
    const float span = float(up->frame - lo->frame);
    // When f falls on a key's frame both sides share that frame, so the division is skipped and
    // the lower member gets full weight. Otherwise f = 16 between frames 14 and 20 gives 2/6,
    // about 0.33.
    return span < 1.0f ? 0.0f : (f - float(lo->frame)) / span;
}

const ClipSequence* ContactTimingGroup::GetNearestMember(float f) const {
    const ClipSequence *lower, *upper;
    const float w = GetBlend(f, &lower, &upper);
    return w > 0.5f ? upper : lower;
}

bool ContactTimingGroup::GetContactAt(float f, float* distance, float* direction,
                                      float* height) const {
    const ContactTimingKey *lo, *up;
    // The outputs are not written when f lies outside the keyed frames, so the caller must check
    // the result before reading them.
    if (!FindBracket(f, &lo, &up)) return false;
    const float span = float(up->frame - lo->frame);
    if (span < 1.0f) {
        *distance = up->distance;
        *direction = up->direction;
        *height = up->height;
        return true;
    }
    const float w = (f - float(lo->frame)) / span;
    *distance = lo->distance + (up->distance - lo->distance) * w;
    *direction = lo->direction + (up->direction - lo->direction) * w;
    *height = lo->height + (up->height - lo->height) * w;
    return true;
}

// A null member gives 0 whether or not it matches an unkeyed slot, since such a slot keeps frame
// 0.
int ContactTimingGroup::ContactFrameOf(const ClipSequence* member) const {
    for (int i = 0; i < count_; ++i)
        if (keys_[i].member == member) return keys_[i].frame;
    return 0;
}

MemberBlend ContactTimingGroup::Blend(float keyFrame) const {
    MemberBlend b;
    b.weight = GetBlend(keyFrame, &b.lower, &b.upper);
    // Each member runs at the speed that puts its own contact on the key frame.
    if (keyFrame > 0.0f) {
        // With contacts at frames 14 and 20 and a key frame of 16, the scales are 0.875 and 1.25,
        // so at group time 16 the members stand at their own frames 14 and 20. A key frame of 0 or
        // less keeps both scales at 1 and avoids a division by zero.
        b.lowerScale = float(ContactFrameOf(b.lower)) / keyFrame;
        b.upperScale = float(ContactFrameOf(b.upper)) / keyFrame;
    }
    return b;
}

// ---- Blended queries --------------------------------------------------------------------------

float BlendedTurnBetween(const MemberBlend& b, float t0, float t1, bool mirror, bool scaleTurn) {
    const float sl = scaleTurn ? b.lowerScale : 1.0f, su = scaleTurn ? b.upperScale : 1.0f;
    const float tl = b.lower ? b.lower->GetTurnBetween(t0 * sl, t1 * sl, mirror) : 0.0f;
    // Without an upper member the lower one's turn is used for both, which makes the weight
    // irrelevant.
    const float tu = b.upper ? b.upper->GetTurnBetween(t0 * su, t1 * su, mirror) : tl;
    // Wrapping the difference makes the blend go the short way round: from 0.45 to -0.45 the step
    // is 0.1, not -0.9, so a weight of 0.5 lands at half a turn instead of at 0.
    return GEOM_wrapTurns(tl + GEOM_wrapTurns(tu - tl) * b.weight);
}

// Only the ground position is blended; the height is set to 0. A missing upper member copies the
// lower one, and with neither the result is the origin.
void BlendedRootPositionAt(const MemberBlend& b, float t, bool mirror, Vector3* out) {
    Vector3 pl{0.0f, 0.0f, 0.0f}, pu{0.0f, 0.0f, 0.0f};
    if (b.lower) b.lower->GetRootPositionAt(t * b.lowerScale, mirror, &pl);
    if (b.upper)
        b.upper->GetRootPositionAt(t * b.upperScale, mirror, &pu);
    else
        pu = pl;
    *out = Vector3{pl.x + (pu.x - pl.x) * b.weight, 0.0f, pl.z + (pu.z - pl.z) * b.weight};
}

void BlendedMoveBetween(const MemberBlend& b, float t0, float t1, float tref, bool mirror,
                        float* distance, float* direction) {
    // The move's direction is made relative to the way the body faces at tref by taking off the
    // turn made since time 0. That turn is read at unscaled times, while the positions use each
    // member's scale. The difference is not wrapped: 0.4 less a turn of -0.3 gives 0.7.
    const float f = BlendedTurnBetween(b, 0.0f, tref, mirror, false);
    Vector3 p0, p1;
    BlendedRootPositionAt(b, t0, mirror, &p0);
    BlendedRootPositionAt(b, t1, mirror, &p1);
    const float dx = p1.x - p0.x, dz = p1.z - p0.z;
    *distance = MATH_sqrt(dx * dx + dz * dz);
    *direction = MATH_atan2(dx, dz) - f;
}

void BlendedEvaluatePose(const MemberBlend& b, float facing, bool mirror, float t, PoseStack* pose,
                         EvaluatorCaches* caches, bool layers) {
    if (b.lower) EvaluateClipPose(b.lower, facing, mirror, t * b.lowerScale, pose, caches, layers);
    // The second evaluation is skipped when it could not change the pose: no upper member, the
    // same clip twice, or no weight.
    if (!b.upper || b.upper == b.lower || b.weight <= 0.0f) return;
    // The upper member needs a pose stack of its own, because the lower one's pose is already in
    // the output. If none can be had, the lower pose stands unblended.
    if (PoseStack* scratch = POSE_takeScratch(0)) {
        EvaluateClipPose(b.upper, facing, mirror, t * b.upperScale, scratch, caches, layers);
        POSE_blend(pose, scratch, b.weight);
        POSE_releaseScratch(scratch);
    }
}

// ---- Child selection --------------------------------------------------------------------------

const Sequence* SelectContactChild(const Sequence* group, float h, float d, bool* fits) {
    const GroupSequence* g = cgd::groupOf(group, cgd::TYPE_CONTACT_GROUP);
    if (fits) *fits = false;
    if (!g) return nullptr;
    // A first pass over the children gathers the overall height window that the fit test below
    // needs before any child is judged. Lowest and highest keys of 20 and 100 give a window from
    // 15 to 108.
    float windowLow = 3.4028235e38f, windowHigh = 0.0f;
    for (int i = 0; i < g->MemberCount(); ++i) {
        const ContactVariant v(g->Member(i));
        if (!v.Valid()) continue;
        if (v.LowestKey() < windowLow) windowLow = v.LowestKey();
        if (v.HighestKey() > windowHigh) windowHigh = v.HighestKey();
    }
    windowLow -= cgd::kWindowBelow;
    windowHigh += cgd::kWindowAbove;
    const Sequence* best = nullptr;
    float bestG = 3.4028235e38f, bestA = 3.4028235e38f;
    for (int i = 0; i < g->MemberCount(); ++i) {
        const Sequence* child = g->Member(i);
        const ContactVariant v(child);
        if (!v.Valid()) continue;
        // The gap from the wanted height to the child's key range, 0 inside it. It ranks before
        // direction: with ranges 0 to 40 and 60 to 100, a height of 45 has gaps of 5 and 15, so
        // the first child wins whatever its direction.
        const float g0 = h < v.LowestKey()    ? v.LowestKey() - h
                         : h > v.HighestKey() ? h - v.HighestKey()
                                              : 0.0f;
        if (g0 > bestG) continue;
        const ClipSequence* member = v.GetNearestMember(h);
        if (!member) continue;
        // A member with neither direction tag counts as straight ahead with the default
        // tolerances.
        float c = 0.0f, lo = cgd::kDefaultTolerance, hi = cgd::kDefaultTolerance;
        ContactDirectionWindow(member, &c, &lo, &hi);
        const float a = GEOM_wrapTurns(d - c);
        // Between equal gaps the smaller direction error wins, and a full tie goes to the later
        // child.
        if (g0 < bestG || cgd::absf(a) <= bestA) {
            best = child;
            bestG = g0;
            bestA = cgd::absf(a);
            // Rewritten with each new best, so it ends up describing the child returned. A child
            // can be returned that does not fit; callers that care must pass fits and test it.
            if (fits) *fits = a >= -lo && a <= hi && h >= windowLow && h <= windowHigh;
        }
    }
    return best;
}

const ClipSequence* SelectContactVariant(const Sequence* group, float h, float d, bool* fits) {
    const Sequence* child = SelectContactChild(group, h, d, fits);
    return child ? ContactVariant(child).GetNearestMember(h) : nullptr;
}

} // namespace Animation
