/*
 * Plays delta-compressed animations: finds the two stored frames around a time, rebuilds them from
 * block keys plus summed deltas, interpolates, and writes the channels to their destinations.
 * Locate picks the frames, DecodeQ and DecodeF1 rebuild them into two buffers, and DecodeCache
 * remembers which frames those hold, so forward playback costs about one delta step per new frame.
 * The skeletal and user-object evaluators share evaluateDelta, while the morph evaluator runs the
 * same steps on a single float set. Each evaluator validates an animation when its address
 * changes, before the decoding trusts its counts and destinations.
 */
#include "gfx/anim/delta_anim.h"

#include "gfx/anim/eval_classes.h"
#include "gfx/anim/pose.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace QvglAnim {

// ---- Time data --------------------------------------------------------------------------------

namespace TimeDataOps {

namespace {
// Interval search over times[0 .. count - 1]: the last i whose time is not above x.
int32_t search(const uint16_t* times, int32_t count, float x, int32_t start) {
    // The search starts from the previous answer and walks, so steady playback moves at most a few
    // entries. The clamp admits any cached start, including -1; an x below the first time yields
    // 0.
    int32_t i = start < 0 ? 0 : start >= count ? count - 1 : start;
    while (i > 0 && x < float(times[i]))
        --i;
    while (i + 1 < count && float(times[i + 1]) <= x)
        ++i;
    return i;
}
} // namespace

// Yields two stored-frame indexes and the blend fraction between them. cachedKey is only a
// starting point for the search, so a stale value costs steps but does not change the result.
void Locate(const TimeData* td, float t, uint32_t lastFrame, int32_t* cachedKey, uint32_t* frame,
            uint32_t* next, float* fraction) {
    const float period = float(lastFrame) + 1.0f;
    const int32_t k = td ? td->keyCount : 0;
    const bool looping = td && td->looping;
    if (k > 0) {
        const uint16_t* times = td->Times();
        // Here every stored frame has its own time and the ends are held. With times 2, 6, 10 and
        // t = 5 the result is frame 0, next 1, fraction (5 - 2) / 4 = 0.75.
        if (!looping && (td->flags & 1)) {
            if (t < float(times[0])) {
                *frame = *next = 0;
                *fraction = 0.0f;
            } else if (t >= float(times[k - 1])) {
                *frame = *next = uint32_t(k - 1);
                *fraction = 0.0f;
            } else {
                // Both ends were handled above, so the interval found is never the last key and f
                // + 1 is a valid index.
                const int32_t f = search(times, k, std::floor(t), *cachedKey);
                *cachedKey = f;
                *frame = uint32_t(f);
                *next = uint32_t(f + 1);
                *fraction = (t - float(times[f])) / float(times[f + 1] - times[f]);
            }
            return;
        }
        // In this form stored frame 0 lies at time 0 and has no entry in the table, so key i of
        // the table is stored frame i + 1.
        if (looping) {
            // With a period of 10, t = -3 becomes 7. The second test also catches a tiny negative
            // t that rounds up to the period itself.
            if (t < 0.0f) t += std::ceil(-t / period) * period;
            if (t >= period) t = std::fmod(t, period);
        } else if (t < 0.0f) {
            *frame = *next = 0;
            *fraction = 0.0f;
            return;
        } else if (t >= float(lastFrame)) {
            *frame = *next = uint32_t(k);
            *fraction = 0.0f;
            return;
        }
        const float fl = std::floor(t);
        // Before the first listed key the blend runs from the implicit frame 0: with a first time
        // of 4, t = 3 gives fraction 0.75.
        if (fl < float(times[0])) {
            *cachedKey = 0;
            *frame = 0;
            *next = 1;
            *fraction = t / float(times[0]);
            return;
        }
        // The cache holds a stored-frame index here, one above the table index, hence the -1. With
        // times 4 and 9, t = 6 finds interval 0, so frame 1, next 2 and fraction (6 - 4) / 5 =
        // 0.4.
        const int32_t interval = search(times, k, fl, *cachedKey - 1);
        *cachedKey = interval + 1;
        *frame = uint32_t(interval + 1);
        *next = *frame + 1;
        // Past the last key a loop closes to frame 0 over a single frame, so the fraction is just
        // the part of t after the whole frame.
        if (*next > uint32_t(k)) {
            *next = 0;
            *fraction = t - fl;
        } else {
            const float a = float(times[*frame - 1]), b = float(times[*next - 1]);
            *fraction = (t - a) / (b - a);
        }
        return;
    }
    if (looping) {
        // Without a key table each frame is stored. With lastFrame 9, t = -0.25 floors to -1,
        // which wraps to frame 9 with next 0 and fraction 0.75.
        const float fl = std::floor(t);
        const int32_t p = int32_t(lastFrame) + 1;
        int32_t f = int32_t(std::fmod(fl, float(p)));
        if (f < 0) f += p;
        *frame = uint32_t(f);
        *next = uint32_t((f + 1) % p);
        *fraction = t - fl;
        return;
    }
    if (t < 0.0f) {
        *frame = *next = 0;
        *fraction = 0.0f;
    } else if (t >= float(lastFrame)) {
        *frame = *next = lastFrame;
        *fraction = 0.0f;
    } else {
        *frame = uint32_t(t);
        *next = *frame + 1;
        *fraction = t - float(*frame);
    }
}

} // namespace TimeDataOps

// ---- Channel sets -----------------------------------------------------------------------------

void DecodeKeyQuat(const uint8_t* k, float* out) {
    // Six bytes hold four 12-bit codes. The upper 12 bits of each 16-bit word are the first three
    // components, and the three low nibbles joined, first word highest, are the fourth: words
    // 0x1232, 0x4563, 0x7894 give 0x123, 0x456, 0x789 and 0x234. The byte indexes rely on
    // little-endian words.
    uint16_t w[3];
    std::memcpy(w, k, 6);
    const uint32_t n[4] = {uint32_t(w[0] >> 4), uint32_t(w[1] >> 4), uint32_t(w[2] >> 4),
                           uint32_t(((k[0] & 15) << 8) | ((k[2] & 15) << 4) | (k[4] & 15))};
    for (int i = 0; i < 4; ++i)
        out[i] = float(n[i]) * kKeyQuatStep - 1.0f;
}

// Fills an offset and a step per channel, so that a delta byte b later decodes as b x step +
// offset. ranges needs room for two floats per channel.
void DequantiseF1(const DeltaF1AnimData* s, float* ranges) {
    for (uint32_t c = 0; c < s->channelCount; ++c) {
        const float scale = s->KeyQuants()[c].scale;
        const DeltaF1AnimData::DeltaCode code = s->DeltaCodes()[c];
        // The offset is measured in the key's quantisation unit and can be negative: base 0 gives
        // -65535 x scale and base 32768 gives +1 x scale.
        ranges[2 * c] = scale * (2.0f * float(code.base) - 65535.0f);
        ranges[2 * c + 1] = scale * float(code.step) * kCodeStep;
    }
}

// Produces the same offset and step pairs as DequantiseF1. The first q4 channels have 4-bit deltas
// and the others 6-bit ones, so their step codes use different scales.
void DequantiseQ(const DeltaQAnimData* s, float* ranges) {
    for (uint32_t c = 0; c < s->channelCount; ++c) {
        const float offsetCode = float(s->Codes()[2 * c]), scaleCode = float(s->Codes()[2 * c + 1]);
        ranges[2 * c] = offsetCode * kCodeStep + kOffsetBase;
        ranges[2 * c + 1] = c < s->q4 ? scaleCode * kScale4Step + kScale4Base
                                      : scaleCode * kScale6Step + kScale6Base;
    }
}

namespace {

// One frame of a float set into out, from its block key, or from `from` (frame - 1) by one step.
void f1Frame(const DeltaF1AnimData* s, const float* ranges, uint32_t f, const float* from,
             float* out) {
    // Each block of 2^shift frames has one key and one delta row for each of its other frames.
    // With shift 3, frame 13 lies in block 1 with j = 4, so it is key 1 plus delta rows 7 to 11. A
    // key frame has j = -1 and takes no deltas.
    const uint32_t c = s->channelCount, mask = (1u << s->shift) - 1;
    const uint64_t block = f >> s->shift;
    const int32_t j = int32_t(f & mask) - 1;
    const uint64_t deltaFrames = mask;
    // The row index is computed in 64 bits, so that block x rows x channels does not wrap in long
    // animations.
    auto delta = [&](int32_t d, uint32_t ch) {
        const uint8_t b = s->Deltas()[(block * deltaFrames + uint64_t(d)) * c + ch];
        return float(b) * ranges[2 * ch + 1] + ranges[2 * ch];
    };
    // from must hold frame f - 1 of the same block; then a single delta row is enough. The caller
    // ensures this.
    if (from && j >= 0) {
        for (uint32_t ch = 0; ch < c; ++ch)
            out[ch] = from[ch] + delta(j, ch);
        return;
    }
    for (uint32_t ch = 0; ch < c; ++ch) {
        const DeltaF1AnimData::KeyQuant q = s->KeyQuants()[ch];
        float v = float(s->Keys()[block * c + ch]) * q.scale + q.offset;
        for (int32_t d = 0; d <= j; ++d)
            v += delta(d, ch);
        out[ch] = v;
    }
}

// Adds one delta step to the four components in io. The four codes share the channel's offset and
// step, and the sum is not normalised.
void qDelta(const DeltaQAnimData* s, const float* ranges, uint64_t block, int32_t d, uint32_t ch,
            float* io) {
    const uint64_t deltaFrames = (uint64_t(1) << s->shift) - 1;
    uint32_t n[4];
    if (ch < s->q4) {
        // Two bytes read as a little-endian word hold four nibbles from the top down: bytes 0x34,
        // 0x12 give 1, 2, 3, 4.
        const uint8_t* p = s->Deltas4() + 2 * ((block * deltaFrames + uint64_t(d)) * s->q4 + ch);
        n[0] = p[1] >> 4;
        n[1] = p[1] & 15;
        n[2] = p[0] >> 4;
        n[3] = p[0] & 15;
    } else {
        // The 6-bit channels have their own array, indexed from 0, hence ch - q4. The upper six
        // bits of the three bytes are the first three codes and the low bit pairs form the fourth:
        // 0x05, 0x0A, 0x0F give 1, 2, 3 and 27.
        const uint32_t c6 = s->channelCount - s->q4;
        const uint8_t* p =
            s->Deltas6() + 3 * ((block * deltaFrames + uint64_t(d)) * c6 + (ch - s->q4));
        n[0] = p[0] >> 2;
        n[1] = p[1] >> 2;
        n[2] = p[2] >> 2;
        n[3] = ((p[0] & 3u) << 4) | ((p[1] & 3u) << 2) | (p[2] & 3u);
    }
    for (int k = 0; k < 4; ++k)
        io[k] += float(n[k]) * ranges[2 * ch + 1] + ranges[2 * ch];
}

// The quaternion counterpart of f1Frame, with the same block arithmetic and the same demand on
// from.
void qFrame(const DeltaQAnimData* s, const float* ranges, uint32_t f, const float* from,
            float* out) {
    const uint32_t c = s->channelCount, mask = (1u << s->shift) - 1;
    const uint64_t block = f >> s->shift;
    const int32_t j = int32_t(f & mask) - 1;
    if (from && j >= 0) {
        std::memcpy(out, from, 16 * c);
        for (uint32_t ch = 0; ch < c; ++ch)
            qDelta(s, ranges, block, j, ch, out + 4 * ch);
        return;
    }
    for (uint32_t ch = 0; ch < c; ++ch) {
        DecodeKeyQuat(s->Keys() + 6 * (block * c + ch), out + 4 * ch);
        for (int32_t d = 0; d <= j; ++d)
            qDelta(s, ranges, block, d, ch, out + 4 * ch);
    }
}

template <class Set, class FrameFn>
void decodePair(const Set* s, const float* ranges, uint32_t frame, uint32_t next, float** first,
                float** second, DecodeCache* cache, uint32_t width, FrameFn frameFn) {
    // Both buffers already hold the wanted pair, as happens when time advances within one frame
    // interval; only the fraction differs then.
    if (cache->frame == int32_t(frame) && cache->next == int32_t(next)) return;
    const uint32_t mask = (1u << s->shift) - 1;
    // Moving forward, the old next frame becomes the new first one, so swapping the pointers saves
    // a decode. A negative cached frame marks the cache as empty.
    if (cache->frame >= 0 && int32_t(frame) == cache->next) {
        std::swap(*first, *second);
    } else {
        frameFn(s, ranges, frame, nullptr, *first);
    }
    if (next == frame) {
        std::memcpy(*second, *first, 4 * width * s->channelCount);
    } else {
        // A single step works only for the directly following frame inside the same block. With
        // shift 3, going from 7 to 8 starts from the key of block 1, and a loop back to 0 is
        // decoded from its key too.
        const bool oneStep = next == frame + 1 && (next & mask) != 0;
        frameFn(s, ranges, next, oneStep ? *first : nullptr, *second);
    }
    cache->frame = int32_t(frame);
    cache->next = int32_t(next);
}

} // namespace

// first and second are in-out: they may come back swapped, and the caller has to remember the
// order together with the cache.
void DecodeF1(const DeltaF1AnimData* s, const float* ranges, uint32_t frame, uint32_t next,
              float** first, float** second, DecodeCache* cache) {
    decodePair(s, ranges, frame, next, first, second, cache, 1, f1Frame);
}

void DecodeQ(const DeltaQAnimData* s, const float* ranges, uint32_t frame, uint32_t next,
             float** first, float** second, DecodeCache* cache) {
    decodePair(s, ranges, frame, next, first, second, cache, 4, qFrame);
}

// ---- The skeletal-delta evaluator -------------------------------------------------------------

namespace {

struct SetState {
    DecodeCache cache;
    uint32_t first, second; // byte offsets of the buffers from the area
};

// The header of a variable-sized state; Area() follows it directly. checkedAnim is the animation
// that passed validation, while lastAnim is the one whose ranges and constants currently fill the
// area.
struct SkelDeltaState {
    uint32_t lastAnim;
    uint32_t checkedAnim;
    int32_t cachedKey;
    SkelDeltaInitData cap;
    uint16_t pad;
    SetState sets[3];
    uint8_t* Area() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// Area layout: per set {ranges 2c, buffer A, buffer B}; then the constants (4 per rotation).
struct AreaLayout {
    uint32_t ranges[3], bufA[3], bufB[3], constQ, constV, constF, end;
};
// Offsets follow from the capacities, not from the animation, so they stay put when animations
// change. With 2 rotations, 3 vectors and no floats the rotation ranges are at 0 and the buffers
// at 16 and 48, the vector ranges at 80 and the buffers at 104 and 116, and the end is 128.
AreaLayout deltaLayoutOf(const SkelDeltaInitData& cap) {
    AreaLayout l{};
    const uint32_t counts[3] = {cap.rotations, cap.vectors, cap.floats};
    const uint32_t widths[3] = {4, 1, 1};
    uint32_t at = 0;
    for (int i = 0; i < 3; ++i) {
        l.ranges[i] = at;
        at += 8 * counts[i];
        l.bufA[i] = at;
        at += 4 * widths[i] * counts[i];
        l.bufB[i] = at;
        at += 4 * widths[i] * counts[i];
    }
    l.constQ = at;
    at += 16u * cap.constRotations;
    l.constV = at;
    at += 4u * cap.constVectors;
    l.constF = at;
    at += 4u * cap.constFloats;
    l.end = at;
    return l;
}

// A missing set counts as zero channels. Without this test a larger animation would decode past
// its part of the area.
bool fits(const DeltaAnim* a, const SkelDeltaInitData& cap) {
    auto n = [](auto p) -> uint32_t { return p ? p->channelCount : 0; };
    auto m = [](auto p) -> uint32_t { return p ? p->count : 0; };
    return n(a->rotations.get()) <= cap.rotations && n(a->mirroredVectors.get()) <= cap.vectors &&
           n(a->floats.get()) <= cap.floats && m(a->constRotations.get()) <= cap.constRotations &&
           m(a->constMirrored.get()) <= cap.constVectors &&
           m(a->constFloats.get()) <= cap.constFloats;
}

// Destinations start at dest[1]; entry 0 is not one of them. With 40 values a rotation may start
// at 36 but not at 37.
bool deltaDestinationsFit(const uint16_t* dest, uint32_t count, uint32_t width, uint32_t values) {
    for (uint32_t i = 1; i <= count; ++i)
        if (dest[i] + width > values) return false;
    return true;
}

// Rotations need four values from their destination; the other sets hold single components. This
// is what lets the write loops go without bounds tests.
bool allFit(const DeltaAnim* a, uint32_t values) {
    if (a->rotations && !deltaDestinationsFit(a->rotations->destinations.get(),
                                              a->rotations->channelCount, 4, values))
        return false;
    if (a->mirroredVectors && !deltaDestinationsFit(a->mirroredVectors->destinations.get(),
                                                    a->mirroredVectors->channelCount, 1, values))
        return false;
    if (a->floats &&
        !deltaDestinationsFit(a->floats->destinations.get(), a->floats->channelCount, 1, values))
        return false;
    if (a->constRotations && !deltaDestinationsFit(a->constRotations->destinations.get(),
                                                   a->constRotations->count, 4, values))
        return false;
    if (a->constMirrored && !deltaDestinationsFit(a->constMirrored->destinations.get(),
                                                  a->constMirrored->count, 1, values))
        return false;
    if (a->constFloats &&
        !deltaDestinationsFit(a->constFloats->destinations.get(), a->constFloats->count, 1, values))
        return false;
    return true;
}

// No mask admits everything. A range counts slots of four values, so first 8 with count 2 admits
// destinations 8 to 15.
bool inMask(const uint16_t* mask, int group, uint32_t d) {
    if (!mask) return true;
    uint32_t n;
    const uint16_t* r = DofMask::GetRanges(mask, group, &n);
    for (uint32_t k = 0; k < n; ++k, r += 2)
        if (d >= DofMask::RangeFirst(r) && d < DofMask::RangeFirst(r) + 4 * DofMask::RangeCount(r))
            return true;
    return false;
}

// Mirroring writes to the partner slot from the table and negates x and y, which reflects a
// rotation across the plane where z is 0. The table is indexed by slot, so a rotation is expected
// to start at a multiple of 4.
void writeRotation(float* v, const uint16_t* mirror, bool mirrored, uint32_t d, const float* q) {
    if (mirrored) {
        float* o = v + mirror[d / 4];
        o[0] = -q[0];
        o[1] = -q[1];
        o[2] = q[2];
        o[3] = q[3];
    } else {
        std::memcpy(v + d, q, 16);
    }
}

// The matching reflection for a single vector component: only z changes sign. With d = 10 and
// mirror[2] = 24, the negated value goes to index 26.
void writeMirroredValue(float* v, const uint16_t* mirror, bool mirrored, uint32_t d, float x) {
    if (mirrored) {
        const uint32_t c = d % 4;
        v[mirror[d / 4] + c] = c == 2 ? -x : x;
    } else {
        v[d] = x;
    }
}

} // namespace

// Has to be computed from the same capacities the state is later given, since the area offsets are
// derived from those.
uint32_t SkelDeltaStateSize(const SkelDeltaInitData& cap) {
    return uint32_t(sizeof(SkelDeltaState)) + deltaLayoutOf(cap).end;
}

namespace {
void initDelta(const EvalPlugin* plugin, Evaluator* e, int32_t inputs) {
    if (!e) return; // re-preparing for another animation of the same encoding: nothing cached
    SkelDeltaState* st = e->State<SkelDeltaState>(inputs);
    const SkelDeltaInitData* data =
        plugin ? Ptr32<SkelDeltaInitData>::fromWord(plugin->data) : nullptr;
    // Without plugin data the capacities stay 0, and an animation with any channels is refused
    // until SetDeltaCapacities is called.
    std::memset(static_cast<void*>(st), 0, sizeof *st);
    if (data) st->cap = *data;
    st->lastAnim = st->checkedAnim = 0;
    for (SetState& s : st->sets)
        s.cache = DecodeCache{};
}

// Decodes and interpolates every channel set of a delta animation into values (a pose's, or a
// user object's), with the mirroring and mask of a pose (none for user objects).
int evaluateDelta(SkelDeltaState* st, const DeltaAnim* a, float t, float* v, uint32_t valueCount,
                  const uint16_t* mirrorTable, bool mirror, const uint16_t* mask) {
    const uint32_t animWord = Ptr32<const DeltaAnim>::toWord(a);
    const AreaLayout l = deltaLayoutOf(st->cap);
    uint8_t* area = st->Area();
    // Taken before lastAnim is updated; it decides whether ranges and constants are refilled and
    // the frame caches dropped.
    const bool changed = animWord != st->lastAnim;
    // The checks run in this order because each relies on the one before: the record itself, then
    // its type, then the channel counts, then the destinations. The address is stored only when
    // all pass, so a refused animation is refused again.
    if (st->checkedAnim != animWord) {
        if (CheckAnimation(a) != 1) return kRecordDamaged;
        if (QvglCore::String{AnimationType(a)} != QvglCore::String::Find(kDeltaAnimType))
            return RefuseRecord("delta animation", "it is not a skeletal delta animation");
        if (!fits(a, st->cap))
            return RefuseRecord("delta animation", "it has more channels than the reader holds");
        if (!allFit(a, valueCount))
            return RefuseRecord("delta animation", "a destination lies outside the values");
        st->checkedAnim = animWord;
        st->cachedKey = 0;
    }
    // The mask is tested with the unmirrored destination although the write goes to the partner
    // slot. For a mask that differs between the sides, groups 5 and 6 are therefore asked in place
    // of 0 and 1.
    const bool asym = mirror && mask && !DofMask::Symmetric(mask);

    uint32_t frame, next;
    float fraction;
    TimeDataOps::Locate(a->time.get(), t, a->lastFrame, &st->cachedKey, &frame, &next, &fraction);
    auto buffers = [&](int i, float** first, float** second) {
        *first = reinterpret_cast<float*>(area + l.bufA[i] + 0);
        *second = reinterpret_cast<float*>(area + l.bufB[i]);
        if (st->sets[i].first) std::swap(*first, *second);
    };
    // Records 0 when buffer A holds the earlier frame and 1 when buffer B does, so the next
    // evaluation passes the buffers in the order the cache describes.
    auto keepOrder = [&](int i, float* first) {
        st->sets[i].first = first == reinterpret_cast<float*>(area + l.bufA[i]) ? 0 : 1;
    };
    // Equal frame numbers of another animation would otherwise count as already decoded.
    if (changed)
        for (SetState& s : st->sets)
            s.cache = DecodeCache{};

    if (const DeltaQAnimData* q = a->rotations.get()) {
        float* ranges = reinterpret_cast<float*>(area + l.ranges[0]);
        if (changed) DequantiseQ(q, ranges);
        float *first, *second;
        buffers(0, &first, &second);
        DecodeQ(q, ranges, frame, next, &first, &second, &st->sets[0].cache);
        keepOrder(0, first);
        const uint16_t* dest = q->destinations.get();
        // Only a loop's closing pair has next below frame. Those two frames are not joined by
        // deltas, so their signs may differ, and the second is negated when the dot product is not
        // positive to blend the short way.
        const bool hemisphere = next < frame;
        for (uint32_t c = 0; c < q->channelCount; ++c) {
            const uint32_t d = dest[c + 1];
            // A masked channel is still decoded into the buffers; only its write is left out, so
            // changing the mask needs no new decode.
            if (!inMask(mask, asym ? 5 : 0, d)) continue;
            const float* qa = first + 4 * c;
            float qb[4];
            std::memcpy(qb, second + 4 * c, 16);
            if (hemisphere && qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] <= 0.0f)
                for (float& x : qb)
                    x = -x;
            float r[4];
            // A plain componentwise blend; the result is not normalised here.
            for (int k = 0; k < 4; ++k)
                r[k] = qa[k] + (qb[k] - qa[k]) * fraction;
            writeRotation(v, mirrorTable, mirror, d, r);
        }
    }
    // Sets 1 and 2 decode alike. They differ only in the writing: the first goes through the
    // mirror table, the second is stored unchanged at its own destination.
    const DeltaF1AnimData* sets[2] = {a->mirroredVectors.get(), a->floats.get()};
    for (int i = 0; i < 2; ++i) {
        const DeltaF1AnimData* s = sets[i];
        if (!s) continue;
        float* ranges = reinterpret_cast<float*>(area + l.ranges[i + 1]);
        if (changed) DequantiseF1(s, ranges);
        float *first, *second;
        buffers(i + 1, &first, &second);
        DecodeF1(s, ranges, frame, next, &first, &second, &st->sets[i + 1].cache);
        keepOrder(i + 1, first);
        const uint16_t* dest = s->destinations.get();
        for (uint32_t c = 0; c < s->channelCount; ++c) {
            const uint32_t d = dest[c + 1];
            if (!inMask(mask, i == 0 ? (asym ? 6 : 1) : 2, d)) continue;
            const float x = first[c] + (second[c] - first[c]) * fraction;
            if (i == 0)
                writeMirroredValue(v, mirrorTable, mirror, d, x);
            else
                v[d] = x;
        }
    }
    // Constant channels: decoded once per animation, written every time.
    float* constQ = reinterpret_cast<float*>(area + l.constQ);
    float* constV = reinterpret_cast<float*>(area + l.constV);
    float* constF = reinterpret_cast<float*>(area + l.constF);
    if (const DeltaQConstData* c = a->constRotations.get()) {
        if (changed)
            for (uint32_t i = 0; i < c->count; ++i)
                DecodeKeyQuat(c->Quats() + 6 * i, constQ + 4 * i);
        // Written on each evaluation because the destination values may have been cleared or
        // overwritten since the last one.
        for (uint32_t i = 0; i < c->count; ++i) {
            const uint32_t d = c->destinations.get()[i + 1];
            if (inMask(mask, asym ? 5 : 0, d))
                writeRotation(v, mirrorTable, mirror, d, constQ + 4 * i);
        }
    }
    const DeltaF1ConstData* consts[2] = {a->constMirrored.get(), a->constFloats.get()};
    float* constOut[2] = {constV, constF};
    for (int k = 0; k < 2; ++k) {
        const DeltaF1ConstData* c = consts[k];
        if (!c) continue;
        if (changed) std::memcpy(constOut[k], c->Values(), 4u * c->count);
        for (uint32_t i = 0; i < c->count; ++i) {
            const uint32_t d = c->destinations.get()[i + 1];
            if (!inMask(mask, k == 0 ? (asym ? 6 : 1) : 2, d)) continue;
            if (k == 0)
                writeMirroredValue(v, mirrorTable, mirror, d, constOut[k][i]);
            else
                v[d] = constOut[k][i];
        }
    }
    // Stored last, when the area holds this animation's ranges and constants.
    st->lastAnim = animWord;
    return 1;
}

// A change of animation is checked first; true where the evaluation ends there, with *result.
bool endsOnSwitch(Evaluator* e, const SkelDeltaState* st, const DeltaAnim* a, int* result) {
    return Ptr32<const DeltaAnim>::toWord(a) != st->lastAnim &&
           e->CheckAnimation(Ptr32<DeltaAnim>::fromWord(st->lastAnim), a, result);
}

} // namespace

void InitSkelDelta(const EvalPlugin* plugin, Evaluator* e) {
    initDelta(plugin, e, 5);
}

// Resets the state before storing the capacities, so use it before the first evaluation. inputs
// must be the evaluator's input count, 5 for skeletal and 3 for user objects, as the state lies
// behind the inputs.
void SetDeltaCapacities(Evaluator* e, int32_t inputs, const SkelDeltaInitData& capacities) {
    initDelta(nullptr, e, inputs);
    e->State<SkelDeltaState>(inputs)->cap = capacities;
}

int EvaluateSkelDelta(Evaluator* e) {
    SkelDeltaState* st = e->State<SkelDeltaState>(5);
    const DeltaAnim* a = e->In<DeltaAnim>(2);
    int switched = 1;
    // Comes before the null tests, so losing the animation input also counts as a switch.
    if (endsOnSwitch(e, st, a, &switched)) return switched;
    const float* time = e->In<float>(0);
    Pose* pose = e->In<Pose>(1);
    if (!a || !time || !pose) return kInputNotBound;
    // The table is required even when the mirror flag is off.
    if (!pose->dofMap->mirror) return kRecordDamaged;
    const uint8_t* m = e->In<uint8_t>(3);
    // Only a mirror byte of exactly 1 mirrors; an unbound input means no mirroring.
    return evaluateDelta(st, a, *time, pose->Values(), pose->valueCount, pose->dofMap->mirror.get(),
                         m && *m == 1, e->In<uint16_t>(4));
}

void InitUserDelta(const EvalPlugin* plugin, Evaluator* e) {
    initDelta(plugin, e, 3);
}

int EvaluateUserDelta(Evaluator* e) {
    SkelDeltaState* st = e->State<SkelDeltaState>(3);
    const DeltaAnim* a = e->In<DeltaAnim>(2);
    int switched = 1;
    if (endsOnSwitch(e, st, a, &switched)) return switched;
    const float* time = e->In<float>(0);
    UserObject* user = e->In<UserObject>(1);
    if (!a || !time || !user) return kInputNotBound;
    // User objects have neither mirror table nor mask, so every channel is written to its own
    // destination.
    return evaluateDelta(st, a, *time, user->Values(), user->valueCount, nullptr, false, nullptr);
}

// ---- The morph evaluator ----------------------------------------------------------------------

namespace {
struct MorphState {
    uint32_t capacity; // weight channels the buffers hold
    uint32_t lastAnim;
    uint32_t checkedAnim;
    int32_t cachedKey;
    uint32_t firstIsB;
    DecodeCache cache;
    float* Ranges() { return reinterpret_cast<float*>(this + 1); }
};
} // namespace

// Per weight 8 bytes of ranges and 4 in each of two buffers: 10 weights take 160 bytes after the
// struct, with the buffers at 80 and 120.
uint32_t MorphStateSize(uint16_t weights) {
    return uint32_t(sizeof(MorphState)) + 16u * weights;
}

void InitMorph(const EvalPlugin* plugin, Evaluator* e) {
    if (!e) return;
    MorphState* st = e->State<MorphState>(3);
    const uint16_t* capacity = plugin ? Ptr32<uint16_t>::fromWord(plugin->data) : nullptr;
    // The capacity is read before the state is cleared, so a reset without plugin data keeps the
    // old one.
    const uint32_t keep = capacity ? *capacity : st->capacity;
    std::memset(static_cast<void*>(st), 0, sizeof *st);
    st->capacity = keep;
    st->cache = DecodeCache{};
}

int EvaluateMorph(Evaluator* e) {
    const float* time = e->In<float>(0);
    float* weights = e->In<float>(1);
    const DeltaAnim* a = e->In<DeltaAnim>(2);
    if (!time || !weights || !a) return kInputNotBound;
    MorphState* st = e->State<MorphState>(3);
    const uint32_t w = Ptr32<const DeltaAnim>::toWord(a);
    // A morph animation keeps a float set in the field that holds rotations in skeletal ones. The
    // set is not read until the type check below has passed.
    const DeltaF1AnimData* set = reinterpret_cast<const DeltaF1AnimData*>(a->rotations.get());
    if (st->checkedAnim != w) {
        if (CheckAnimation(a) != 1) return kRecordDamaged;
        if (QvglCore::String{AnimationType(a)} != QvglCore::String::Find(kMorphAnimType))
            return RefuseRecord("morph animation", "it is not a morph animation");
        if (set && set->channelCount > st->capacity)
            return RefuseRecord("morph animation", "it has more weights than the reader holds");
        st->checkedAnim = w;
        st->cachedKey = 0;
    }
    // An animation without a set succeeds and leaves the weights as they were.
    if (!set) return 1;
    const uint32_t c = set->channelCount;
    float* ranges = st->Ranges();
    // The buffers are placed by capacity, not by channel count, so they do not move when the
    // animation changes.
    float* bufA = ranges + 2 * st->capacity;
    float* bufB = bufA + st->capacity;
    if (w != st->lastAnim) {
        DequantiseF1(set, ranges);
        st->cache = DecodeCache{};
    }
    uint32_t frame, next;
    float fraction;
    TimeDataOps::Locate(a->time.get(), *time, a->lastFrame, &st->cachedKey, &frame, &next,
                        &fraction);
    float* first = st->firstIsB ? bufB : bufA;
    float* second = st->firstIsB ? bufA : bufB;
    DecodeF1(set, ranges, frame, next, &first, &second, &st->cache);
    // Remembers a swap made by DecodeF1; the cache would otherwise describe the wrong buffer next
    // time.
    st->firstIsB = first == bufB;
    for (uint32_t i = 0; i < c; ++i)
        weights[i] = first[i] + fraction * (second[i] - first[i]);
    st->lastAnim = w;
    return 1;
}

// ---- Constant user attributes -----------------------------------------------------------------

int EvaluateUserAttributes(Evaluator* e) {
    // Copies a list of constant values into a user object; there is no time input. The state is a
    // single word, the address of the list's animation once it has been validated.
    UserObject* user = e->In<UserObject>(0);
    const AttributeAnim* a = e->In<AttributeAnim>(1);
    if (!user || !a) return kInputNotBound;
    uint32_t* checked = e->State<uint32_t>(2);
    const uint32_t w = Ptr32<const AttributeAnim>::toWord(a);
    const AttributeList* l = reinterpret_cast<const AttributeList*>(a->attributes.get());
    if (*checked != w) {
        if (CheckAnimation(a) != 1) return kRecordDamaged;
        if (QvglCore::String{AnimationType(a)} != QvglCore::String::Find(kAttributeAnimType))
            return RefuseRecord("attribute animation", "it is not an attribute animation");
        if (l) {
            // Index 3 is written on every evaluation, even with an empty list, so the object needs
            // at least four values.
            if (user->valueCount <= 3)
                return RefuseRecord("attribute animation", "the user object has no word 3");
            for (uint32_t i = 0; i < l->Total(); ++i) {
                uint16_t d;
                std::memcpy(&d, l->Destinations() + 2 * i, 2);
                if (d >= user->valueCount)
                    return RefuseRecord("attribute animation", "a destination lies outside");
            }
        }
        *checked = w;
    }
    if (!l) return 1;
    // Values are copied as raw 4-byte words, so whole numbers keep their bits, and memcpy does not
    // need the 2-byte destinations or the values to be aligned.
    float* values = user->Values();
    for (uint32_t i = 0; i < l->Total(); ++i) {
        uint16_t d;
        std::memcpy(&d, l->Destinations() + 2 * i, 2);
        std::memcpy(values + d, l->Values() + 4 * i, 4);
    }
    // Written after the list, so it wins over an entry whose destination is 3.
    std::memcpy(values + 3, &l->valueWord, 4);
    return 1;
}

} // namespace QvglAnim
