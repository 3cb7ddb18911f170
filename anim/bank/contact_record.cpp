/*
 * Condenses a ball-contact sequence into a flat ContactRecord. BuildContactRecord writes defaults
 * and then branches on the sequence's type: a group of contact variants is summed up over its
 * children's windows, while a plain group or a single clip is measured from one sequence's contact
 * frame and motion. The record keeps pointers to sequences and tags, so these must outlive it.
 */
#include "anim/bank/contact_record.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/contact_groups.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"

namespace contact_record_detail {

using Animation::BankStream::TYPE_CLIP;
using Animation::BankStream::TYPE_CONTACT_GROUP;
using Animation::BankStream::TYPE_CONTACT_VARIANT;

// Above the contact height the animation still meets the ball, and below it.
constexpr float kHeightAbove = 8.0f;
constexpr float kHeightBelow = 1.6f;
constexpr float kDefaultWindow = 23.0f / 360.0f;
// A measured sequence slower than this plays standing.
constexpr float kStandingSpeed = 1.0f;
constexpr uint16_t kCloseColumn = 14;
constexpr uint16_t kCloseVariantColumn = 5;

// A sequence without the tag gives 0, which cannot be told from a true contact height of 0.
float contactHeightOf(const Animation::Sequence* s) {
    const Animation::SequenceTag* tag = nullptr;
    return s && s->GetContactHeightTag(&tag) ? tag->F32(4) : 0.0f;
}

// Here found separates a missing tag from a true direction of 0.
float contactDirectionOf(const Animation::Sequence* s, bool* found) {
    const Animation::SequenceTag* tag = nullptr;
    *found = s && s->GetContactDirectionTag(&tag);
    return *found ? tag->F32(4) : 0.0f;
}

// The height and direction window of a contact variant: over its members, ordered by the height
// at which each meets the ball.
struct Window {
    float minHeight = 0.0f, maxHeight = 0.0f, minDirection = 0.0f, maxDirection = 0.0f;
};

// The first non-null member seeds all four bounds, because starting from zeros would always pull 0
// into the range. Members at heights 30 and 50 with directions -0.1 and 0.05 give 30 to 50 and
// -0.1 to 0.05. The tags' tolerances play no part, and a variant without members gives zeros.
Window variantWindow(const Animation::GroupSequence* variant) {
    Window w;
    bool first = true;
    for (int i = 0; i < variant->MemberCount(); ++i) {
        const Animation::Sequence* m = variant->Member(i);
        if (!m) continue;
        bool hasDirection = false;
        const float h = contactHeightOf(m);
        const float d = contactDirectionOf(m, &hasDirection);
        if (first) {
            w = {h, h, d, d};
            first = false;
            continue;
        }
        if (h < w.minHeight) w.minHeight = h;
        if (h > w.maxHeight) w.maxHeight = h;
        if (d < w.minDirection) w.minDirection = d;
        if (d > w.maxDirection) w.maxDirection = d;
    }
    return w;
}

// Missing motion info counts as speed 0 and so as standing. With zeroStanding a speed of 0.6 is
// stored as 0 and its heading dropped; without it the 0.6 is kept beside the standing mark. The
// gait phase is stored either way.
void takeMotion(const Animation::Sequence* measured, Animation::ContactRecord* r,
                bool zeroStanding) {
    const Animation::FollowOnRecord* info = measured ? measured->GetMotionInfo() : nullptr;
    const float speed = info ? info->Speed() : 0.0f;
    r->standing = speed < kStandingSpeed;
    r->gaitPhase = info ? info->GaitPhase() : 0.0f;
    if (zeroStanding && r->standing) {
        r->motionSpeed = 0.0f;
        r->motionHeading = 0.0f;
    } else {
        r->motionSpeed = speed;
        r->motionHeading = info ? info->Direction() : 0.0f;
    }
}

} // namespace contact_record_detail

namespace Animation {

namespace crd = contact_record_detail;

bool ANIM_findBallContactMarker(const Sequence* sequence, const SequenceTag** out) {
    const SequenceTag* tag = sequence ? sequence->FindTag(28) : nullptr;
    if (out) *out = tag;
    return tag != nullptr;
}

// This and the next two read the fields at the offsets that ContactTimingGroup's constructor uses;
// a change of layout must be made in both places. A null tag gives 0.
float ContactTagDirection(const SequenceTag* tag) {
    return tag ? tag->F32(4) : 0.0f;
}
float ContactTagDistance(const SequenceTag* tag) {
    return tag ? float(tag->U16(8)) : 0.0f;
}
float ContactTagHeight(const SequenceTag* tag) {
    return tag ? float(tag->U16(10)) : 0.0f;
}

void BuildContactRecord(const Sequence* sequence, ContactRecord* r, const Sequence* partner) {
    r->maxBallHeight = crd::kHeightAbove;
    r->minBallHeight = -crd::kHeightBelow;
    r->minDirection = -crd::kDefaultWindow;
    r->maxDirection = crd::kDefaultWindow;
    r->contactTag = nullptr;
    // From this return, as from the one for other types, only the five fields set above are
    // written. The rest keep whatever the caller had in them.
    if (!sequence) return;
    const uint32_t type = sequence->TypeCode();
    const GroupSequence* group = nullptr;
    const Sequence* measured = nullptr;
    if (type == crd::TYPE_CONTACT_GROUP) {
        group = static_cast<const GroupSequence*>(sequence);
        // The first child alone decides how the whole group is treated. In a variant group the
        // loop below passes over children of other types.
        const Sequence* first = group->MemberCount() > 0 ? group->Member(0) : nullptr;
        if (first && first->TypeCode() == crd::TYPE_CONTACT_VARIANT) {
            // This is a clip inside one of the variants, not a variant itself. Its contact frame
            // and motion stand for the whole group; if it is null, the tag stays null and the
            // group counts as standing.
            const Sequence* variant = DefaultContactVariant(group);
            const SequenceTag* tag = nullptr;
            if (variant) variant->GetContactFrameTag(&tag);
            r->contactTag = tag;
            bool any = false;
            // The direction bounds start inverted so that the first child replaces them, whereas
            // the heights rely on the any flag.
            float lo = 0.0f, hi = 0.0f, dmin = 0.5f, dmax = -0.5f;
            for (int i = 0; i < group->MemberCount(); ++i) {
                const Sequence* c = group->Member(i);
                if (!c || c->TypeCode() != crd::TYPE_CONTACT_VARIANT) continue;
                const crd::Window w = crd::variantWindow(static_cast<const GroupSequence*>(c));
                if (!any || w.minHeight < lo) lo = w.minHeight;
                if (!any || w.maxHeight > hi) hi = w.maxHeight;
                if (w.minDirection < dmin) dmin = w.minDirection;
                if (w.maxDirection > dmax) dmax = w.maxDirection;
                any = true;
            }
            // Children spanning heights 20 to 40 and 60 to 90 give a window from 18.4 to 98. Gaps
            // between children are not kept.
            r->maxBallHeight = hi + crd::kHeightAbove;
            r->minBallHeight = lo - crd::kHeightBelow;
            r->minDirection = dmin;
            r->maxDirection = dmax;
            crd::takeMotion(variant, r, false);
            r->kind = CONTACT_VARIANT_GROUP;
            r->sequence = group;
            r->partnerSequence = partner;
            r->closeContact =
                group->Column() == crd::kCloseVariantColumn && (group->Flags() & 0x6u) != 0;
            return;
        }
        measured = first;
    } else if (type == crd::TYPE_CLIP) {
        measured = sequence;
    } else {
        return;
    }
    if (!measured) return;
    const SequenceTag* tag = nullptr;
    // A contact height of 50 gives a window from 48.4 to 58. Without a contact frame the default
    // heights stay.
    if (measured->GetContactFrameTag(&tag)) {
        r->maxBallHeight = ContactTagHeight(tag) + crd::kHeightAbove;
        r->minBallHeight = ContactTagHeight(tag) - crd::kHeightBelow;
    }
    // Children's directions only widen the default window of about 0.064 turns either way: one at
    // 0.2 raises the upper bound to 0.2, one at 0.03 changes nothing. A single clip keeps the
    // default.
    if (group) {
        for (int i = 0; i < group->MemberCount(); ++i) {
            bool found = false;
            const float d = crd::contactDirectionOf(group->Member(i), &found);
            if (!found) continue;
            if (d < r->minDirection) r->minDirection = d;
            if (d > r->maxDirection) r->maxDirection = d;
        }
    }
    r->closeContact = measured->Column() == crd::kCloseColumn;
    crd::takeMotion(measured, r, true);
    r->kind = group ? CONTACT_PLAIN_GROUP : CONTACT_SINGLE_CLIP;
    // The group itself is stored, although heights and motion were measured on its first child.
    r->sequence = group ? static_cast<const Sequence*>(group) : measured;
    r->contactTag = tag;
}

const Sequence* DefaultContactVariant(const Sequence* group) {
    // The member that meets a ball at height 0 straight ahead.
    return SelectContactVariant(group, 0.0f, 0.0f, nullptr);
}

// A null bank or name is handled like a name that is not found, so the record stays at its
// defaults.
void BuildContactRecordByName(SequenceBank* bank, const char* name, ContactRecord* record,
                              const char* partnerName) {
    const Sequence* s = bank && name ? bank->FindByName(name) : nullptr;
    const Sequence* partner = bank && partnerName ? bank->FindByName(partnerName) : nullptr;
    BuildContactRecord(s, record, partner);
}

} // namespace Animation
