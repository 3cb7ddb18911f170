/*
 * Samples raw animations into a pose, and root animations into a position or a facing value.
 * EvaluateRawAnim checks a newly bound animation, reduces its channels to a list when a mask is
 * bound, finds the two frames around the time and writes the blended channels into the pose,
 * mirrored on request. InitRawAnim has to run first, since it clears the evaluator state that
 * remembers earlier calls and sets the list capacity. The root evaluators share one input check
 * and differ only in the sampling function they pass on.
 */
#include "gfx/anim/raw_anim.h"

#include "gfx/anim/eval_classes.h"
#include "gfx/anim/pose.h"

#include <cmath>
#include <cstring>

namespace QvglAnim {

// These number the evaluator's bound inputs. There are five, which is why the state is fetched at
// index 5, right behind them.
enum RawInput { kRawTime, kRawPose, kRawAnim, kRawMirror, kRawMask };

// With key times, frame 0 lies at time 0 and keys[j] is the time of frame j + 1; without them,
// frames are one unit apart. The last frame of a loop lasts one unit before frame 0 returns, so
// keys {2, 5, 9} give a period of 10.
FramePair LocateRawFrame(const RawAnim* a, float time, int32_t* cachedKey) {
    const uint32_t n = a->frames;
    const uint16_t* keys = a->keyTimes && n > 1 ? a->keyTimes.get() : nullptr;
    const bool looping = a->looping == 1;
    const int32_t period = keys ? int32_t(keys[n - 2]) + 1 : int32_t(n);
    FramePair p{0, 0, 0.0f, false, false};
    float t = time;
    int32_t i = int32_t(t);
    if (t < 0.0f) {
        // Lifts a negative time by whole periods. With period 10, -3 becomes 7 and -12 becomes 8;
        // -10 becomes 10, which the later wrap turns into frame 0.
        if (looping)
            t += float(1 - i / period) * float(period);
        else
            t = 0.0f;
        i = int32_t(t);
    }
    if (keys) {
        if (looping && i >= period) {
            t -= float(i / period) * float(period);
            i %= period;
        }
        if (t < float(keys[0])) {
            p.frame = 0;
            p.fraction = t / float(keys[0]);
        } else {
            const int32_t last = int32_t(n) - 2;
            // The cached value is a frame index, one more than its key index. It is only a
            // starting point: the two loops walk back or forward as needed, so a stale value costs
            // steps but does not change the result.
            int32_t k = *cachedKey >= last ? last : *cachedKey - 1;
            if (k < 0) k = 0;
            while (k > 0 && t < float(keys[k]))
                --k;
            while (k < last && float(keys[k + 1]) <= t)
                ++k;
            p.frame = uint32_t(k + 1);
            // For keys {2, 5, 9} and time 6, k is 1, so the frame is 2 and the fraction is (6 - 5)
            // / (9 - 5) = 0.25. After the last key the fraction runs over the single closing unit.
            p.fraction =
                k < last ? (t - float(keys[k])) / float(keys[k + 1] - keys[k]) : t - float(keys[k]);
        }
        p.interpolate = p.fraction != 0.0f;
    } else {
        p.frame = uint32_t(i) < n ? uint32_t(i) : looping ? uint32_t(i) % n : n - 1;
        p.fraction = t - float(i);
        p.interpolate = t != float(i);
    }
    if (p.frame == n - 1 && !looping) p.interpolate = false; // past the last frame
    if (!keys && !looping && uint32_t(i) >= n) p.interpolate = false;
    *cachedKey = int32_t(p.frame);
    p.wrapped = looping && p.frame == n - 1;
    p.next = p.wrapped ? 0 : p.frame + 1;
    // Keeps next a valid frame index: on the last frame of an animation that does not loop, frame
    // + 1 would lie past the end.
    if (!p.interpolate) p.next = p.frame;
    return p;
}

namespace {

// The mirror input is optional; only a byte equal to 1 turns mirroring on.
bool mirrorOn(Evaluator* e) {
    const uint8_t* m = e->In<uint8_t>(kRawMirror);
    return m && *m == 1;
}

// Channel groups of a raw animation: kind 0 rotations, 1 mirrored vectors, 2 vectors,
// 3 mirrored floats, 4 floats.
struct Groups {
    uint32_t count[5];
    uint32_t firstChannel[5];
    uint32_t base[5]; // float offset of the group's block in the frame values
    uint32_t width[5];
};
// Values are stored group by group, each block holding all frames of its group. With 10 frames, 3
// rotations and 2 mirrored vectors, the vectors start at float 10 * 3 * 4 = 120 and the next group
// at 120 + 10 * 2 * 3 = 180.
Groups groupsOf(const RawAnim* a) {
    Groups g;
    const uint32_t counts[5] = {a->rotations, a->mirroredVectors, a->vectors, a->mirroredFloats,
                                a->floats};
    const uint32_t widths[5] = {4, 3, 3, 1, 1};
    uint32_t channel = 0, base = 0;
    for (int k = 0; k < 5; ++k) {
        g.count[k] = counts[k];
        g.width[k] = widths[k];
        g.firstChannel[k] = channel;
        g.base[k] = base;
        channel += counts[k];
        base += a->frames * counts[k] * widths[k];
    }
    return g;
}

// Both vector kinds share mask group 1 and both float kinds share group 2. When channels are
// written straight to their mirror slots, rotations and vectors are selected by groups 5 and 6
// instead; floats stay with group 2.
int maskGroupOf(int kind, bool mirroredBySampling) {
    const int g = kind == 0 ? 0 : kind <= 2 ? 1 : 2;
    return mirroredBySampling && g < 2 ? g + 5 : g;
}

// Reflects a rotation in the plane z = 0, matching the sign change of z that mirrored vectors get.
void mirrorRotation(const float* q, float* out) {
    out[0] = -q[0];
    out[1] = -q[1];
    out[2] = q[2];
    out[3] = q[3];
}

// Samples one channel (width floats) into out.
void sample(const float* values, const Groups& g, int kind, uint32_t c, const FramePair& p,
            float* out) {
    const uint32_t w = g.width[kind], count = g.count[kind];
    // Within a block the channels of one frame lie together: frame 2, channel 1 of 3 rotations
    // starts (2 * 3 + 1) * 4 = 28 floats in.
    const float* a = values + g.base[kind] + (p.frame * count + c) * w;
    if (!p.interpolate) {
        std::memcpy(out, a, 4 * w);
        return;
    }
    const float* b = values + g.base[kind] + (p.next * count + c) * w;
    float nb[4];
    // A quaternion and its negative are the same rotation, and the last and first frames may
    // differ in sign, so the first is flipped to blend the short way. Elsewhere frames are blended
    // as stored, without this test.
    if (kind == 0 && p.wrapped) {
        const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        if (dot <= 0.0f) {
            for (int k = 0; k < 4; ++k)
                nb[k] = -b[k];
            b = nb;
        }
    }
    for (uint32_t k = 0; k < w; ++k)
        out[k] = a[k] + (b[k] - a[k]) * p.fraction;
}

// Mirrors written values in place.
void mirrorWritten(float* v, const uint16_t* mirror, int kind, uint16_t d) {
    // The mirror table has one entry per slot of four floats, holding the partner's float index.
    // Only the lower side of a pair swaps, so visiting both channels does not swap them back: with
    // mirror[2] = 20 and mirror[5] = 8, d = 8 swaps and d = 20 does nothing. A slot that is its
    // own mirror just changes signs.
    if (kind == 0) {
        const uint16_t m = mirror[d / 4];
        if (d < m) {
            float a[4], b[4];
            mirrorRotation(v + d, a);
            mirrorRotation(v + m, b);
            std::memcpy(v + m, a, 16);
            std::memcpy(v + d, b, 16);
        } else if (d == m) {
            v[d] = -v[d];
            v[d + 1] = -v[d + 1];
        }
    } else if (kind == 1) {
        const uint16_t m = mirror[d / 4];
        if (d < m) {
            float a[3], b[3];
            std::memcpy(a, v + d, 12);
            std::memcpy(b, v + m, 12);
            a[2] = -a[2];
            b[2] = -b[2];
            std::memcpy(v + m, a, 12);
            std::memcpy(v + d, b, 12);
        } else if (d == m) {
            v[d + 2] = -v[d + 2];
        }
    } else if (kind == 3) {
        // A single float swaps with the same component of the partner slot. For d = 10 and
        // mirror[2] = 20, c is 2, so v[10] and v[22] trade places and both change sign, being z
        // components.
        const uint32_t c = d % 4, slot = d - c, ms = mirror[d / 4];
        if (slot < ms) {
            float a = v[d], b = v[ms + c];
            if (c == 2) a = -a, b = -b;
            v[d] = b;
            v[ms + c] = a;
        } else if (slot == ms && c == 2) {
            v[d] = -v[d];
        }
    }
}

// Writes one sampled channel mirrored into its destination's mirror slot.
void writeMirrored(float* v, const uint16_t* mirror, int kind, uint16_t d, const float* s) {
    // Writes in one direction only and leaves the slot at d alone, so it does not depend on the
    // partner channel being sampled. Kinds 2 and 4 have no mirror and go to d as they are.
    if (kind == 0) {
        mirrorRotation(s, v + mirror[d / 4]);
    } else if (kind == 1) {
        float x[3] = {s[0], s[1], -s[2]};
        std::memcpy(v + mirror[d / 4], x, 12);
    } else if (kind == 3) {
        const uint32_t c = d % 4;
        v[mirror[d / 4] + c] = c == 2 ? -s[0] : s[0];
    } else {
        std::memcpy(v + d, s, 4 * (kind == 2 ? 3 : 1));
    }
}

// Checks that every destination lies inside the pose.
bool destinationsFit(const RawAnim* a, const Groups& g, uint32_t valueCount) {
    // The whole width has to fit: with 40 values, a rotation at 36 is accepted and one at 37 is
    // refused.
    const uint16_t* dest = a->destinations.get();
    for (int k = 0; k < 5; ++k)
        for (uint32_t c = 0; c < g.count[k]; ++c) {
            const uint32_t d = dest[g.firstChannel[k] + c];
            if (d + g.width[k] > valueCount) return false;
        }
    return true;
}

// The mirror table is required even while mirroring is off, since the flag can change after this
// check has passed.
bool mirrorFits(const Pose* pose) {
    return pose->dofMap && pose->dofMap->mirror && pose->dofMap->slotCount * 4u <= pose->valueCount;
}

} // namespace

// Zeroed state matches no bound animation, so the first evaluation runs its checks. Without plugin
// data the capacity is 0, and a mask that selects any channel is refused.
void InitRawAnim(const EvalPlugin* plugin, Evaluator* e) {
    if (!e) return;
    // The state may hold another reader's state after a switch: start afresh.
    RawAnimState* st = e->State<RawAnimState>(5);
    std::memset(static_cast<void*>(st), 0, sizeof *st);
    const uint16_t* capacity = plugin ? Ptr32<uint16_t>::fromWord(plugin->data) : nullptr;
    st->listCapacity = capacity ? *capacity : 0;
}

int EvaluateRawAnim(Evaluator* e) {
    RawAnimState* st = e->State<RawAnimState>(5);
    const RawAnim* a = e->In<RawAnim>(kRawAnim);
    const uint32_t animWord = Ptr32<const RawAnim>::toWord(a);
    int switched = 1;
    if (animWord != st->lastAnim &&
        e->CheckAnimation(Ptr32<RawAnim>::fromWord(st->lastAnim), a, &switched))
        return switched;
    const float* time = e->In<float>(kRawTime);
    Pose* pose = e->In<Pose>(kRawPose);
    if (!a || !time || !pose) return kInputNotBound;
    const Groups g = groupsOf(a);
    // These checks visit every channel, so they run once per animation. checkedAnim is set only
    // after all have passed, so a refused record is examined again on the next call. lastKey
    // restarts because it is a frame index of the previous animation.
    if (st->checkedAnim != animWord) {
        if (CheckAnimation(a) != 1) return kRecordDamaged;
        if (QvglCore::String{AnimationType(a)} != QvglCore::String::Find(kRawAnimType))
            return RefuseRecord("raw animation", "it is not a raw animation");
        if (!destinationsFit(a, g, pose->valueCount) || !mirrorFits(pose))
            return RefuseRecord("raw animation", "a destination lies outside the pose");
        st->checkedAnim = animWord;
        st->lastKey = 0;
    }
    const bool mirror = mirrorOn(e);
    const uint16_t* mask = e->In<uint16_t>(kRawMask);
    // Swapping in place needs both sides of a pair freshly written, which a mask that is not
    // symmetric does not ensure, so its channels are written directly to their mirror slots.
    const bool sampleMirrored = mirror && mask && !DofMask::Symmetric(mask);
    const uint16_t* dest = a->destinations.get();
    // Channel lists of a mask, rebuilt when the mask, the animation or the mirror flag changes.
    if (mask) {
        const uint32_t maskWord = Ptr32<const uint16_t>::toWord(mask);
        if (maskWord != st->lastMask || animWord != st->lastAnim ||
            int32_t(mirror) != st->lastMirror) {
            uint16_t* list = st->List();
            uint32_t n = 0;
            for (int kind = 0; kind < 5; ++kind) {
                const int group = maskGroupOf(kind, sampleMirrored);
                const uint32_t start = n;
                for (uint32_t c = 0; c < g.count[kind]; ++c) {
                    const uint16_t d = dest[g.firstChannel[kind] + c];
                    uint32_t rc;
                    const uint16_t* r = DofMask::GetRanges(mask, group, &rc);
                    bool in = false;
                    // In these groups a range starts at a float index but counts slots of four
                    // floats: first 8 with count 3 covers floats 8 to 19.
                    for (uint32_t k = 0; k < rc && !in; ++k, r += 2)
                        in = d >= DofMask::RangeFirst(r) &&
                             d < DofMask::RangeFirst(r) + 4 * DofMask::RangeCount(r);
                    if (!in) continue;
                    if (n >= st->listCapacity)
                        return RefuseRecord("raw animation",
                                            "its masked channels do not fit the reader");
                    list[n++] = uint16_t(g.firstChannel[kind] + c);
                }
                (void)start;
            }
            // Counts per mask group: rotations, vectors, floats.
            uint32_t counts[3] = {0, 0, 0};
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t ch = list[i];
                counts[ch < g.firstChannel[1] ? 0 : ch < g.firstChannel[3] ? 1 : 2]++;
            }
            for (int k = 0; k < 3; ++k)
                st->listCount[k] = uint16_t(counts[k]);
            st->lastMask = maskWord;
        }
    }
    const FramePair p = LocateRawFrame(a, *time, &st->lastKey);
    float* v = pose->Values();
    const float* values = a->values.get();
    const uint16_t* mirrorTable = pose->dofMap->mirror.get();
    // Empty groups share their first channel with the next group, and searching from the top
    // passes over them: with counts {3, 0, 2, 0, 1}, channel 3 is kind 2 and channel 5 is kind 4.
    auto kindOf = [&g](uint32_t ch) {
        int k = 4;
        while (k > 0 && ch < g.firstChannel[k])
            --k;
        return k;
    };
    auto one = [&](uint32_t ch) {
        const int kind = kindOf(ch);
        const uint16_t d = dest[ch];
        float s[4];
        sample(values, g, kind, ch - g.firstChannel[kind], p, s);
        if (sampleMirrored)
            writeMirrored(v, mirrorTable, kind, d, s);
        else
            std::memcpy(v + d, s, 4 * g.width[kind]);
    };
    if (mask) {
        const uint32_t n = uint32_t(st->listCount[0]) + st->listCount[1] + st->listCount[2];
        const uint16_t* list = st->List();
        for (uint32_t i = 0; i < n; ++i)
            one(list[i]);
        // Mirroring waits until all channels are written, because a swap reads both slots of a
        // pair.
        if (mirror && !sampleMirrored)
            for (uint32_t i = 0; i < n; ++i)
                mirrorWritten(v, mirrorTable, kindOf(list[i]), dest[list[i]]);
    } else {
        const uint32_t total = a->ChannelCount();
        for (uint32_t ch = 0; ch < total; ++ch)
            one(ch);
        if (mirror)
            for (uint32_t ch = 0; ch < total; ++ch)
                mirrorWritten(v, mirrorTable, kindOf(ch), dest[ch]);
    }
    st->lastAnim = animWord;
    st->lastMirror = mirror;
    return 1;
}

// ---- Root animations --------------------------------------------------------------------------

namespace RootAnimOps {

namespace {
void indices(const RootAnim* a, float time, uint32_t* ia, uint32_t* ib, float* fraction) {
    // With a frame rate of 20, time 0.125 gives 2.5: keys 2 and 3, fraction 0.5. From the last key
    // on, both indexes clamp to it, so the fraction no longer matters.
    const float f = time * a->frameRate;
    const int32_t d = int32_t(f);
    *fraction = f - float(d);
    const int32_t last = int32_t(a->keyCount) - 1;
    auto clamp = [last](int32_t i) { return uint32_t(i < 0 ? 0 : i > last ? last : i); };
    *ia = clamp(d);
    *ib = clamp(d + 1);
}
} // namespace

// Blends the scaled keys of x and z and leaves out[1] untouched, so the caller has to set it.
// Mirroring negates x.
void SamplePosition(const RootAnim* a, float time, bool mirror, float* out) {
    uint32_t ia, ib;
    float fraction;
    indices(a, time, &ia, &ib, &fraction);
    const RootKey ka = a->Keys()[ia], kb = a->Keys()[ib];
    const float s = a->positionScale;
    float x = s * float(ka.x) + fraction * (s * float(kb.x) - s * float(ka.x));
    const float z = s * float(ka.z) + fraction * (s * float(kb.z) - s * float(ka.z));
    if (mirror) x = -x;
    out[0] = x;
    out[2] = z;
}

void SampleFacing(const RootAnim* a, float time, bool mirror, float* out) {
    uint32_t ia, ib;
    float fraction;
    indices(a, time, &ia, &ib, &fraction);
    float fa = float(a->Facing()[ia]), fb = float(a->Facing()[ib]);
    if (mirror) fa = -fa, fb = -fb;
    // Values repeat every 65535, so the blend goes the shorter way round: if fa - fb is 40000,
    // lowering fa by 65535 leaves -25535. Mirroring comes first because it reverses the sign of
    // the difference. The result is not wrapped again and can be negative.
    if (fa - fb > 32768.0f)
        fa -= 65535.0f;
    else if (fa - fb < -32768.0f)
        fa += 65535.0f;
    *out = (fa + (fb - fa) * fraction) / 65535.0f;
}

} // namespace RootAnimOps

namespace {
enum RootInput { kRootTime, kRootAnim, kRootMirror, kRootOut };

// Returns null both for a missing input and for a refused record, but fills in time and mirror
// either way so that evaluateRoot can tell the two apart.
const RootAnim* rootInputs(Evaluator* e, const float** time, bool* mirror) {
    const RootAnim* a = e->In<RootAnim>(kRootAnim);
    *time = e->In<float>(kRootTime);
    const uint8_t* m = e->In<uint8_t>(kRootMirror);
    *mirror = m && *m == 1;
    if (!a || !*time) return nullptr;
    // The record is checked once per animation bound (the word after the inputs remembers it).
    uint32_t* checked = e->State<uint32_t>(4);
    const uint32_t w = Ptr32<const RootAnim>::toWord(a);
    if (*checked != w) {
        // A failed check leaves the remembered word unchanged, so the record is tested again on
        // the next call.
        if (CheckAnimation(a) != 1 ||
            QvglCore::String{AnimationType(a)} != QvglCore::String::Find(kRootAnimType))
            return nullptr;
        *checked = w;
    }
    return a;
}

// A root evaluator: its bound inputs, then one sample of the root animation into its output.
int evaluateRoot(Evaluator* e, void (*sample)(const RootAnim*, float, bool, float*)) {
    const float* time;
    bool mirror;
    const RootAnim* a = rootInputs(e, &time, &mirror);
    float* out = e->In<float>(kRootOut);
    // Unbound inputs are ruled out first; a null animation after this line can only mean that the
    // record was refused.
    if (!out || !time || !e->In<void>(kRootAnim)) return kInputNotBound;
    if (!a) return kRecordDamaged;
    sample(a, *time, mirror, out);
    return 1;
}
} // namespace

// The output needs room for three floats, as SamplePosition writes at indexes 0 and 2.
int EvaluateRootPos(Evaluator* e) {
    return evaluateRoot(e, RootAnimOps::SamplePosition);
}

// Here the output is a single float, a fraction of 65535.
int EvaluateRootFacing(Evaluator* e) {
    return evaluateRoot(e, RootAnimOps::SampleFacing);
}

} // namespace QvglAnim
