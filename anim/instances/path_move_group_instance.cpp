/*
 * Plans a path as a turning arc, a straight line and a second arc, then moves a move group along
 * it. Plan picks the shortest usable geometry and fits a speed profile to the line; the arcs are
 * run at constant speed. Place sets the world origin, and each Advance samples the plan at the
 * running time, turns the facing and steps the gait phase. Poses come from a short-lived
 * move-group instance built from the current state. Angles are in turns, and the plan is local to
 * the origin, so Plan must succeed before Advance can move anything.
 */
#include "anim/instances/path_move_group_instance.h"

#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/locomotion_maths.h"
#include "match/ball.h"
#include "platform/maths.h"

namespace path_move_group_detail {

constexpr float kTwoPi = 6.2831853f;
// Size of the speed change per unit of time on the line: going from 2 to 4 takes 5 units and
// covers 15.
constexpr float kRamp = 0.4f;
constexpr float kLargest = 3.4028235e38f;
constexpr float kFaceBallSpeed = 4.63f;
// Used once per Advance and not scaled by dt.
constexpr float kFacingStep = 0.02f;
constexpr float kShortPath = 10.0f;
constexpr float kStanding = 0.1f;

// Brings an angle into -0.5 up to but not including 0.5: 0.75 becomes -0.25, and 0.5 becomes -0.5.
float wrap(float a) {
    return a - std::floor(a + 0.5f);
}
Vector3 along(const Vector3& from, float distance, float heading) {
    return Vector3{from.x + distance * MATH_sin(heading), 0.0f,
                   from.z + distance * MATH_cos(heading)};
}
// Speed divided by angular speed, with the turn rate converted from turns to radians. At speed 5
// and a rate of 0.1 turns the radius is about 7.96.
float radiusFor(float v) {
    return v / (MATH_turnRateForSpeed(v) * kTwoPi);
}
// x comes first so that 0 points along +z, matching along.
float headingTo(const Vector3& a, const Vector3& b) {
    return MATH_atan2(b.x - a.x, b.z - a.z);
}
float ground(const Vector3& a, const Vector3& b) {
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
}

// An arc around the centre from one angle to another in the sense given.
Animation::PathSegment arc(const Vector3& centre, float radius, bool sense, float first, float last,
                           float speed) {
    Animation::PathSegment s{};
    s.arc = true;
    s.sense = sense;
    // For an arc, start holds the centre and heading holds the angle from the centre to the first
    // point, not a direction of travel. Sample depends on this.
    s.start = centre;
    s.heading = first;
    s.radius = radius;
    // The sweep is taken as a positive share of a turn in the given sense. From 0.1 to 0.9 with
    // sense true it is 0.2, stored as a turn of -0.2.
    const float c = sense ? MATH_wrap01(first - last) : MATH_wrap01(last - first);
    s.turn = sense ? -c : c;
    s.length = c * radius * kTwoPi;
    s.speed = speed;
    s.time = radius > 0.0f && c > 0.0f ? c / MATH_turnRateForSpeed(speed) : 0.0f;
    return s;
}

} // namespace path_move_group_detail

namespace Animation {

namespace pmd = path_move_group_detail;

PathMoveGroupInstance::PathMoveGroupInstance(const MoveGroupSequence* group) : group_(group) {
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_PATH_MOVE_GROUP);
}

bool PathMoveGroupInstance::Plan(const PathEnd& start, const PathEnd& end, float distance,
                                 float direction, float arrival) {
    start_ = start;
    end_ = end;
    // A start that is almost standing has no meaningful heading, so the path sets off straight
    // toward the end point.
    if (start_.speed < pmd::kStanding) start_.heading = direction;
    distance_ = distance;
    direction_ = direction;
    phase_ = start_.phase;
    time_ = 0.0f;
    speed_ = start_.speed;
    heading_ = start_.heading;
    planned_ = BuildPath(arrival);
    return planned_;
}

// An arrival of -1 means no fixed time, so the quickest profile is used. This replaces the stored
// plan and resets the running time as well as measuring; 0 means that no plan was found.
float PathMoveGroupInstance::PlanDuration(const PathEnd& start, const PathEnd& end, float distance,
                                          float direction) {
    return Plan(start, end, distance, direction, -1.0f) ? plan_.total : 0.0f;
}

bool PathMoveGroupInstance::BuildPath(float arrival) {
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    const Vector3 endPoint = pmd::along(origin, distance_, direction_);
    // The line's top speed is what the group can do in the direction it will have relative to its
    // facing at the end, held to the general limit.
    const float cap = std::min(group_ ? group_->GetMaxSpeed(pmd::wrap(end_.facing - end_.heading))
                                      : kLineSpeedLimit,
                               kLineSpeedLimit);
    // Short paths, and those standing at both ends, skip the turns: both arcs get radius 0 and
    // take no time, leaving one line along direction_.
    if (distance_ < pmd::kShortPath || (start_.speed == 0.0f && end_.speed == 0.0f)) {
        PathPlan p{};
        p.segments[0] = pmd::arc(origin, 0.0f, false, 0.0f, 0.0f, start_.speed);
        p.segments[1].start = origin;
        p.segments[1].heading = direction_;
        p.segments[1].length = distance_;
        p.segments[2] = pmd::arc(endPoint, 0.0f, false, 0.0f, 0.0f, end_.speed);
        if (!PlanProfile(start_.speed, end_.speed, cap, distance_, arrival, &p)) return false;
        plan_ = p;
        return true;
    }
    bool found = false;
    float best = pmd::kLargest;
    // Bit 0 chooses the sense of the start circle and bit 1 that of the end circle, covering the
    // four pairings.
    for (int combo = 0; combo < 4; ++combo) {
        const bool ss = (combo & 1) != 0, es = (combo & 2) != 0;
        const float r1 = pmd::radiusFor(start_.speed), r2 = pmd::radiusFor(end_.speed);
        // a1 is the angle from the circle's centre to the start point, so the centre lies the
        // opposite way, half a turn round. With heading 0 and sense true, a1 is 0.25 and the
        // centre lies toward -x.
        const float a1 = start_.heading + (ss ? 0.25f : -0.25f);
        const Vector3 c1 = pmd::along(origin, r1, a1 + 0.5f);
        float endHeading = end_.heading;
        float a2 = endHeading + (es ? 0.25f : -0.25f);
        Vector3 c2 = pmd::along(endPoint, r2, a2 + 0.5f);
        const float d = pmd::ground(c1, c2);
        // Circles turned in the same sense share an outer tangent, which depends on the difference
        // of the radii; opposite senses need the crossing tangent, which depends on their sum.
        const float e = ss != es ? r1 + r2 : r1 - r2;
        // No tangent exists when the centres are too close: radii 3 and 2 with opposite senses
        // need at least 5 between them.
        if (d < std::fabs(e) || d <= 0.0f) continue;
        // A right triangle with the centre distance as its long side: 13 and 5 give a line of 12.
        const float lineLength = std::sqrt(d * d - e * e);
        // Angle of the radius that meets the line at a right angle; the sense decides on which
        // side of the centre line it lies.
        const float m = pmd::wrap(pmd::headingTo(c1, c2) +
                                  (ss ? 1.0f : -1.0f) * MATH_acos(e / d));
        const Vector3 lineStart = pmd::along(c1, r1, m);
        const float lineHeading = pmd::wrap(ss ? m - 0.25f : m + 0.25f);
        // On a crossing tangent the second circle is touched from the other side, half a turn
        // round.
        float meet = ss == es ? m : m + 0.5f;
        if (end_.speed == 0.0f) {
            // Stopping at the end: no second turn, the end keeps the line's heading.
            endHeading = lineHeading;
            a2 = meet;
            c2 = endPoint;
        }
        PathPlan p{};
        p.segments[0] = pmd::arc(c1, r1, ss, a1, m, start_.speed);
        p.segments[1].start = lineStart;
        p.segments[1].heading = lineHeading;
        p.segments[1].length = lineLength;
        p.segments[2] = pmd::arc(c2, end_.speed == 0.0f ? 0.0f : r2, es, meet, a2, end_.speed);
        if (end_.speed == 0.0f) p.segments[2].turn = p.segments[2].length = 0.0f;
        const float length = p.segments[0].length + lineLength + p.segments[2].length;
        // Only a shorter path is worth a profile, and one whose profile fails does not count, so
        // plan_ ends up as the shortest path that can be run.
        if (length >= best) continue;
        if (!PlanProfile(start_.speed, end_.speed, cap, lineLength, arrival, &p)) continue;
        best = length;
        plan_ = p;
        found = true;
    }
    return found;
}

// Fills in the phases for a line of length L from speed s to speed e, never planning above h on a
// cruise. A negative arrival asks for the quickest run; otherwise arcs and line together must last
// exactly that long.
bool PathMoveGroupInstance::PlanProfile(float s, float e, float h, float L, float arrival,
                                        PathPlan* plan) const {
    PathSegment* seg = plan->segments;
    seg[1].arc = false;
    seg[0].distance = 0.0f;
    seg[1].distance = seg[0].length;
    seg[2].distance = seg[0].length + L;
    const float arcs = seg[0].time + seg[2].time;
    PathPhase* ph = plan->phases;
    int n = 0;
    // Each phase starts at the time and distance where the one before it ends. Speed 2 with
    // acceleration 0.4 for 5 units covers (2 + 1) * 5 = 15.
    auto add = [&](float duration, float accel, float speed) {
        const float startTime = n ? ph[n - 1].start + ph[n - 1].duration : 0.0f;
        const float startDistance =
            n ? ph[n - 1].distance +
                    (ph[n - 1].speed + ph[n - 1].accel * ph[n - 1].duration / 2.0f) *
                        ph[n - 1].duration
              : 0.0f;
        ph[n++] = PathPhase{startTime, std::max(0.0f, duration), accel, speed, startDistance};
    };
    if (arrival < 0.0f) {
        const float direct = std::fabs(e * e - s * s) / (2.0f * pmd::kRamp);
        const float d1 = std::fabs(h * h - s * s) / (2.0f * pmd::kRamp);
        const float d2 = std::fabs(e * e - h * h) / (2.0f * pmd::kRamp);
        // The line is too short for the normal ramp, so the acceleration is raised to fit. From 2
        // to 4 over 10 it is 12 / 20 = 0.6 instead of 0.4.
        if (direct > L && L > 0.0f) {
            const float a = (e * e - s * s) / (2.0f * L);
            add(a != 0.0f ? (e - s) / a : (s > 0.0f ? L / s : 0.0f), a, s);
        } else if (d1 + d2 > L + 0.001f) {
            // There is no room to reach h and leave it again, so the speed peaks at p. From 2 to 4
            // over 20, p is the root of 18, about 4.24: 17.5 of the length goes on speeding up and
            // 2.5 on slowing down.
            const float p =
                std::sqrt(std::max(0.0f, (2.0f * pmd::kRamp * L + s * s + e * e) / 2.0f));
            add(std::fabs(p - s) / pmd::kRamp, p >= s ? pmd::kRamp : -pmd::kRamp, s);
            add(std::fabs(e - p) / pmd::kRamp, e >= p ? pmd::kRamp : -pmd::kRamp, p);
        } else if (L > 0.0f) {
            add(std::fabs(h - s) / pmd::kRamp, h >= s ? pmd::kRamp : -pmd::kRamp, s);
            // Whatever length the two ramps leave is run at h. From 2 to 4 with h at 5 the ramps
            // take 26.25 and 11.25, so a line of 40 leaves 2.5, or 0.5 units of time.
            add(h > 0.0f ? (L - d1 - d2) / h : 0.0f, 0.0f, h);
            add(std::fabs(e - h) / pmd::kRamp, e >= h ? pmd::kRamp : -pmd::kRamp, h);
        }
    } else {
        // The arcs have fixed times, so the line gets what is left; an arrival shorter than the
        // arcs alone is impossible.
        const float T = arrival - arcs;
        if (T < 0.0f) return false;
        bool ok = false;
        static constexpr float kSigns[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        // Tries each pairing of first and last ramp, speeding up then braking first, and keeps the
        // first valid solution.
        for (const auto& sign : kSigns) {
            const float a1 = sign[0] * pmd::kRamp, a2 = sign[1] * pmd::kRamp;
            const float k = e - s;
            // L = -(k - a2 t2)^2 / (2 a1) + (e - a2 t2) T + a2 t2^2 / 2, quadratic in t2.
            const float A = a2 / 2.0f - a2 * a2 / (2.0f * a1);
            const float B = a2 * (k / a1 - T);
            const float C = e * T - k * k / (2.0f * a1) - L;
            float roots[2];
            int count = 0;
            // When both ramps have the same sign the two terms of A cancel, 0.2 - 0.2, and the
            // equation is linear.
            if (std::fabs(A) < 1e-9f) {
                if (B != 0.0f) roots[count++] = -C / B;
            } else {
                count = MATH_solveQuadratic(A, B, C, &roots[0], &roots[1]);
            }
            for (int i = 0; i < count && !ok; ++i) {
                const float t2 = roots[i];
                const float v = e - a2 * t2;
                const float t1 = (v - s) / a1;
                const float tc = T - t1 - t2;
                // A root counts only if all three durations are possible and the cruise speed v
                // lies within 0 and h. With s and e at 2, T at 10 and L at 22, the roots are about
                // 0.53 and 9.47; the first gives v of 2.21 and a cruise of 8.94, the second a
                // negative cruise. Times down to -0.001 pass as rounding and are added as 0.
                if (t2 <= 0.0f || t1 < -0.001f || tc < -0.001f || v < 0.0f || v > h) continue;
                add(std::max(0.0f, t1), a1, s);
                add(std::max(0.0f, tc), 0.0f, v);
                add(t2, a2, v);
                ok = true;
            }
            if (ok) break;
        }
        if (!ok) return false;
    }
    plan->phaseCount = n;
    plan->lineTime = n ? ph[n - 1].start + ph[n - 1].duration : 0.0f;
    plan->total = arcs + plan->lineTime;
    return true;
}

void PathMoveGroupInstance::Sample(float t, Vector3* position, float* heading, float* speed) const {
    const PathSegment* seg = plan_.segments;
    const PathSegment& first = seg[0];
    // An arc without time is skipped here, which also keeps the division below from meeting a
    // zero.
    if (t < first.time) {
        const float a = first.heading + first.turn * t / first.time;
        *position = pmd::along(first.start, first.radius, a);
        *heading = pmd::wrap(a + (first.turn < 0.0f ? -0.25f : 0.25f));
        *speed = first.speed;
        return;
    }
    t -= first.time;
    // If the last arc takes no time, the line also answers for every later time and holds its end.
    if (t < plan_.lineTime || seg[2].time <= 0.0f) {
        const PathPhase* ph = plan_.phases;
        int i = 0;
        // Finds the last phase that has already started, passing over those of zero length.
        while (i + 1 < plan_.phaseCount && t >= ph[i + 1].start)
            ++i;
        float d = 0.0f, v = seg[1].length > 0.0f ? end_.speed : 0.0f;
        if (plan_.phaseCount > 0) {
            // Stops at the phase's duration, so after the last phase the distance and speed stay
            // at their final values.
            const float u = std::min(t - ph[i].start, ph[i].duration);
            d = ph[i].distance + (ph[i].speed + ph[i].accel * u / 2.0f) * u;
            v = ph[i].speed + ph[i].accel * u;
        }
        *position = pmd::along(seg[1].start, std::min(d, seg[1].length), seg[1].heading);
        *heading = seg[1].heading;
        *speed = v;
        return;
    }
    t -= plan_.lineTime;
    const PathSegment& last = seg[2];
    // Held at 1 so that times past the end stay on the arc's last point.
    const float f = std::min(1.0f, t / last.time);
    const float a = last.heading + last.turn * f;
    *position = pmd::along(last.start, last.radius, a);
    *heading = pmd::wrap(a + (last.turn < 0.0f ? -0.25f : 0.25f));
    *speed = last.speed;
}

// Moves the path's origin and drops earlier corrections, but keeps the plan and the running time,
// so the next Advance carries on from the same point of the path.
void PathMoveGroupInstance::Place(const Vector3& position, float facing) {
    origin_ = position;
    offset_ = Vector3{0.0f, 0.0f, 0.0f};
    position_ = position;
    facing_ = facing;
}

void PathMoveGroupInstance::Advance(float dt) {
    time_ += dt;
    if (!planned_) {
        facing_ = speed_ = phase_ = 0.0f;
        return;
    }
    Vector3 local;
    Sample(time_, &local, &heading_, &speed_);
    // Planned points have height 0, so the height comes from the origin.
    position_ =
        Vector3{origin_.x + offset_.x + local.x, origin_.y, origin_.z + offset_.z + local.z};
    const float remaining = plan_.total - time_;
    float to = heading_;
    // A quarter turn times 50 is 12.5, the number of facing steps of 0.02 it takes. Once less time
    // than that remains, the body turns to its final facing, ahead of the ball or the path.
    if (remaining < std::fabs(pmd::wrap(end_.facing - facing_)) * 50.0f)
        to = end_.facing;
    else if (speed_ < pmd::kFaceBallSpeed)
        to = pmd::headingTo(position_, AI::BALL_get().position);
    facing_ = MATH_turnToward(facing_, to, pmd::kFacingStep);
    // Uses the facing just updated, so the gait matches the new angle to the path. A cycle time of
    // zero leaves the phase as it was.
    const float cycle = group_ ? group_->GetCycleTime(pmd::wrap(facing_ - heading_), speed_) : 0.0f;
    if (cycle > 0.0f) phase_ = MATH_wrap01(phase_ + dt / cycle);
}

void PathMoveGroupInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    if (!planned_ || !group_) return;
    SequenceInstanceRef mg = MakeMoveGroup();
    if (!mg) return;
    // Needed before the pose, because placing is what sets the travel direction and clamps the
    // speed.
    mg->Place(position_, facing_);
    mg->EvaluatePose(pose, caches, layers);
}

SequenceInstanceRef PathMoveGroupInstance::MakeMoveGroup() const {
    if (!group_) return SequenceInstanceRef();
    // Placing adds this offset to the facing, which brings the travel direction back to heading_,
    // give or take whole turns.
    return MakeInstance<MoveGroupInstance>(group_, pmd::wrap(heading_ - facing_), speed_, phase_);
}

SequenceInstanceRef PathMoveGroupInstance::CreateNext() {
    // Without a follow-on, the next instance is a move group that keeps the current speed,
    // direction and gait phase.
    if (followOn_) return MakeInstance<ClipInstance>(followOn_, 1.0f, 0.0f, false);
    return MakeMoveGroup();
}

float PathMoveGroupInstance::BlendOutTime() const {
    return followOn_ ? float(followOn_->OwnMotionEntry().blendTime) : 0.0f;
}

const Animation::Sequence* PathMoveGroupInstance::GetSequence() const {
    return group_;
}

bool PathMoveGroupInstance::SequenceId(uint32_t* out) const {
    if (!group_) return false;
    *out = group_->Id();
    return true;
}

// Not a real countdown: it gives 0 without a plan or within the last 0.5 of it, and otherwise the
// largest float.
float PathMoveGroupInstance::TimeLeft() const {
    if (!planned_ || plan_.total - time_ <= 0.5f) return 0.0f;
    return pmd::kLargest;
}

// The shift is kept in offset_, or the next Advance would return to the planned position. Moving x
// from 4 to 5 shifts all later samples by 1. A height set here lasts only until that Advance.
void PathMoveGroupInstance::SetPosition(const Vector3& v) {
    offset_.x += v.x - position_.x;
    offset_.z += v.z - position_.z;
    position_ = v;
}

bool PathMoveGroupInstance::UsesBank(const SequenceBank* bank) const {
    return group_ && group_->Bank() == bank;
}

} // namespace Animation
