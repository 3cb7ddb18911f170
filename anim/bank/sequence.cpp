/*
 * Reads sequences out of a bank and works out how a clip's root turns and travels over time.
 * Records, tags and lists are reached through offsets into bank data, so the pointers returned
 * belong to the bank. For motion, a clip time picks a segment, each segment up to it yields a
 * window of source time, and the windows' turns and moves are added up from the start of the clip.
 * An optional memo keeps recent sums for callers that ask for the same times again. Angles are in
 * turns, and lookups mostly answer zero or null when there is nothing to find.
 */
#include "anim/bank/sequence.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence_bank.h"
#include "anim/motion/motion_source.h"
#include "platform/maths.h"

#include <bit>
#include <cstring>

namespace sequence_detail {

// Three falling weight curves sampled at x = 0, 0.05 up to 0.95. The value at x = 1 is not stored,
// because BlendCurve takes it as 0. The middle curve starts at about 0.982 rather than 1 and
// passes 0.5 at x = 0.5.
struct CurveTables {
    float v[3][20];
    CurveTables() {
        for (int k = 0; k < 20; ++k) {
            const float x = float(k) / 20.0f;
            v[0][k] = MATH_cos(x * 0.25f);
            v[1][k] = 1.0f / (1.0f + MATH_exp(8.0f * (x - 0.5f)));
            v[2][k] = 1.0f - MATH_sin(x * 0.25f);
        }
    }
};

const CurveTables& curves() {
    // Built on the first call and only read after that.
    static const CurveTables tables;
    return tables;
}

} // namespace sequence_detail

namespace Animation {

float BlendCurve(uint32_t kind, float x) {
    // Other kinds are a straight line, which is not clamped: x should lie in 0 to 1. At 0.25 it
    // gives 0.75.
    if (kind > 2) return 1.0f - x;
    const float* v = sequence_detail::curves().v[kind];
    const float scaled = 20.0f * x;
    int k = int(scaled);
    if (k < 0) k = 0;
    // From x = 1 on, the table curves are 0. This also keeps k inside the 20 samples.
    if (k >= 20) return 0.0f;
    float fraction = scaled - float(k);
    // For negative x, k was raised to 0 and the fraction is negative, so the clamp returns the
    // first sample.
    fraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    // The last stretch runs down to 0: x = 0.975 scales to 19.5 and gives half of sample 19.
    return v[k] * (1.0f - fraction) + fraction * (k < 19 ? v[k + 1] : 0.0f);
}

uint16_t SequenceTag::U16(int offset) const {
    // Offsets count from the start of the tag, whose first 4 bytes are the header, and bytes
    // includes that header. In a tag of 8 bytes, offset 6 can be read and offset 7 gives 0.
    if (offset < 4 || offset + 2 > bytes) return 0;
    return BankStream::le16(Raw() + offset - 4);
}

uint32_t SequenceTag::U32(int offset) const {
    if (offset < 4 || offset + 4 > bytes) return 0;
    return BankStream::le32(Raw() + offset - 4);
}

float SequenceTag::F32(int offset) const {
    // Out of range, U32 gives zero bits, which read as 0.0.
    return BankStream::bitsToFloat(U32(offset));
}

// ---- Sequence ----------------------------------------------------------------------------------

const FollowOnRecord* Sequence::FollowOn() const {
    return bank_->At<FollowOnRecord>(own_.followOn);
}

const char* Sequence::Name() const {
    return bank_->NameAt(name_);
}

const SequenceTag* Sequence::Tag(int i) const {
    if (i < 0 || i >= tagCount_) return nullptr;
    // Two steps: tags_ leads to a list of offsets, and the offset at i leads to the tag.
    return bank_->At<SequenceTag>(bank_->At<uint32_t>(tags_)[i]);
}

const SequenceTag* Sequence::FindTag(uint16_t code) const {
    for (int i = 0; i < tagCount_; ++i)
        if (const SequenceTag* tag = Tag(i); tag->code == code) return tag;
    return nullptr;
}

const char* Sequence::TagText(const SequenceTag* tag) const {
    // For codes that carry no text the payload is not a text offset, so it must not be used as
    // one.
    if (!tag || !BankStream::tagHasText(tag->code)) return nullptr;
    const uint32_t offset = tag->U32(4);
    return offset < bank_->TextPoolBytes() ? bank_->TextPool() + offset : nullptr;
}

namespace {
bool findTag(const Sequence* s, uint16_t code, const SequenceTag** out) {
    *out = s->FindTag(code);
    // The output is written on failure too, so a caller sees null rather than an old pointer.
    return *out != nullptr;
}
} // namespace

bool Sequence::GetContactFrameTag(const SequenceTag** out) const {
    return findTag(this, BankStream::TAG_CONTACT_FRAME, out);
}

bool Sequence::GetContactDirectionTag(const SequenceTag** out) const {
    return findTag(this, BankStream::TAG_CONTACT_DIRECTION, out);
}

bool Sequence::GetContactFrameTagAt(const SequenceTag** out, int n) const {
    *out = nullptr;
    for (int i = 0; i < tagCount_; ++i) {
        const SequenceTag* tag = Tag(i);
        // n counts down on matching tags alone, because the left side is tested first. n = 0 is
        // the first match, and a negative n finds none.
        if (tag->code == BankStream::TAG_CONTACT_FRAME && n-- == 0) {
            *out = tag;
            return true;
        }
    }
    return false;
}

bool Sequence::GetFallTag(const SequenceTag** out) const {
    return findTag(this, BankStream::TAG_FALL_POINT, out);
}

bool Sequence::GetInputPatternTag(const SequenceTag** out) const {
    return findTag(this, BankStream::TAG_INPUT_PATTERN, out);
}

bool Sequence::GetBallDirectionTag(const SequenceTag** out) const {
    return findTag(this, BankStream::TAG_BALL_DIRECTION, out);
}

bool Sequence::GetContactHeightTag(const SequenceTag** out) const {
    return findTag(this, BankStream::TAG_CONTACT_HEIGHT, out);
}

float Sequence::GetDuration() const {
    if (TypeCode() != BankStream::TYPE_CLIP) return 0.0f;
    return static_cast<const ClipSequence*>(this)->Duration();
}

float Sequence::GetTurnBetween(float t0, float t1, bool mirror, ClipMotionMemo* memo) const {
    if (t0 == t1 || TypeCode() != BankStream::TYPE_CLIP) return 0.0f;
    const ClipSequence* clip = static_cast<const ClipSequence*>(this);
    const float sign = mirror ? -1.0f : 1.0f;
    const float end = clip->End();
    // Facing includes the exit turn once the duration is reached, so a t1 at or past it counts
    // that turn.
    if (t1 > end) t1 = end;
    float g = clip->FacingAt(t0, mirror, memo);
    // FacingAt already contains the first segment's offset at time 0. Taking it off the start
    // makes it part of the turn: with offset 0.1 and a further 0.2 of turning, the facings are 0.1
    // and 0.3, and the result is 0.3.
    if (t0 <= 0.0f && t1 > 0.0f) g -= sign * clip->Segment(clip->GetSegmentAt(0.0f)).facingOffset;
    return GEOM_wrapTurns(clip->FacingAt(t1, mirror, memo) - g);
}

void Sequence::GetMoveBetween(float t0, float t1, float tref, bool mirror, float* distance,
                              float* direction, ClipMotionMemo* memo) const {
    *distance = 0.0f;
    *direction = 0.0f;
    if (TypeCode() != BankStream::TYPE_CLIP) return;
    const ClipSequence* clip = static_cast<const ClipSequence*>(this);
    // The turn made by tref is taken off below, so the direction is relative to the way the clip
    // faces then. It is not wrapped.
    const float f0 = GetTurnBetween(0.0f, tref, mirror, memo);
    Vector3 p0, p1;
    clip->RootPositionAt(t0, mirror, memo, &p0);
    clip->RootPositionAt(t1, mirror, memo, &p1);
    // The distance is the straight line between the two positions, not the length of the path
    // walked.
    const float dx = p1.x - p0.x, dz = p1.z - p0.z;
    *distance = MATH_sqrt(dx * dx + dz * dz);
    *direction = MATH_atan2(dx, dz) - f0;
}

const ClipSequence* Sequence::GetFollowOnClip() const {
    const ClipSequence* clip = nullptr;
    // An index outside the bank means no follow-on, and clip stays null.
    if (own_.followIndex < uint32_t(bank_->Count())) bank_->GetClip(&clip, own_.followIndex);
    return clip;
}

float Sequence::GetFollowOnStartFrame() const {
    const FollowOnRecord* f = FollowOn();
    return f && f->kind == BankStream::kFollowOnClip ? f->StartFrame() : 0.0f;
}

const SequenceSummary* Sequence::Summary() const {
    return bank_->GetSummary(Index());
}

int Sequence::GetVariantCount() const {
    const SequenceSummary* s = Summary();
    // A sequence without a summary counts as its own single variant.
    if (!s) return 1;
    // A chain never holds more links than the bank has sequences.
    int count = 1;
    // Counting starts at the chain's head, whichever member asks: a head with one further link
    // gives 2. The bound also ends the walk if the links form a loop.
    for (const SequenceSummary* at = bank_->GetSummary(s->head);
         at && at->next != BankStream::kNoSummary && count < bank_->Count(); ++count)
        at = bank_->GetSummary(at->next);
    return count;
}

const ClipSequence* Sequence::GetVariant(int i) const {
    if (i < 0 || i >= GetVariantCount()) return nullptr;
    const SequenceSummary* at = bank_->GetSummary(Summary()->head);
    // i counts links from the chain's head, not from this sequence.
    for (int k = 0; k < i && at; ++k)
        at = bank_->GetSummary(at->next);
    const ClipSequence* clip = nullptr;
    if (at) bank_->GetClip(&clip, at->index);
    return clip;
}

const ClipSequence* Sequence::GetVariantChainHead() const {
    return GetVariant(0);
}

bool Sequence::IsVariantChainHead() const {
    const SequenceSummary* s = Summary();
    const SequenceSummary* head = s ? bank_->GetSummary(s->head) : nullptr;
    return head && head->index == Index();
}

float Sequence::GetSummaryFacing() const {
    const SequenceSummary* s = Summary();
    return s ? s->facing : 0.0f;
}

void Sequence::GetSummaryPosition(Vector3* out) const {
    const SequenceSummary* s = Summary();
    *out = s ? Vector3{s->x, s->y, s->z} : Vector3{0.0f, 0.0f, 0.0f};
}

float Sequence::GetSummaryFacingDelta(const Sequence* other) const {
    return GEOM_wrapTurns(GetSummaryFacing() - other->GetSummaryFacing());
}

void Sequence::GetSummaryOffsetTo(const Sequence* other, float* distance, float* direction) const {
    // Without another sequence the outputs keep whatever the caller put there.
    if (!other) return;
    Vector3 a, b;
    GetSummaryPosition(&a);
    other->GetSummaryPosition(&b);
    // Runs from the other sequence to this one, measured against the other's facing: if it stands
    // at the origin facing 0.25 and this one at z = 3, the distance is 3 and the direction -0.25.
    const float dx = a.x - b.x, dz = a.z - b.z;
    *distance = MATH_sqrt(dx * dx + dz * dz);
    *direction = GEOM_wrapTurns(MATH_atan2(dx, dz) - other->GetSummaryFacing());
}

uint16_t Sequence::GetPartKey(int i) const {
    if (i < 0 || i >= partCount_) return 0;
    return bank_->At<uint16_t>(parts_)[i];
}

const MotionEntry* Sequence::GetPartMotionEntry(int i, int offset) const {
    if (i < 0 || i >= partCount_) return nullptr;
    // The list holds all part keys first and then one motion index per part, so with 3 parts the
    // index of part 1 is at position 4.
    const int n = int(bank_->At<uint16_t>(parts_)[partCount_ + i]) + offset;
    // Checked before the cast, which would turn a negative number into a huge index.
    return n < 0 ? nullptr : bank_->GetMotionEntry(uint32_t(n));
}

float Sequence::GetPartExitFrame(int i) const {
    const MotionEntry* e = GetPartMotionEntry(i, 0);
    // -1 means no entry, since 0 can be a real frame.
    return e ? float(e->exitFrame) : -1.0f;
}

const MotionEntry* Sequence::GetMotionEntry() const {
    return bank_->GetMotionEntry(motionIndex_);
}

const FollowOnRecord* Sequence::GetMotionInfo() const {
    const MotionEntry* e = GetMotionEntry();
    // This record hangs on the motion entry. FollowOn reads the one stored with the sequence
    // itself.
    return e ? bank_->At<FollowOnRecord>(e->followOn) : nullptr;
}

const ClipSequence* Sequence::GetLinkedClip() const {
    if (TypeCode() != BankStream::TYPE_BALL_TRACK) return nullptr;
    const ClipSequence* clip = nullptr;
    bank_->GetClip(&clip, static_cast<const BallTrackSequence*>(this)->ClipIndex());
    return clip;
}

// ---- Clip --------------------------------------------------------------------------------------

const KeySegment& ClipSequence::Segment(int i) const {
    return bank_->At<KeySegment>(segments_)[i];
}

const OverlayLayer& ClipSequence::Layer(int i) const {
    return bank_->At<OverlayLayer>(layers_)[i];
}

const ClipMarker& ClipSequence::Marker(int i) const {
    return bank_->At<ClipMarker>(markers_)[i];
}

// Leaves out the last segment's overlap, which End keeps: start 40, length 30 and overlap 5 give
// 65 here and 70 there. Both need at least one segment.
float ClipSequence::Duration() const {
    const KeySegment& last = Segment(segmentCount_ - 1);
    return float(last.start) + float(last.length) - float(last.overlap);
}

float ClipSequence::End() const {
    const KeySegment& last = Segment(segmentCount_ - 1);
    return float(last.start) + float(last.length);
}

int ClipSequence::GetSegmentAt(float t) const {
    int found = 0;
    for (int i = 0; i < segmentCount_; ++i) {
        const KeySegment& s = Segment(i);
        // The last match wins, and a segment takes over only at its entry point: one starting at
        // 40 with entry 5 is chosen from 45 on, not at 42. Before any entry point the answer is
        // segment 0.
        if (float(s.start) + float(s.entry) <= t) found = i;
    }
    return found;
}

float ClipSequence::RootFacing(int i, float time, bool mirror) const {
    const KeySegment& s = Segment(i);
    const MotionSource* root = GetMotionSource(s.rootTrack);
    // A segment flagged as mirrored, played mirrored, comes out unmirrored. Without a root track
    // there is no turning.
    return root ? root->SampleFacing(time, ((s.flags & 1) != 0) != mirror) : 0.0f;
}

// Gives the stretch of source time, from a to b, that segment i has played by clip time t. The
// caller sets current for the segment t falls in; earlier segments count in full.
void ClipSequence::SourceWindow(int i, float t, bool current, float* a, float* b) const {
    const KeySegment& s = Segment(i);
    const float local = t - float(s.start);
    // With flag 2 the window opens at firstSource, or at the local time if that is earlier, so it
    // cannot open after the current time. Otherwise it opens at the entry point.
    const float first = float(s.firstSource), last = float(s.lastSource);
    *a = s.rate * ((s.flags & 2) ? (first < local ? first : local) : float(s.entry));
    const bool stop = (s.flags & 4) != 0;
    if (current) {
        *b = s.rate * local;
        // With flag 4 the source holds at lastSource, so the root stops adding motion although the
        // clip goes on.
        if (stop && local >= last) *b = s.rate * last;
    } else if (stop && last < float(s.length) - float(s.overlap)) {
        *b = s.rate * last;
    } else {
        // A finished segment runs to where its overlap begins: rate 2, length 30 and overlap 5 end
        // it at 50. The window is never left running backwards.
        const float full = s.rate * (float(s.length) - float(s.overlap));
        *b = full > *a ? full : *a;
    }
}

float ClipSequence::GetFacingAt(float t, bool mirror) const {
    const float duration = Duration();
    // Taken before the clamp and true at the exact end, so the exit turn below is added from that
    // moment on.
    const bool ended = t >= duration;
    if (t > duration) t = duration;
    const int f = GetSegmentAt(t);
    const float sign = mirror ? -1.0f : 1.0f;
    float sum = 0.0f;
    for (int i = 0; i <= f; ++i) {
        // Offsets are stored unmirrored and need the sign. Sampled facings get their mirroring
        // from RootFacing.
        sum += sign * Segment(i).facingOffset;
        float a, b;
        SourceWindow(i, t, i == f, &a, &b);
        if (a != b) sum += RootFacing(i, b, mirror) - RootFacing(i, a, mirror);
    }
    if (f == segmentCount_ - 1 && ended) sum += sign * own_.exitFacing;
    // The sum is not wrapped, so it can pass a full turn; GetTurnBetween wraps the difference.
    return sum;
}

void ClipSequence::GetRootPositionAt(float t, bool mirror, Vector3* out) const {
    const float end = End();
    // Position runs on through the last overlap to End, whereas facing stops at Duration.
    if (t > end) t = end;
    const int f = GetSegmentAt(t);
    const float sign = mirror ? -1.0f : 1.0f;
    *out = Vector3{0.0f, 0.0f, 0.0f};
    float heading = 0.0f;
    for (int i = 0; i <= f; ++i) {
        const KeySegment& s = Segment(i);
        // The offset turns the segment's own travel too, so it goes in before the move. It counts
        // even if the segment has no root track.
        heading += sign * s.facingOffset;
        float a, b;
        SourceWindow(i, t, i == f, &a, &b);
        const MotionSource* root = GetMotionSource(s.rootTrack);
        if (!root) continue;
        const bool m = ((s.flags & 1) != 0) != mirror;
        Vector3 pa, pb;
        root->SampleTranslation(a, m, &pa);
        root->SampleTranslation(b, m, &pb);
        const float dx = pb.x - pa.x, dz = pb.z - pa.z;
        const float distance = MATH_sqrt(dx * dx + dz * dz);
        // Expressed relative to the source's facing at the window's start, so the way the source
        // was recorded does not matter, just the heading built up so far.
        const float direction = MATH_atan2(dx, dz) - root->SampleFacing(a, m);
        const float way = direction + heading;
        float sine, cosine;
        MATH_sincos(&way, &sine, &cosine);
        // A heading of 0 moves along +z, and 0.25 along +x. Height is left at 0.
        out->x += sine * distance;
        out->z += cosine * distance;
        // The turn made inside the segment affects the segments after it, so it is added after the
        // move.
        if (a != b) heading += root->SampleFacing(b, m) - root->SampleFacing(a, m);
    }
    // Kind-0 markers slide the root by an offset that fades in over their frames.
    float xs = 0.0f, zs = 0.0f;
    for (int i = 0; i < markerCount_; ++i) {
        const ClipMarker& m = Marker(i);
        if (m.kind != 0) continue;
        const float start = float(m.v1), stop = float(m.v2);
        float p = 0.0f;
        // With start 10 and stop 20, time 15 gives 0.5, and a linear curve then applies half the
        // offset. After stop the whole offset remains.
        if (stop > start) p = t >= stop ? 1.0f : t <= start ? 0.0f : (t - start) / (stop - start);
        const float w = 1.0f - BlendCurve(m.v3, p);
        xs += w * BankStream::bitsToFloat(m.w1);
        zs += w * BankStream::bitsToFloat(m.w2);
    }
    // The offsets are in the clip's own axes, not turned by the heading, so mirroring flips x
    // alone.
    out->x += mirror ? -xs : xs;
    out->z += zs;
}

namespace {

// The memo entry for the time and mirror, else the least recently used one, refilled by compute.
template <class Entry, int N, class Compute>
const Entry& recall(Entry (&entries)[N], uint32_t* clock, float t, bool mirror, Compute compute) {
    const uint32_t bits = std::bit_cast<uint32_t>(t);
    Entry* oldest = &entries[0];
    for (Entry& e : entries) {
        // Times are matched by their bits, so a time that differs in its last bit is computed
        // afresh.
        if (e.known && e.bits == bits && e.mirror == mirror) {
            e.used = ++*clock;
            return e;
        }
        // An unused entry is taken before a used one; among used entries the smallest stamp loses.
        if (!e.known || (oldest->known && e.used < oldest->used)) oldest = &e;
    }
    oldest->bits = bits;
    oldest->mirror = mirror;
    oldest->known = true;
    oldest->used = ++*clock;
    // The entry is already marked as known, so compute must fill it without going through the same
    // memo. The reference holds until a later call reuses the entry.
    compute(&oldest->value);
    return *oldest;
}

} // namespace

// The memo notes time and mirror but not the clip, so one memo must serve a single clip with
// unchanged load-time values.
float ClipSequence::FacingAt(float t, bool mirror, ClipMotionMemo* memo) const {
    if (!memo) return GetFacingAt(t, mirror);
    return recall(memo->facings, &memo->clock, t, mirror,
                  [&](float* out) { *out = GetFacingAt(t, mirror); })
        .value;
}

void ClipSequence::RootPositionAt(float t, bool mirror, ClipMotionMemo* memo, Vector3* out) const {
    if (!memo) return GetRootPositionAt(t, mirror, out);
    *out = recall(memo->roots, &memo->clock, t, mirror, [&](Vector3* v) {
               GetRootPositionAt(t, mirror, v);
           }).value;
}

void ClipSequence::ComputeLoadTimeValues() {
    for (int i = 0; i < segmentCount_; ++i) {
        // The segments are rewritten in the bank's data.
        KeySegment& s = const_cast<KeySegment&>(Segment(i));
        // The source time at which the segment starts to play. rootTurn is how far the root has
        // turned from source time 0 to there.
        const float reference = s.rate * float((s.flags & 2) ? s.firstSource : s.entry);
        s.rootTurn =
            reference == 0.0f ? 0.0f : RootFacing(i, reference, false) - RootFacing(i, 0, false);
        s.segmentFacing = GEOM_wrapTurns(GetFacingAt(float(s.start) + float(s.entry), false));
    }
    // A stored value of 2 or more is an absolute exit facing with 4 added. It becomes the turn
    // still missing at the exit frame: 4.25 with a turn of 0.1 gives 0.15. Results below 2 are
    // left alone if this runs again.
    if (own_.exitFacing >= 2.0f) {
        const float stored = own_.exitFacing;
        // Cleared first because GetTurnBetween adds exitFacing once the exit frame reaches the
        // duration, which would bring the encoded value into the turn.
        own_.exitFacing = 0.0f;
        const float turn = GetTurnBetween(0.0f, float(own_.exitFrame), false);
        own_.exitFacing = (stored - 4.0f) - turn;
    }
}

// ---- Other types -------------------------------------------------------------------------------

const BallTrackEntry& BallTrackSequence::Entry(int i) const {
    return bank_->At<BallTrackEntry>(entries_)[i];
}

const SequenceTag* BallTrackSequence::TrackTag(int i) const {
    if (i < 0 || i >= trackTagCount_) return nullptr;
    // Reached in two steps like Tag: list of offsets, then the tag.
    return bank_->At<SequenceTag>(bank_->At<uint32_t>(trackTags_)[i]);
}

const Sequence* GroupSequence::Member(int i) const {
    if (i < 0 || i >= memberCount_) return nullptr;
    const uint16_t index = bank_->At<uint16_t>(members_)[i];
    // 0xFFFF marks an empty slot, which gives null just as an index out of range does.
    return index == 0xFFFF ? nullptr : bank_->Get(index);
}

const GaitEntry& GaitCycleSequence::Entry(int i) const {
    // After loading, i counts in order of speed, not in the order the bank was stored.
    return bank_->At<GaitEntry>(entries_)[i];
}

const MoveGroupEntry& MoveGroupSequence::Entry(int i) const {
    // After loading, i counts in order of direction, and the last entry repeats the first one a
    // turn higher.
    return bank_->At<MoveGroupEntry>(entries_)[i];
}

const CameraKey& CameraTrackSequence::Key(uint32_t i) const {
    // The index is not checked here, so the caller must keep it within the track's keys.
    return bank_->At<CameraKey>(keys_)[i];
}

} // namespace Animation
