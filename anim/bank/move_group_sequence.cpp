// Gait cycles and move groups: the load-time values they derive from their clips and cycles, the
// cached speed and direction brackets, and their blended poses.
#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/pose_ops.h"
#include "anim/pose/pose_tree.h"
#include "platform/maths.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace move_group_detail {

// x less its whole part toward zero.
float frac(float x) {
    // The sign stays: 2.75 gives 0.75, but -1.25 gives -0.25.
    return x - std::trunc(x);
}

float clamp01(float w) {
    return w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
}

// The last pair (i, i + 1) of ascending keys that holds v, or the fallback pair.
template <class Key>
void bracket(int count, float v, Key key, int fallback, int32_t* lo, int32_t* hi) {
    // The strict test keeps the pair passed in only when v lies inside it. On a key itself the
    // search below decides, so the answer does not hang on where it began: with keys 0, 2, 5 and v
    // = 2 it is the pair (1, 2) even if (0, 1) came in. Both indices must be valid on entry.
    if (key(*lo) < v && v < key(*hi)) return;
    // From the top down, the first pair found is the last one.
    int found = fallback;
    // Needs ascending keys, at least two of them. If no pair holds v the fallback stays, and the
    // callers clamp the weight they derive from it.
    for (int i = count - 2; i >= 0; --i)
        if (key(i) <= v && v <= key(i + 1)) {
            found = i;
            break;
        }
    *lo = found;
    *hi = found + 1;
}

} // namespace move_group_detail

namespace Animation {

using namespace move_group_detail;

// ---- Gait cycle --------------------------------------------------------------------------------

GaitEntry* GaitCycleSequence::MutableEntries() {
    // The entries lie in the bank's data, so the load step rewrites them in place and Entry reads
    // the new values afterwards.
    return const_cast<GaitEntry*>(bank_->At<GaitEntry>(entries_));
}

const ClipSequence* GaitCycleSequence::EntryClip(int i) const {
    const GaitEntry& e = Entry(i);
    // hasClip is set by ComputeLoadTimeValues after it has checked the type, which is what makes
    // the cast valid.
    return e.hasClip ? static_cast<const ClipSequence*>(bank_->Get(e.clipIndex)) : nullptr;
}

// Turns each entry's clip into a speed, a length and a rate factor, sorts by speed, then takes the
// cycle's travel direction. The clips must be ready to report their motion.
void GaitCycleSequence::ComputeLoadTimeValues() {
    GaitEntry* entries = MutableEntries();
    for (int i = 0; i < entryCount_; ++i) {
        GaitEntry& e = entries[i];
        const Sequence* s = bank_->Get(e.clipIndex);
        if (!s || s->TypeCode() != BankStream::TYPE_CLIP) {
            // The reset below would lose the clip index, so it is carried over. The entry stays in
            // the array with default values and still counts in entryCount_.
            const uint16_t index = e.clipIndex;
            e = {};
            e.clipIndex = index;
            continue;
        }
        const ClipSequence* clip = static_cast<const ClipSequence*>(s);
        e.hasClip = 1;
        if (e.phaseOffset < 0.0f) e.phaseOffset = 0.0f;
        // The length includes the last segment's overlap, while the speed below is measured over
        // Duration, which leaves it out.
        e.length = clip->End();
        const float span = clip->Duration();
        float distance = 0.0f, direction = 0.0f;
        clip->GetMoveBetween(0.0f, span, 0.0f, false, &distance, &direction);
        const float own = span > 0.0f ? distance / span : 0.0f;
        // A speed tag wins over the stored key. Without one, a negative key asks for the clip's
        // own speed.
        if (const SequenceTag* tag = clip->FindTag(BankStream::TAG_GAIT_SPEED))
            e.speedKey = float(tag->I32(4));
        else if (e.speedKey < 0.0f)
            e.speedKey = own;
        // The factor by which the clip must play faster to move at speedKey: a clip covering 60 in
        // a span of 30 has an own speed of 2, so a key of 3 gives 1.5. Clips that hardly move keep
        // 1, which avoids dividing by almost nothing.
        e.rateFactor = distance > 0.01f && own > 0.0f ? e.speedKey / own : 1.0f;
    }
    // Gaits of one speed keep the bank's order (std::sort leaves the order of ties to the
    // library).
    std::stable_sort(entries, entries + entryCount_, [](const GaitEntry& a, const GaitEntry& b) {
        // The bracket search needs ascending keys, and below this point the first entry is the
        // slowest and the last the fastest.
        return a.speedKey < b.speedKey;
    });
    direction_ = 0.0f;
    if (entryCount_ > 0) {
        const SequenceTag* tag = nullptr;
        if (const ClipSequence* first = EntryClip(0))
            tag = first->FindTag(BankStream::TAG_GAIT_DIRECTION);
        if (tag) {
            // Degrees become turns: a tag of 90 gives 0.25. Without a tag on the slowest clip, the
            // fastest clip's own travel gives the direction instead.
            direction_ = float(tag->I32(4)) * (1.0f / 360.0f);
        } else if (const ClipSequence* last = EntryClip(entryCount_ - 1)) {
            float distance = 0.0f;
            last->GetMoveBetween(0.0f, last->Duration(), 0.0f, false, &distance, &direction_);
        }
    }
    lower_ = 0;
    upper_ = entryCount_ >= 2 ? 1 : 0;
    weight_ = 0.0f;
    // The keys may have changed, so a pick made for the same speed earlier must not be taken as
    // current.
    selected_ = false;
    SelectSpeed(0.0f);
}

// Leaves the pair, weight and rate in the object for GetCycleTime and EvaluatePose to use. It is
// const, yet it changes what a later EvaluatePose shows.
void GaitCycleSequence::SelectSpeed(float v) const {
    // The bracket, weight and rate depend on the speed alone: the same bits again keep them.
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    if (selected_ && bits == selectedBits_) return;
    selectedBits_ = bits;
    selected_ = true;
    if (entryCount_ < 2) {
        lower_ = upper_ = 0;
        weight_ = 0.0f;
        rate_ = 0.0f;
        return;
    }
    const GaitEntry* entries = bank_->At<GaitEntry>(entries_);
    // The fallback is the top pair, so a speed beyond the fastest gait gets weight 1 there: with
    // keys 2, 4, 6 a speed of 7 plays the last entry alone.
    bracket(
        entryCount_, v, [entries](int i) { return entries[i].speedKey; }, entryCount_ - 2, &lower_,
        &upper_);
    const GaitEntry& a = entries[lower_];
    const GaitEntry& b = entries[upper_];
    // Two gaits of equal speed would divide by zero, so the lower one is used. With keys 2 and 4,
    // a speed of 2.5 gives 0.25.
    weight_ =
        a.speedKey == b.speedKey ? 0.0f : clamp01((v - a.speedKey) / (b.speedKey - a.speedKey));
    // Cycles per unit of clip time: factor 1.5 over length 30 is 0.05. An entry without length
    // adds no rate.
    const float ra = a.length > 0.0f ? a.rateFactor / a.length : 0.0f;
    const float rb = b.length > 0.0f ? b.rateFactor / b.length : 0.0f;
    rate_ = (1.0f - weight_) * ra + weight_ * rb;
}

float GaitCycleSequence::GetMinSpeed() const {
    return entryCount_ >= 2 ? Entry(0).speedKey : 0.0f;
}

float GaitCycleSequence::GetMaxSpeed() const {
    return entryCount_ >= 2 ? Entry(entryCount_ - 1).speedKey : 1.0f;
}

float GaitCycleSequence::GetCycleTime(float speed) const {
    if (entryCount_ < 2) return 1.0f;
    // This moves the shared selection, so a pose evaluated next uses this speed.
    SelectSpeed(speed);
    // A cycle of clips without length never moves on.
    return rate_ > 0.0f ? 1.0f / rate_ : 3.4028235e38f;
}

// Poses the pair chosen by the last SelectSpeed, so that call must come first. Phase counts in
// cycles, and both clips are read at the same phase, each shifted by its own offset and scaled to
// its own length.
void GaitCycleSequence::EvaluatePose(PoseStack* pose, float phase, EvaluatorCaches* caches,
                                     bool layers) const {
    if (entryCount_ < 2) {
        // Too few clips for a gait: the one clip there is, else nothing.
        if (const ClipSequence* clip = entryCount_ ? EntryClip(0) : nullptr)
            EvaluateClipPose(clip, 0.0f, false, frac(phase) * Entry(0).length, pose, caches,
                             layers);
        PoseStack::AddRotation(pose, 0, -direction_);
        return;
    }
    const GaitEntry& a = Entry(lower_);
    const GaitEntry& b = Entry(upper_);
    const ClipSequence* ca = EntryClip(lower_);
    const ClipSequence* cb = EntryClip(upper_);
    // The upper clip goes straight into the output. With phase 1.75, offset 0.5 and length 40, the
    // sum 2.25 leaves 0.25, which is time 10.
    if (cb)
        EvaluateClipPose(cb, 0.0f, false, frac(phase + b.phaseOffset) * b.length, pose, caches,
                         layers);
    if (ca && weight_ < 1.0f) {
        // Without a free scratch pose the upper clip stands alone. A scratch that was taken must
        // be released.
        if (PoseStack* scratch = POSE_takeScratch(0)) {
            EvaluateClipPose(ca, 0.0f, false, frac(phase + a.phaseOffset) * a.length, scratch,
                             caches, layers);
            PoseStack::BlendFrom(pose, scratch, 1.0f - weight_);
            POSE_releaseScratch(scratch);
        }
    }
    // Takes the cycle's travel direction out of the root, so that cycles made for different
    // directions can be blended.
    PoseStack::AddRotation(pose, 0, -direction_);
}

// ---- Move group --------------------------------------------------------------------------------

MoveGroupEntry* MoveGroupSequence::MutableEntries() {
    return const_cast<MoveGroupEntry*>(bank_->At<MoveGroupEntry>(entries_));
}

const GaitCycleSequence* MoveGroupSequence::EntryCycle(int i) const {
    const MoveGroupEntry& e = Entry(i);
    return e.hasCycle ? static_cast<const GaitCycleSequence*>(bank_->Get(e.cycleIndex)) : nullptr;
}

// Needs the gait cycles to have computed their own values first, since it reads their directions
// and speed ranges. The steps build on each other: keys, sort, closing entry, kept speeds, then
// the phase table.
void MoveGroupSequence::ComputeLoadTimeValues() {
    MoveGroupEntry* entries = MutableEntries();
    // The last slot is not a cycle of its own: it receives a copy of the first entry further down.
    const int n = entryCount_ - 1;
    for (int i = 0; i < n; ++i) {
        MoveGroupEntry& e = entries[i];
        // Negative speeds mean unset and become 0, 5 and 9, the three points PhaseOffsetOf
        // interpolates between.
        if (e.speeds[0] < 0.0f) e.speeds[0] = 0.0f;
        if (e.speeds[1] < 0.0f) e.speeds[1] = 5.0f;
        if (e.speeds[2] < 0.0f) e.speeds[2] = 9.0f;
        const Sequence* s = bank_->Get(e.cycleIndex);
        e.hasCycle = s && s->TypeCode() == BankStream::TYPE_GAIT_CYCLE;
        const float d =
            e.hasCycle ? static_cast<const GaitCycleSequence*>(s)->GetDirection() : 0.0f;
        // The key is the negated direction, moved up by a turn if negative: 0.25 becomes 0.75, and
        // -0.25 becomes 0.25.
        e.directionKey = -d;
        if (e.directionKey < 0.0f) e.directionKey += 1.0f;
    }
    std::stable_sort(entries, entries + n, [](const MoveGroupEntry& a, const MoveGroupEntry& b) {
        return a.directionKey < b.directionKey;
    });
    if (n > 0) {
        // Closes the circle. With keys 0, 0.25, 0.5, 0.75 and this copy at 1.0, a direction of 0.9
        // has a pair to lie in.
        entries[n] = entries[0];
        entries[n].directionKey += 1.0f;
    }
    // Slot i belongs to entry i, so this has to follow the sort and the closing copy.
    for (int i = 0; i < entryCount_ && i < kKeptEntries; ++i) {
        entryMin_[i] = EntryMinSpeed(i);
        entryTop_[i] = EntryTopSpeed(i);
    }
    // A blend of two tops lies between them but for a few units in the last place.
    topFloor_ = topCeiling_ = 0.0f;
    for (int i = 0; entryCount_ >= 2 && i < entryCount_; ++i) {
        const float top = KeptTopSpeed(i);
        if (i == 0 || top < topFloor_) topFloor_ = top;
        if (i == 0 || top > topCeiling_) topCeiling_ = top;
    }
    // For tops from 3 to 9 the margin is 0.0013, so rounding in a blend cannot fall outside the
    // bounds.
    const float margin = 1e-4f * (1.0f + std::fabs(topFloor_) + std::fabs(topCeiling_));
    topFloor_ -= margin;
    topCeiling_ += margin;
    lower_ = 0;
    upper_ = 1;
    weight_ = 0.0f;
    // Must come before the GetMaxSpeed call below, which would otherwise answer from picks made
    // with the old keys.
    ForgetPicks();
    // Gait phase accumulated from standing up to a little beyond the top speed straight ahead.
    // Groups faster than the table holds keep the values that fit.
    tableCount_ = 0;
    if (n <= 0) return;
    // The two extra steps give TableAt a right-hand neighbour when it reads at the top speed.
    const float top = GetMaxSpeed(0.0f) + 2.0f * kPhaseStep;
    float a = 0.0f;
    for (float v = 0.0f; !(v > top) && tableCount_ < kPhaseTable; v += kPhaseStep) {
        // Stored before the addition, so slot 0 is 0 and slot k sums the rates of the k speeds
        // before it.
        table_[tableCount_++] = a;
        SelectDirection(0.0f);
        const GaitCycleSequence* lo = EntryCycle(lower_);
        const GaitCycleSequence* hi = EntryCycle(upper_);
        const float t = (1.0f - weight_) * (lo ? lo->GetCycleTime(v) : 1.0f) +
                        weight_ * (hi ? hi->GetCycleTime(v) : 1.0f);
        a += t > 0.0f ? 1.0f / t : 0.0f;
        // One subtraction is enough as long as a step adds no more than one cycle.
        if (a >= 1.0f) a -= 1.0f;
    }
}

float MoveGroupSequence::PhaseOffsetOf(int entry, float v) const {
    const MoveGroupEntry& e = Entry(entry);
    if (v <= e.speeds[0]) return e.phases[0];
    if (v >= e.speeds[2]) return e.phases[2];
    // Picks the half of the speed range that holds v. With speeds 5 and 9, phases 0.2 and 0.4, a
    // speed of 6 has weight 0.25 and gives 0.25.
    const int k = v <= e.speeds[1] ? 0 : 1;
    const float span = e.speeds[k + 1] - e.speeds[k];
    const float w = span > 0.0f ? (v - e.speeds[k]) / span : 0.0f;
    return e.phases[k] + GEOM_wrapTurns(e.phases[k + 1] - e.phases[k]) * w;
}

// Picks are matched by their input bits alone, so they must be dropped whenever keys or speeds
// change.
void MoveGroupSequence::ForgetPicks() {
    for (DirectionPick& p : picks_)
        p.known = false;
    for (CyclePick& p : cyclePicks_)
        p.known = false;
}

float MoveGroupSequence::EntryMinSpeed(int i) const {
    const GaitCycleSequence* c = EntryCycle(i);
    return c ? c->GetMinSpeed() : 0.0f;
}

float MoveGroupSequence::EntryTopSpeed(int i) const {
    const GaitCycleSequence* c = EntryCycle(i);
    const float top = c ? c->GetMaxSpeed() : 1.0f;
    const float cap = Entry(i).speedCap;
    // A negative cap means none, and a cap can only lower the top: for a top of 8, cap 6 gives 6
    // and cap 9 gives 8.
    return cap >= 0.0f && cap <= top ? cap : top;
}

const MoveGroupSequence::DirectionPick& MoveGroupSequence::Pick(float r, int32_t lower,
                                                                int32_t upper) const {
    const uint32_t bits = std::bit_cast<uint32_t>(r);
    // Directions that share a slot overwrite each other. The returned reference points into this
    // table, so use or copy it before the next pick.
    DirectionPick& p = picks_[PickSlot(bits)];
    if (p.known && p.bits == bits) return p;
    const MoveGroupEntry* entries = bank_->At<MoveGroupEntry>(entries_);
    r = GEOM_wrapTurns(r);
    // Moves the direction into the range of the keys: with keys from 0 to 1, -0.1 becomes 0.9,
    // which lies at weight 0.6 between 0.75 and 1.0.
    if (r < entries[0].directionKey) r += 1.0f;
    // The bracket found does not depend on the pair the search starts from: the last one found
    // is the likeliest to hold this direction too.
    bracket(
        entryCount_, r, [entries](int i) { return entries[i].directionKey; }, 0, &lower, &upper);
    const float a = entries[lower].directionKey, b = entries[upper].directionKey;
    const float weight = a == b ? 0.0f : clamp01((r - a) / (b - a));
    p.bits = bits;
    p.known = true;
    // Indices are kept in a byte, which limits a group to 256 entries.
    p.lower = uint8_t(lower);
    p.upper = uint8_t(upper);
    p.weight = weight;
    p.minSpeed = (1.0f - weight) * KeptMinSpeed(lower) + weight * KeptMinSpeed(upper);
    p.maxSpeed = (1.0f - weight) * KeptTopSpeed(lower) + weight * KeptTopSpeed(upper);
    return p;
}

// Copies the pick into the shared pair and weight that the cycle lookups and EvaluatePose read.
const MoveGroupSequence::DirectionPick& MoveGroupSequence::Select(float r) const {
    const DirectionPick& p = Pick(r);
    lower_ = p.lower;
    upper_ = p.upper;
    weight_ = p.weight;
    return p;
}

void MoveGroupSequence::SelectDirection(float r) const {
    if (entryCount_ >= 2) Select(r);
}

float MoveGroupSequence::GetMinSpeed(float r) const {
    return entryCount_ < 2 ? 0.0f : Select(r).minSpeed;
}

float MoveGroupSequence::GetMaxSpeed(float r) const {
    return entryCount_ < 2 ? 0.0f : Select(r).maxSpeed;
}

void MoveGroupSequence::GetSpeedRange(float r, float* low, float* high) const {
    if (entryCount_ < 2) {
        *low = *high = 0.0f;
        return;
    }
    // One pick serves both ends, so low and high belong to the same pair and weight.
    const DirectionPick& p = Select(r);
    *low = p.minSpeed;
    *high = p.maxSpeed;
}

float MoveGroupSequence::GetCycleTime(float r, float speed) const {
    if (entryCount_ < 2) return 1.0f;
    // Comes before the lookup, so the shared pair follows r even when the time is already kept.
    SelectDirection(r);
    const uint32_t rBits = std::bit_cast<uint32_t>(r), vBits = std::bit_cast<uint32_t>(speed);
    // The multiplication keeps a direction and a speed with equal bits from cancelling to zero in
    // the xor.
    CyclePick& p = cyclePicks_[PickSlot(rBits ^ (vBits * 0x85EBCA6Bu))];
    // A hit leaves the cycles' own speed selection alone, so it does not prepare them for a pose.
    if (p.known && p.directionBits == rBits && p.speedBits == vBits) return p.time;
    const GaitCycleSequence* lo = EntryCycle(lower_);
    const GaitCycleSequence* hi = EntryCycle(upper_);
    p.directionBits = rBits;
    p.speedBits = vBits;
    p.known = true;
    // Here times are blended, not rates: 20 and 30 at weight 0.25 give 22.5.
    p.time = (1.0f - weight_) * (lo ? lo->GetCycleTime(speed) : 1.0f) +
             weight_ * (hi ? hi->GetCycleTime(speed) : 1.0f);
    return p.time;
}

// Leaves the shared pair and weight as they are and returns a copy that later picks cannot change.
// The last selection is just a starting point for the search. The group must have at least two
// entries.
MoveGroupSequence::Selection MoveGroupSequence::SelectionOf(float r, const Selection& last) const {
    const DirectionPick& p = Pick(r, last.lower, last.upper);
    return {p.lower, p.upper, p.weight, p.minSpeed, p.maxSpeed};
}

// The caller's record holds the two times without the weight, so turning within one pair at a
// steady speed needs no new lookups. It does not note the group, so keep one record per group.
float MoveGroupSequence::CycleTimeOf(const Selection& s, float speed, CycleTimes* kept) const {
    const uint32_t bits = std::bit_cast<uint32_t>(speed);
    // A cycle's time is a function of the speed alone.
    if (!kept->known || kept->speedBits != bits || kept->lower != s.lower ||
        kept->upper != s.upper) {
        const GaitCycleSequence* lo = EntryCycle(s.lower);
        const GaitCycleSequence* hi = EntryCycle(s.upper);
        kept->lower = s.lower;
        kept->upper = s.upper;
        kept->speedBits = bits;
        kept->known = true;
        kept->lowerTime = lo ? lo->GetCycleTime(speed) : 1.0f;
        kept->upperTime = hi ? hi->GetCycleTime(speed) : 1.0f;
    }
    // The blend GetCycleTime makes, term for term.
    return (1.0f - s.weight) * kept->lowerTime + s.weight * kept->upperTime;
}

float MoveGroupSequence::GetCycleRate(float r, float speed) const {
    return 1.0f / GetCycleTime(r, speed);
}

float MoveGroupSequence::TableAt(float v) const {
    if (tableCount_ == 0) return 0.0f;
    const float q = v / kPhaseStep;
    int i = int(std::fabs(q));
    // Holds the last value beyond the table, and also keeps i + 1 below inside it.
    if (i >= tableCount_ - 1) return table_[tableCount_ - 1];
    // At 2.5 steps this is the middle between slots 2 and 3.
    return table_[i] + (q - std::floor(q)) * (table_[i + 1] - table_[i]);
}

float MoveGroupSequence::GetPhaseSpan(float a, float b) const {
    // This also points the shared selection at direction 0.
    const float top = GetMaxSpeed(0.0f);
    auto clamp = [top](float v) { return v < 0.0f ? 0.0f : v > top ? top : v; };
    return std::fabs(TableAt(clamp(a)) - TableAt(clamp(b)));
}

void MoveGroupSequence::EvaluatePose(float heading, PoseStack* pose, float speed, float phase,
                                     float r, EvaluatorCaches* caches, bool layers) const {
    if (entryCount_ < 2) return;
    SelectDirection(r);
    const GaitCycleSequence* lo = EntryCycle(lower_);
    const GaitCycleSequence* hi = EntryCycle(upper_);
    // A cycle poses whatever speed it was last asked about, so both are set here, right before
    // posing.
    if (lo) lo->SelectSpeed(speed);
    if (hi) hi->SelectSpeed(speed);
    if (hi) hi->EvaluatePose(pose, phase + PhaseOffsetOf(upper_, speed), caches, layers);
    if (lo && weight_ < 1.0f) {
        // The lower cycle may take a scratch pose of its own while this one is held.
        if (PoseStack* scratch = POSE_takeScratch(0)) {
            lo->EvaluatePose(scratch, phase + PhaseOffsetOf(lower_, speed), caches, layers);
            PoseStack::BlendFrom(pose, scratch, 1.0f - weight_);
            POSE_releaseScratch(scratch);
        }
    }
    // The cycles have already taken out their own directions, so the heading is added once, after
    // the blend.
    PoseStack::AddRotation(pose, 0, heading);
}

} // namespace Animation
