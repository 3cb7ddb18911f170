/*
 * Turns the bones of a pose towards target positions, and hands a handler the events an animation
 * passes between two times. The evaluate functions fetch their bound inputs, check a record when
 * its cage word differs from the one kept in the evaluator's state, then pass it on to the solving
 * or decoding code. IK solvers run one after another on the same pose, in the order the record
 * lists, so a later one works on the rotations an earlier one wrote. Events are stored as one bit
 * span per key frame; the evaluator turns the two times into a range of frames to decode.
 */
#include "gfx/anim/ik_events.h"

#include "gfx/anim/anim_math.h"
#include "gfx/anim/delta_anim.h"
#include "gfx/anim/eval_classes.h"

#include <cmath>
#include <cstring>

namespace QvglAnim {

// ---- Inverse kinematics -----------------------------------------------------------------------

namespace {
float f32at(const uint8_t* p, uint32_t at) {
    float v;
    std::memcpy(&v, p + at, 4);
    return v;
}
// Signed, so a negative bone index stays negative and SolveIk can reject it.
int16_t i16at(const uint8_t* p, uint32_t at) {
    int16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}
void vecAt(const uint8_t* p, uint32_t at, float* out) {
    std::memcpy(out, p + at, 16);
}
// The inverse of a unit quaternion; solveChain uses it to undo the upper bone's rotation.
void conjugate(const float* q, float* out) {
    out[0] = -q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = q[3];
}
// A model-space point in the frame of `bone`.
void toBoneFrame(const Pose* pose, const int16_t* parents, int bone, const float* point,
                 float* out) {
    float r[4];
    // For bone 0 the root-space point is already the result; other bones need the further step
    // down the parent chain.
    ToRootSpace(pose, point, r);
    if (bone > 0)
        ToBoneSpace(pose, 0, bone, parents, r, out);
    else
        std::memcpy(out, r, 16);
}

// Solves a two-bone limb in three steps: bend the middle bone until the effector is as far away as
// the target, swing the upper bone so the effector points at it, then twist about the target
// direction to bring the bend towards the reference. The middle rotation must be written first,
// because the swing measures the effector through the pose.
void solveChain(const uint8_t* c, const float* target, const int16_t* parents, Pose* pose) {
    const int upper = i16at(c, 2), middle = i16at(c, 4), end = i16at(c, 6);
    const float A = f32at(c, 8), B = f32at(c, 12);
    float rest[4], middleOffset[4], reference[4], hinge[4], effector[4];
    vecAt(c, 16, rest);
    vecAt(c, 32, middleOffset);
    vecAt(c, 48, reference);
    vecAt(c, 64, hinge);
    vecAt(c, 80, effector);
    // The target in the upper bone's frame.
    float t[4];
    toBoneFrame(pose, parents, upper, target, t);
    const float d2 = Vec3LengthSquared(t);
    // The cosine of the bend, linear in the squared distance. With A = 5 and B = 4 (bones of
    // length 1 and 2), d2 = 9 gives 1, a straight limb, and d2 = 5 gives 0, a right angle. The
    // clamp keeps targets out of reach from putting a negative number under the square roots
    // below.
    float cb = B != 0.0f ? (d2 - A) / B : 1.0f;
    cb = cb < -1.0f ? -1.0f : cb > 1.0f ? 1.0f : cb;
    // Half-angle formulas: sin(x/2) scales the hinge axis and cos(x/2) is w, so no inverse cosine
    // is needed. A cosine of 1 gives the identity and leaves the rest rotation alone.
    const float hs = std::sqrt((1.0f - cb) * 0.5f);
    const float hingeQ[4] = {hinge[0] * hs, hinge[1] * hs, hinge[2] * hs,
                             std::sqrt((1.0f + cb) * 0.5f)};
    float middleRot[4];
    QuatMultiply(rest, hingeQ, middleRot);
    pose->SetRotation(uint32_t(middle), middleRot);
    // The end effector in the upper bone's frame (through the end and middle bones).
    float e[4];
    ToBoneSpace(pose, end, upper, parents, effector, e);
    float upperRot[4];
    pose->GetRotation(uint32_t(upper), upperRot);
    float arc[4];
    ShortestArc(e, t, arc);
    float newRot[4];
    QuatMultiply(upperRot, arc, newRot);
    // A nearly straight limb has no usable bend plane, so the twist is left out.
    if (cb < 0.9999f) {
        float mo[3], u[3], ref[3], v[3], inv[4];
        QuatRotate(arc, middleOffset, mo);
        // u is the normal of the plane through the target and the bent middle joint, v that of the
        // plane through the target and the reference direction. The angle between them is the
        // twist.
        Cross(t, mo, u);
        conjugate(upperRot, inv);
        QuatRotate(inv, reference, ref);
        Cross(t, ref, v);
        const float lu = Vec3Length(u), lv = Vec3Length(v);
        // A zero-length normal, as when the reference lies along the target direction, counts as h
        // = 1, which skips the twist and avoids a division by zero.
        const float h = lu > 0.0f && lv > 0.0f ? Vec3Dot(u, v) / (lu * lv) : 1.0f;
        if (h > -0.9999f && h < 0.9999f) {
            float n[3];
            Vec3Normalise(t, n);
            const float s = std::sqrt((1.0f - h) * 0.5f);
            float twist[4] = {n[0] * s, n[1] * s, n[2] * s, std::sqrt((1.0f + h) * 0.5f)};
            float uv[3];
            Cross(u, v, uv);
            // The cosine h has no sign, so the side comes from u x v: when it points against the
            // target direction, the twist axis is reversed.
            if (Vec3Dot(uv, t) < 0.0f)
                twist[0] = -twist[0], twist[1] = -twist[1], twist[2] = -twist[2];
            QuatMultiply(newRot, twist, newRot);
        }
    }
    pose->SetRotation(uint32_t(upper), newRot);
}

// Turns one bone so that a line fixed to it, starting at eye and running along axis, meets the
// target. It finds the point of that line as far from the origin as the target is, then rotates
// that point onto the target.
void solveAim(const uint8_t* a, const float* target, const int16_t* parents, Pose* pose) {
    const int bone = i16at(a, 2);
    const float b = f32at(a, 4), e = f32at(a, 8);
    float axis[4], eye[4];
    vecAt(a, 16, axis);
    vecAt(a, 32, eye);
    float t[4];
    toBoneFrame(pose, parents, parents[bone] >= 0 ? parents[bone] : 0, target, t);
    const float tl = Vec3Length(t);
    // Discriminant of s*s - b*s + (e*e - tl*tl) = 0, where s is the distance along the axis. With
    // b = 0, e = 3 and tl = 5, D is 64 and s is 4, the 3-4-5 triangle. Without a positive D the
    // axis itself is aimed.
    const float D = b * b - 4.0f * (e * e - tl * tl);
    float aim[3];
    if (D > 0.0f) {
        float s = (std::sqrt(D) + b) * 0.5f;
        if (s < 0.0f) s = (b - std::sqrt(D)) * 0.5f;
        const float p[3] = {eye[0] + s * axis[0], eye[1] + s * axis[1], eye[2] + s * axis[2]};
        Vec3Normalise(p, aim);
    } else {
        std::memcpy(aim, axis, 12);
    }
    float rot[4], arc[4];
    pose->GetRotation(uint32_t(bone), rot);
    ShortestArc(aim, t, arc);
    QuatMultiply(rot, arc, rot);
    pose->SetRotation(uint32_t(bone), rot);
}

} // namespace

void ShortestArc(const float* u, const float* v, float* out) {
    const float lu = Vec3Length(u), lv = Vec3Length(v);
    const float c = Vec3Dot(u, v) / (lu * lv);
    // Written as a negation so that NaN, which zero-length input gives through 0/0, also ends in
    // the identity.
    if (!(c <= 0.99998474f)) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    // Opposite vectors have a zero cross product, so an axis for the half turn is built from u.
    // Starting from its largest component keeps the result perpendicular to u and not zero: (1, 0,
    // 0) gives (0, -1, -1).
    if (c < -0.99998474f) {
        const float ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
        float p[3];
        if (ax >= ay && ax >= az) {
            p[0] = u[1] + u[2], p[1] = -u[0], p[2] = -u[0];
        } else if (ay >= az) {
            p[0] = -u[1], p[1] = u[0] + u[2], p[2] = -u[1];
        } else {
            p[0] = -u[2], p[1] = -u[2], p[2] = u[0] + u[1];
        }
        Vec3Normalise(p, out);
        out[3] = 0.0f;
        return;
    }
    float axis[3];
    Cross(u, v, axis);
    const float w = std::sqrt((c + 1.0f) * 0.5f);
    // The cross product has length lu*lv*sin(x), which equals 2*lu*lv*sin(x/2)*cos(x/2). Dividing
    // by 2*lu*lv*w leaves sin(x/2) times the unit axis.
    Vec3Scale(axis, 1.0f / (2.0f * lu * lv * w), out);
    out[3] = w;
}

int SolveIk(const uint8_t* ik, const float* positions, const Skeleton* skeleton, Pose* pose) {
    uint16_t targets, chains, aims;
    std::memcpy(&targets, ik + 2, 2);
    std::memcpy(&chains, ik + 4, 2);
    std::memcpy(&aims, ik + 6, 2);
    const int bones = skeleton->boneCount;
    const uint32_t poseBones = pose->dofMap->boneCount;
    auto bad = [&](int b) { return b < 0 || b >= bones || uint32_t(b) >= poseBones; };
    // All bones are checked against both the skeleton and the pose before anything is solved, so a
    // rejected record leaves the pose unchanged.
    for (uint32_t i = 0; i < chains; ++i) {
        const uint8_t* c = ik + 16 + 96 * i;
        if (bad(i16at(c, 2)) || bad(i16at(c, 4)) || bad(i16at(c, 6))) return kRecordDamaged;
    }
    for (uint32_t i = 0; i < aims; ++i)
        if (bad(i16at(ik + 16 + 96 * chains + 48 * i, 2))) return kRecordDamaged;
    // One byte per target follows the chains and aims. With 2 chains and 1 aim it starts at 16 +
    // 192 + 48 = 256, and solver 2 is the aim at 208. The same number picks the target position,
    // so positions follow solver numbering, not solving order.
    const uint8_t* order = ik + 16 + 96 * chains + 48 * aims;
    for (uint32_t n = 0; n < targets; ++n) {
        const uint32_t solver = order[n];
        const float* target = positions + 4 * solver;
        if (solver < chains)
            solveChain(ik + 16 + 96 * solver, target, skeleton->Parents(), pose);
        else
            solveAim(ik + 16 + 96 * chains + 48 * (solver - chains), target, skeleton->Parents(),
                     pose);
    }
    return 1;
}

int EvaluateIk(Evaluator* e) {
    const float* positions = e->In<float>(0);
    const uint8_t* ik = e->In<uint8_t>(1);
    const Skeleton* skeleton = e->In<Skeleton>(2);
    Pose* pose = e->In<Pose>(3);
    if (!positions || !ik || !skeleton || !pose) return kInputNotBound;
    // Holds the word of the last record that passed CheckIk, so the check runs when another record
    // is bound and not on each evaluation.
    uint32_t* checked = e->State<uint32_t>(4);
    const uint32_t w = Ptr32<const uint8_t>::toWord(ik);
    if (*checked != w) {
        if (CheckIk(ik) != 1) return kRecordDamaged;
        *checked = w;
    }
    return SolveIk(ik, positions, skeleton, pose);
}

// ---- Events -----------------------------------------------------------------------------------

uint32_t ReadBits(const uint8_t* s, uint32_t* pos, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = *pos + i;
        // Bit 0 of the stream is the top bit of byte 0: a first byte of 0xA0 read 3 bits from
        // position 0 gives 5.
        v = (v << 1) | ((s[p >> 3] >> (7 - (p & 7))) & 1u);
    }
    *pos += n;
    return v;
}

namespace {

// Kept between evaluations: the word of the animation already checked, and the key index from
// which the next search by Locate starts.
struct EventState {
    uint32_t checkedAnim;
    int32_t cachedKey;
};

uint16_t evRd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void decodeFrame(const uint8_t* data, uint32_t frame, uint16_t keyTime, const uint16_t* mask,
                 EventHandler* handler) {
    const uint32_t entries = evRd16(data), width = evRd16(data + 2), offsets = evRd16(data + 4);
    // Frame f occupies the bits from offset f up to offset f + 1, so both offsets must exist.
    if (frame + 1 >= offsets) return;
    const uint8_t* table = data + 8;
    const uint8_t* offs = table + 8 * entries;
    const uint8_t* bits = offs + 2 * offsets;
    uint32_t pos = evRd16(offs + 2 * frame);
    const uint32_t end = evRd16(offs + 2 * (frame + 1));
    // A zero index width would not advance pos and could loop without end.
    while (width && pos + width <= end) {
        const uint32_t index = ReadBits(bits, &pos, width);
        if (index >= entries) return;
        const uint8_t* entry = table + 8 * index;
        const uint16_t kindId = evRd16(entry + 2);
        uint32_t widths;
        std::memcpy(&widths, entry + 4, 4);
        Event ev{};
        // The low 13 bits are the id and the top 3 the kind, which is also the parameter count for
        // 1 to 6: 0x4005 is id 5, kind 2, two parameters.
        ev.id = kindId & 0x1FFF;
        ev.value = evRd16(entry);
        ev.frame = keyTime;
        ev.kind = kindId >> 13;
        const uint32_t params = ev.kind >= 1 && ev.kind <= 6 ? ev.kind : 0;
        const bool wanted = !mask || DofMask::Contains(mask, 7, ev.id);
        for (uint32_t k = 0; k < params; ++k) {
            const uint32_t w = (widths >> (5 * k)) & 31;
            if (pos + w > end) return;
            // Parameters of unwanted events are read too, since pos must reach the next event.
            const uint32_t v = ReadBits(bits, &pos, w);
            if (wanted) ev.parameters[k] = int32_t(v);
        }
        if (wanted && handler) handler->HandleEvent(ev);
    }
}

} // namespace

void InitEvents(const EvalPlugin*, Evaluator*) {}

int EvaluateEvents(Evaluator* e) {
    const float* time = e->In<float>(0);
    const float* previous = e->In<float>(1);
    EventHandler* handler = e->In<EventHandler>(2);
    const EventAnim* a = e->In<EventAnim>(3);
    if (!time || !previous || !a) return kInputNotBound;
    EventState* st = e->State<EventState>(5);
    const uint32_t w = Ptr32<const EventAnim>::toWord(a);
    if (st->checkedAnim != w) {
        if (CheckAnimation(a) != 1 ||
            QvglCore::String{AnimationType(a)} != QvglCore::String::Find(kEventAnimType))
            return kRecordDamaged;
        st->checkedAnim = w;
        // The index belonged to the keys of the previous animation.
        st->cachedKey = 0;
    }
    const TimeData* td = a->time.get();
    if (!td || !a->events) return 1;
    const uint8_t* data = a->events.get();
    const uint32_t offsets = evRd16(data + 4);
    if (offsets < 2) return 1;
    // N offsets bound N - 1 frames: with 5 offsets the last frame is 3.
    const uint32_t last = offsets - 2; // the last key frame
    uint32_t pf, pn, k, kn;
    float fraction;
    int32_t key = st->cachedKey;
    TimeDataOps::Locate(td, *previous, a->lastFrame, &key, &pf, &pn, &fraction);
    // The first frame after the previous time; a previous time exactly on a frame has sent it.
    const bool nextWrapped = pn < pf || (pn == pf && fraction == 0.0f && pf != 0 && !td->looping);
    // Before the start of an animation that does not loop, frame 0 is still to come.
    const uint32_t n = *previous < 0.0f && !td->looping ? 0 : pn == pf ? pf + 1 : pn;
    // The search goes on from the key found for the previous time, and its result is kept for the
    // next evaluation.
    TimeDataOps::Locate(td, *time, a->lastFrame, &key, &k, &kn, &fraction);
    st->cachedKey = key;
    const uint16_t* mask = e->In<uint16_t>(4);
    auto keyTime = [&](uint32_t f) -> uint16_t {
        // Frame 0 has no stored time, so the time of frame f is entry f - 1; without stored keys
        // the frame number is the time.
        if (f == 0) return 0;
        return td->keyCount ? td->Times()[f - 1] : uint16_t(f);
    };
    auto run = [&](uint32_t from, uint32_t to) {
        for (uint32_t f = from; f <= to && f <= last; ++f)
            decodeFrame(data, f, keyTime(f), mask, handler);
    };
    // A looping animation has crossed its end when time runs backwards or into another loop.
    const float period = float(a->lastFrame) + 1.0f;
    // With lastFrame 9 the period is 10, so going from 9.5 to 10.5 changes the loop number from 0
    // to 1.
    const bool crossed = td->looping && (*previous > *time || std::floor(*previous / period) !=
                                                                  std::floor(*time / period));
    if (!crossed) {
        if (*previous <= *time && !nextWrapped && n <= k) run(n, k);
    } else {
        // Across the loop: the rest of the frames, then frame 0 up to the current one.
        if (!nextWrapped) run(n, last);
        run(0, k);
    }
    return 1;
}

} // namespace QvglAnim
