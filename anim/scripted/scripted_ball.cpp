/*
 * Moves a ball along a scripted track of timed entries and tags, and simulates its flight between
 * them. ScriptedBall::Update advances the time, and ProcessWindow looks up the events in the
 * elapsed window and picks a mode: flying, held still, or attached to a hand bone. BallFlight
 * turns position, velocity and spin into a table of kSteps steps, which Advance then interpolates.
 * A change to that state therefore needs a new ComputePath, which restarts the table at time 0.
 * Flights share one set of constants, to be set with SetBallFlightConstants before a path is
 * computed.
 */
#include "anim/scripted/scripted_ball.h"

#include <cmath>
#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/control/controller.h"
#include "platform/maths.h"
#include "system/game_maths.h"
#include "system/settings_database.h"

namespace scripted_ball_detail {

// All zero until SetBallFlightConstants runs, which means no drag, no gravity and no sideways
// curve.
Animation::BallFlightConstants g_constants = {};

// Radius of the ball: contact points lie this far from its centre; a hand holds it this much
// below the hand bone.
constexpr float kRadius = 5.85f;
// Below this height the ball rolls on the ground.
constexpr float kRollHeight = 2.0f;
constexpr float kTwoPi = 6.283185307179586f;

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// (1 - x)^n from the logarithm of (1 - x).
float powFromLog(float lnOneMinus, float n) {
    // With x = 0.5 and n = 2 the logarithm is -0.693, and exp(-1.386) gives 0.25. The logarithms
    // are stored with the constants, so a launch needs only the exponential.
    return MATH_exp(n * lnOneMinus);
}

Quaternion identity() {
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

Quaternion axisAngle(const Vector3& axis, float turns) {
    Quaternion q;
    QUAT_fromAxisAngle(&axis, turns, &q);
    return q;
}

// Normalised because Advance multiplies the orientation by a further rotation on each call;
// without it rounding would slowly pull the quaternion away from unit length.
Quaternion product(const Quaternion& a, const Quaternion& b) {
    Quaternion q;
    QUAT_multiply(&a, &b, &q);
    Quaternion n;
    QUAT_normalize(&q, &n);
    return n;
}

Vector3 surfaceVector(const Animation::SequenceTag* tag, int offset) {
    return {tag->F32(offset), tag->F32(offset + 4), tag->F32(offset + 8)};
}

float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace scripted_ball_detail

namespace Animation {

namespace sbd = scripted_ball_detail;

// The factors a, b and f must stay below 1, since the logarithms of 1 - a, 1 - b and 1 - f are
// taken here. A zero b is allowed: g / b is then stored as 0, and Launch uses its drag-free
// formula.
void SetBallFlightConstants(float a, float b, float g, float f, float k, float s) {
    sbd::g_constants = {a,
                        b,
                        g,
                        f,
                        k,
                        s,
                        MATH_log(1.0f - a),
                        MATH_log(1.0f - b),
                        b != 0.0f ? g / b : 0.0f,
                        MATH_log(1.0f - f)};
}

const BallFlightConstants& GetBallFlightConstants() {
    return sbd::g_constants;
}

// A quarter turn takes +x to +z. Headings here have x as sine and z as cosine, so a positive turn
// lowers the heading; Bounce relies on this sign.
void RotateAboutVertical(Vector3* v, float turns) {
    const float c = MATH_cos(turns);
    const float s = MATH_sin(turns);
    const float x = c * v->x - s * v->z;
    const float z = s * v->x + c * v->z;
    v->x = x;
    v->z = z;
}

// ---- Flight ----

void BallFlight::Reset() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // An all-zero quaternion is no rotation, so both are set to identity after the memset.
    orientation_ = sbd::identity();
    frameRotation_ = sbd::identity();
}

// Each row holds the state before its move, so row 0 is the current position and velocity. One
// step moves the ball, then applies drag and gravity or ground friction, then spin, then the
// ground bounce. Launch and Roll solve this very order, so changing it makes them miss their
// targets.
void BallFlight::ComputePath() {
    const BallFlightConstants& c = sbd::g_constants;
    Vector3 p = position_;
    Vector3 v = velocity_;
    float spin = spin_;
    for (int i = 0; i < kSteps; ++i) {
        float* step = path_[i];
        step[0] = p.x;
        step[1] = p.y;
        step[2] = p.z;
        step[3] = v.x;
        step[4] = v.y;
        step[5] = v.z;
        step[6] = float(i);
        p.x += v.x;
        p.y += v.y;
        p.z += v.z;
        if (p.y > 0.0f) {
            v.x -= c.a * v.x;
            v.z -= c.a * v.z;
            v.y -= c.b * v.y;
            v.y += c.g;
        } else {
            v.x = (1.0f - c.f) * v.x;
            v.z = (1.0f - c.f) * v.z;
        }
        if (std::fabs(spin) > 0.005f) {
            // Pushes the ball sideways to its horizontal motion. The z line uses the x just
            // changed, so swapping the two lines alters the path.
            v.x += spin * c.k * v.z;
            v.z -= spin * c.k * v.x;
        }
        spin *= c.s;
        if (p.y < 0.0f) {
            p.y = 0.0f;
            v.x *= 0.984375f;
            v.z *= 0.984375f;
            // Harder impacts keep a larger share of their speed. Falling at 2 gives up = 3 and
            // keep = 0.75, so the ball rises at 2 * 0.5625 = 1.125.
            const float up = 1.5f * std::fabs(v.y);
            const float keep = up / (up + 1.0f);
            v.y = -v.y * keep * keep;
            // Ends the series of ever smaller bounces. With height and vertical speed both 0, the
            // next steps take the friction branch and the ball rolls on.
            if (v.y < 0.05f) v.y = 0.0f;
        }
    }
    time_ = 0.0f;
    sampled_ = position_;
}

void BallFlight::Sample(float t, Vector3* position, Vector3* velocity) const {
    if (t < 0.0f) t = 0.0f;
    int i = int(t);
    // Keeps row i + 1 inside the table. A later time then gives u above 1, and the last segment is
    // extended in a straight line.
    if (i > kSteps - 2) i = kSteps - 2;
    const float u = t - float(i);
    const float* a = path_[i];
    const float* b = path_[i + 1];
    if (position)
        *position = {a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1]), a[2] + u * (b[2] - a[2])};
    if (velocity)
        *velocity = {a[3] + u * (b[3] - a[3]), a[4] + u * (b[4] - a[4]), a[5] + u * (b[5] - a[5])};
}

// Makes the present point of the path its new start. Without this, a setter that changes one value
// would recompute the path with the other values as they were when the path began.
void BallFlight::Rebase() {
    Sample(time_, &position_, &velocity_);
}

void BallFlight::SetPosition(const Vector3& p) {
    Rebase();
    position_ = p;
    ComputePath();
}

void BallFlight::SetOrientation(const Quaternion& q) {
    Rebase();
    orientation_ = q;
    ComputePath();
}

void BallFlight::ComputeFrameRotation() {
    const Vector3& v = velocity_;
    // The small offset keeps the vector from having zero length when the ball has no horizontal
    // motion.
    Vector3 dir = {v.x + 1e-7f, 0.0f, v.z};
    VECTOR_normalize(&dir, &dir);
    Vector3 axis = {dir.z, 0.0f, -dir.x};
    if (spin_ != 0.0f) {
        // Tilt the axis about the direction of travel: the axis and the vertical span the
        // plane it turns in.
        const float tilt = sbd::clampf(-4.3690667f * spin_, -0.25f, 0.25f);
        // A spin of 0.01 tilts the axis by about 0.044 turns; the quarter-turn limit is reached at
        // a spin of about 0.057.
        const float c = MATH_cos(tilt);
        const float s = MATH_sin(tilt);
        axis = {axis.x * c, s, axis.z * c};
    }
    const float vh = std::sqrt(v.x * v.x + v.z * v.z);
    float lift = 0.0f;
    // Only a ball climbing steeply enough gets lift. With v.y = 1 and vh = 2 it is 0.4, which adds
    // 0.064 turns to the angle below. The test on vh avoids dividing by zero in a vertical climb.
    if (vh < 6.0f * v.y) lift = vh > 0.0f ? sbd::clampf(0.8f * v.y / vh, 0.0f, 0.8f) : 0.8f;
    // The result lies between 0.01 and 0.41 turns per step, so a ball given a new velocity starts
    // out turning at least slightly.
    const float angle =
        sbd::clampf(sbd::clampf(0.16f * lift, 0.0f, 0.7f) + std::fabs(2.0f * spin_), 0.0f, 0.4f) +
        0.01f;
    frameRotation_ = sbd::axisAngle(axis, angle);
}

void BallFlight::SetVelocity(const Vector3& v) {
    // Only the position is sampled, as the velocity is replaced. The new velocity must be stored
    // before the next two calls, which both read it.
    Sample(time_, &position_, nullptr);
    velocity_ = v;
    ComputeFrameRotation();
    ComputePath();
}

void BallFlight::Advance(float dt) {
    time_ += dt;
    Vector3 v;
    Sample(time_, &sampled_, &v);
    const float vh = std::sqrt(v.x * v.x + v.z * v.z);
    const Vector3 axis = vh > 0.0f ? Vector3{v.z / vh, 0.0f, -v.x / vh} : Vector3{1.0f, 0.0f, 0.0f};
    if (vh == 0.0f) {
        frameRotation_ = sbd::identity();
    } else if (sampled_.y < sbd::kRollHeight) {
        float rho = vh / 13.5f;
        // Halves the rolling angle until it is at most 2 radians per step: a speed of 40.5 gives
        // 3, which becomes 1.5.
        while (rho > 2.0f)
            rho *= 0.5f;
        const Quaternion roll = sbd::axisAngle(axis, -rho / sbd::kTwoPi);
        Quaternion blended;
        // Each call near the ground goes half the way from the present rotation to pure rolling,
        // so a landing ball changes over within a few calls instead of at once.
        QUAT_nlerp(0.5f, &frameRotation_, &roll, &blended);
        frameRotation_ = blended;
    } else if (frameRotation_.w > 0.9994f) {
        // w is the cosine of half the angle, so this applies below about 0.011 turns per step.
        // Such a slow rotation is nudged towards the rolling direction.
        frameRotation_ = sbd::product(frameRotation_, sbd::axisAngle(axis, -0.0003f));
    }
    orientation_ = sbd::product(orientation_, frameRotation_);
    // The table is used up: the last sample becomes the start of a new one, so a flight can
    // outlast kSteps.
    if (int(time_) >= kSteps - 1) {
        position_ = sampled_;
        velocity_ = v;
        ComputePath();
    }
}

Vector3 BallFlight::GetVelocity() const {
    Vector3 v;
    Sample(time_, nullptr, &v);
    return v;
}

float BallFlight::GetSpeed() const {
    const Vector3 v = GetVelocity();
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Finds the velocity that brings the ball to the target in n steps. A negative n stores the spin
// and leaves the velocity alone.
void BallFlight::Launch(const Vector3& target, float n, float spin) {
    spin_ = spin;
    if (n < 0.0f) return;
    const BallFlightConstants& c = sbd::g_constants;
    const Vector3 p = sampled_;
    float distance = 0.0f;
    float heading = 0.0f;
    GEOM_distanceAndHeading(&p, &target, &distance, &heading);
    if (n == 0.0f) {
        // No frames to fly in: the ball is at the target at once.
        velocity_ = {0.0f, 0.0f, 0.0f};
        position_ = target;
        ComputePath();
        return;
    }
    // Exact solutions of the path's step (move, then drag and gravity); without drag the
    // plain sums.
    const float rise = target.y - p.y;
    float vy;
    const float keepB = 1.0f - sbd::powFromLog(c.lnB, n);
    // The drag-free sum with rise 0, gravity -1 and n = 4 gives vy = 1.5; the moves 1.5, 0.5, -0.5
    // and -1.5 add up to 0. The tests on b and keepB prevent a division by zero.
    if (c.b != 0.0f && keepB != 0.0f)
        vy = (rise * c.b - n * c.g) / keepB + c.gOverB;
    else
        vy = (rise - c.g * n * (n - 1.0f) * 0.5f) / n;
    const float keepA = 1.0f - sbd::powFromLog(c.lnA, n);
    // With a = 0.5, n = 2 and distance 3 the speed is 3 * 0.5 / 0.75 = 2, and the moves 2 and 1
    // cover the distance. The sideways push of the spin is not part of this sum.
    const float speed = (c.a != 0.0f && keepA != 0.0f) ? distance * c.a / keepA : distance / n;
    SetVelocity({speed * MATH_sin(heading), vy, speed * MATH_cos(heading)});
}

// The horizontal part of Launch with ground friction in place of air drag. With n = 0 the ball
// stops where it is, whereas Launch puts it on the target.
void BallFlight::Roll(const Vector3& target, float n) {
    if (n < 0.0f) return;
    const BallFlightConstants& c = sbd::g_constants;
    const Vector3 p = sampled_;
    float distance = 0.0f;
    float heading = 0.0f;
    GEOM_distanceAndHeading(&p, &target, &distance, &heading);
    const float keep = 1.0f - sbd::powFromLog(c.lnF, n);
    const float speed =
        n == 0.0f ? 0.0f : ((c.f != 0.0f && keep != 0.0f) ? distance * c.f / keep : distance / n);
    SetVelocity({speed * MATH_sin(heading), 0.0f, speed * MATH_cos(heading)});
}

// Reflects the ball off a moving surface described by the tag: N is the surface normal, h * S its
// velocity, e the share of speed returned along N, and m the share of sliding speed kept. N has to
// be of unit length for the split into normal and tangential parts to hold.
void BallFlight::Bounce(const SequenceTag* tag) {
    const Vector3 N = sbd::surfaceVector(tag, 12);
    const Vector3 S = sbd::surfaceVector(tag, 24);
    const float h = tag->F32(36);
    float e = tag->F32(40);
    float m = tag->F32(44);
    const float g = tag->F32(48);
    const bool turn = tag->U32(52) != 0;
    const bool beach = SettingsDatabase::Instance().GetInt("AI_UNLOCK/BEACH_BALL") != 0;
    if (beach) e = m = 1.0f;
    const Vector3 V = GetVelocity();
    const Vector3 r = {-sbd::kRadius * N.x, -sbd::kRadius * N.y, -sbd::kRadius * N.z};
    const float w = 10.0f * spin_;
    // Velocity of the contact point relative to the surface, including what the spin about the
    // vertical adds at r.
    const Vector3 R = {V.x - h * S.x + w * r.z, V.y - h * S.y, V.z - h * S.z - w * r.x};
    const float d = sbd::dot(R, N);
    if (d > 0.0f) return; // the contact point already leaves the surface
    const Vector3 T = {R.x - d * N.x, R.y - d * N.y, R.z - d * N.z};
    // Hitting level ground at V.y = -4 with e = 0.5 and the surface at rest gives d = -4 and an
    // upward speed of -4 + 1.5 * 4 = 2.
    Vector3 out = {V.x - (1.0f + e) * d * N.x - (1.0f - m) * T.x,
                   V.y - (1.0f + e) * d * N.y - (1.0f - m) * T.y,
                   V.z - (1.0f + e) * d * N.z - (1.0f - m) * T.z};
    if (turn) {
        float length = 0.0f;
        float heading = 0.0f;
        const Vector3 origin = {0.0f, 0.0f, 0.0f};
        const Vector3 flat = {out.x, 0.0f, out.z};
        GEOM_distanceAndHeading(&origin, &flat, &length, &heading);
        // Turning by heading - g leaves the ball on heading g, with its speed and vertical motion
        // unchanged.
        RotateAboutVertical(&out, heading - g);
    }
    if (!beach) {
        // Sliding friction alters the spin. This has to precede SetVelocity, which computes the
        // path and the ball's rotation from spin_.
        spin_ -= 0.0015f * (1.0f - m) * (r.z * T.x - r.x * T.z);
        spin_ = sbd::clampf(spin_, -0.01f, 0.01f);
    }
    SetVelocity(out);
}

void BallFlight::Deflect(const SequenceTag* tag) {
    const Vector3 N = sbd::surfaceVector(tag, 12);
    const Vector3 S = sbd::surfaceVector(tag, 24);
    const float h = tag->F32(36);
    const float e = tag->F32(40);
    const float m = tag->F32(44);
    const Vector3 V = GetVelocity();
    const Vector3 R = {V.x - h * S.x, V.y - h * S.y, V.z - h * S.z};
    float d = sbd::dot(R, N);
    // A ball already leaving the surface gets no push along N, but unlike in Bounce it still takes
    // on the surface's horizontal velocity.
    if (d > 0.0f) d = 0.0f;
    SetVelocity({h * S.x, V.y - (1.0f + e) * d * N.y - (1.0f - m) * (R.y - d * N.y), h * S.z});
}

// ---- Track look-ups ----

const BallTrackEntry* BallTrackFindEntry(const BallTrackSequence* track, float from, float to) {
    if (!track) return nullptr;
    const BallTrackEntry* best = nullptr;
    for (int i = 0; i < track->EntryCount(); ++i) {
        const BallTrackEntry& e = track->Entry(i);
        const float f = float(e.start);
        // The window includes from and excludes to, so adjoining windows do not report an entry
        // twice. If several start inside it, the latest wins; between equal starts, the first in
        // the track.
        if (f >= from && f < to && (!best || e.start > best->start)) best = &e;
    }
    return best;
}

const SequenceTag* BallTrackFindTag(const BallTrackSequence* track, uint16_t code, float from,
                                    float to) {
    if (!track) return nullptr;
    const SequenceTag* best = nullptr;
    for (int i = 0; i < track->TrackTagCount(); ++i) {
        const SequenceTag* tag = track->TrackTag(i);
        if (!tag || tag->code != code) continue;
        const float f = float(tag->Frame());
        if (f >= from && f < to && (!best || tag->Frame() > best->Frame())) best = tag;
    }
    return best;
}

// ---- The scripted ball ----

void ScriptedBall::Reset() {
    *this = ScriptedBall();
    flight_.Reset();
}

void ScriptedBall::Init(const BallTrackSequence* track, float facing, const Vector3& origin,
                        bool mirror, const Vector3& actorPosition, float actorTargetFacing,
                        float startTime) {
    track_ = track;
    facing_ = facing;
    origin_ = origin;
    mirror_ = mirror;
    actorPosition_ = actorPosition;
    actorTargetFacing_ = actorTargetFacing;
    time_ = startTime;
    position_ = origin;
    carried_ = sbd::identity();
    attachOrientation_ = sbd::identity();
    // Makes the first Update look for events even if a hold is still running. Init leaves the
    // flight, the mode and the remaining hold as they are, so a ball used before needs Reset
    // first.
    eventsNow_ = true;
}

// For a tag at frame 10 that ends at 30, the window up to 11 gives the full 20 frames, and one up
// to 13 gives 30 - 12 = 18.
float ScriptedBall::HoldFor(const SequenceTag* tag, float to) const {
    const float frame = float(tag->Frame());
    const float end = float(tag->U16(4));
    // Found after its own frame: only what is left of the hold.
    return to - 1.0f > frame ? end - (to - 1.0f) : end - frame;
}

// Applies one event at most: a track entry goes before the tags, and among the tags the lower code
// wins. An empty window changes nothing, so the present mode carries on.
void ScriptedBall::ProcessWindow(float from, float to) {
    const BallTrackEntry* entry = BallTrackFindEntry(track_, from, to);
    const SequenceTag* tags[5];
    bool any = entry != nullptr;
    for (int i = 0; i < 5; ++i) {
        tags[i] = BallTrackFindTag(track_, uint16_t(51 + i), from, to);
        any = any || tags[i];
    }
    if (!any) return;
    eventsNow_ = false;
    holdLeft_ = 0.0f;
    if (entry) {
        // Mirroring reflects the direction about the facing: with facing 0.25 and direction 0.1
        // the ball goes to 0.15 instead of 0.35.
        const float direction = mirror_ ? facing_ - entry->direction : facing_ + entry->direction;
        Vector3 target;
        GEOM_pointAtHeading(&origin_, entry->distance, GEOM_wrapTurns(direction), &target);
        target.y = origin_.y + entry->height;
        if (entry->start == entry->end) {
            position_ = target;
            flight_.SetVelocity({0.0f, 0.0f, 0.0f});
            flight_.SetPosition(target);
        } else {
            // The flight may have stood still while the ball was in a hand. Launch and Roll start
            // from its sampled position, so it is first moved to where the ball is now.
            flight_.SetPosition(position_);
            const float frames = float(entry->end - entry->start);
            if (entry->roll)
                flight_.Roll(target, frames);
            else
                flight_.Launch(target, frames, entry->spin);
        }
        mode_ = MODE_FLIGHT;
    } else if (tags[0]) {
        holdLeft_ = HoldFor(tags[0], to);
        mode_ = MODE_HOLD;
    } else if (tags[1]) {
        flight_.Bounce(tags[1]);
        mode_ = MODE_FLIGHT;
    } else if (tags[2]) {
        flight_.Deflect(tags[2]);
        mode_ = MODE_FLIGHT;
    } else {
        const SequenceTag* hand = tags[3] ? tags[3] : tags[4];
        holdLeft_ = HoldFor(hand, to);
        handOffset_ = {float(hand->I16(6)) / 1024.0f, float(hand->I16(8)) / 1024.0f,
                       float(hand->I16(10)) / 1024.0f};
        bool left = hand->code == 54;
        // Mirrored, the ball goes to the other hand and its offset changes sign along z.
        if (mirror_) {
            left = !left;
            handOffset_.z = -handOffset_.z;
        }
        mode_ = left ? MODE_LEFT_HAND : MODE_RIGHT_HAND;
        attachOrientation_ = carried_;
        // The facing is read later, in Update, where the actor is at hand; the flag stays set
        // until an actor is passed.
        attachPending_ = true;
    }
}

void ScriptedBall::Update(float dt, Controller* actor) {
    const float t0 = time_;
    time_ += dt;
    if (holdLeft_ > 0.0f) {
        holdLeft_ -= dt;
        if (holdLeft_ <= 0.0f && mode_ != MODE_FLIGHT) {
            // Let go: the flight restarts from where the ball is, at rest.
            flight_.SetVelocity({0.0f, 0.0f, 0.0f});
            flight_.SetOrientation(carried_);
            flight_.SetPosition(position_);
            mode_ = MODE_FLIGHT;
        }
    }
    // Events are not looked up during a hold, and those falling inside it are passed over. A hold
    // that runs out in this call does look, so an event can follow it without a lost frame.
    if (holdLeft_ <= 0.0f || eventsNow_) ProcessWindow(t0, t0 + dt);

    switch (mode_) {
    case MODE_FLIGHT:
        flight_.Advance(dt);
        position_ = flight_.Position();
        carried_ = flight_.Orientation();
        break;
    case MODE_HOLD:
        break;
    default: {
        // Without an actor the ball keeps its last position and orientation.
        if (!actor) break;
        if (attachPending_) {
            attachFacing_ = actor->GetFacing();
            attachPending_ = false;
        }
        const int bone = mode_ == MODE_LEFT_HAND ? kLeftHandBone : kRightHandBone;
        Vector3 at;
        actor->QueryBone(bone, &at, nullptr, &handOffset_);
        at.y -= sbd::kRadius;
        position_ = at;
        const Vector3 up = {0.0f, 1.0f, 0.0f};
        const Quaternion turn =
            sbd::axisAngle(up, GEOM_wrapTurns(attachFacing_ - actor->GetFacing()));
        // Built anew from the orientation at the moment of attaching, so errors do not add up and
        // the ball turns with the actor's facing.
        carried_ = sbd::product(turn, attachOrientation_);
        break;
    }
    }
}

} // namespace Animation
