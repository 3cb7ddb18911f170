/*
 * Solves for the moment a running player can first meet the ball or a target moving in a straight
 * line. BALL_intercept looks for an answer kept from the same tick, and otherwise lets iterate
 * weigh predicted ball positions against the player's reach times, corrects the result in
 * BALL_refineIntercept and stores it. MOVE_interceptMoving runs the same iteration over an
 * extrapolated point, with neither the table nor the correction. Height plays no part in the reach
 * times, which use ground distance, so only the refinement decides whether the ball is low enough
 * to play.
 */
#include "match/interception.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_state.h"
#include "platform/maths.h"

namespace interception_detail {

constexpr float kAcceleration = 0.4f;
// A twelfth of a turn is 30 degrees; the quick estimate's eighth is 45 degrees.
constexpr float kFreeTurn = 1.0f / 12.0f;
constexpr float kFreeTurnQuick = 1.0f / 8.0f;
constexpr float kRunningSpeed = 1.6f;
// Added to both reach estimates, so the iteration cannot settle at tick 0 even for a ball at the
// player's feet.
constexpr float kReaction = 8.0f;
// The first prediction is at tick 0 and a step is at most 8 ticks, so the 24th looks no further
// than tick 184.
constexpr int kIterations = 24;
constexpr float kStepLimit = 8.0f;
constexpr float kExtrapolationLimit = 45.0f;
constexpr float kBouncedPlayable = 80.0f;
constexpr float kInTheAir = 16.0f;
constexpr float kFar = 96.0f;

float groundDistance(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return MATH_sqrt(dx * dx + dz * dz);
}

// Passing x before z to the arctangent puts heading 0 along +z and a quarter turn along +x.
// Coincident points have no direction and give 0.
float headingTo(const Vector3& from, const Vector3& to) {
    const float dx = to.x - from.x, dz = to.z - from.z;
    if (dx == 0.0f && dz == 0.0f) return 0.0f;
    return MATH_atan2(dx, dz);
}

// Ties the full estimate to a point. The refinement uses it even when the iteration ran on the
// quick estimate.
float fullReachTo(const AI::InterceptRunner& runner, const Vector3& point, float topSpeed) {
    return AI::PLAYER_estimateReachTime(runner, groundDistance(runner.position, point),
                                        headingTo(runner.position, point), topSpeed);
}

// The damped fixed-point iteration shared by the ball and moving targets: predict(t) gives the
// target at tick t; reach(point) the player's time to it.
template <typename Predict, typename Reach>
float iterate(Predict predict, Reach reach, Vector3* chosen) {
    float t = 0.0f;
    // INTERCEPT_NONE marks that no candidate has been recorded; it also makes the final comparison
    // with t fail, so the last prediction is returned.
    float bestTime = AI::INTERCEPT_NONE, bestTick = AI::INTERCEPT_NONE;
    Vector3 bestPos{}, lastPos{};
    for (int i = 0; i < kIterations; ++i) {
        lastPos = predict(t);
        const float reachTime = reach(lastPos);
        // The player would be there before the target, so this tick is a valid meeting even if the
        // iteration moves on. The candidate with the smallest reach time is kept.
        if (reachTime < t && reachTime < bestTime) {
            bestTime = reachTime;
            bestTick = t;
            bestPos = lastPos;
        }
        // Converged when the player arrives less than 2 ticks early or less than 0.1 tick late.
        const float gap = t - reachTime;
        if (gap > -0.1f && gap < 2.0f) break;
        // Moves a quarter of the way towards the reach time, at most 8 ticks either way. With a
        // constant reach time of 40, t goes 0, 8, 16, 22. The limit also keeps t finite when the
        // reach time is INTERCEPT_NONE.
        float next = t + 0.25f * (reachTime - t);
        if (next > t + kStepLimit) next = t + kStepLimit;
        if (next < t - kStepLimit) next = t - kStepLimit;
        t = next;
    }
    if (bestTick < t) {
        *chosen = bestPos;
        return bestTick;
    }
    *chosen = lastPos;
    return t;
}

// The earliest intercept is asked for the same runner several times in one step (the chaser of
// each side, his side's first interceptor, the trap that sends him). Its answer depends only on
// the call's arguments, the ball and its simulated path: those are kept as bits and compared whole.
// The path is taken after the call, when it is simulated as far as the call needed, so a call that
// matches it reads the same entries and simulates nothing more.
namespace intercept_memo {

// Every word of a key is written, so keys compare whole with memcmp (no padding).
struct Key {
    // The bits of eight floats followed by the quick flag. Adding an argument that affects the
    // answer means enlarging this array and filling the new word in makeKey.
    uint32_t arguments[9];
    AI::BallPathKey ball;
};

struct Entry {
    Key key;
    Vector3 position;
    float tick, time;
};

// A step's calls: the table empties when the tick moves on.
constexpr int kEntries = 32;
Entry gEntries[kEntries];
// gUsed counts the valid entries and gNext is the slot written next; both restart when gTick falls
// behind the match tick.
int gUsed = 0, gNext = 0;
int32_t gTick = 0;

void makeKey(const AI::InterceptRunner& r, float topSpeed, float playable, bool quick, Key* k) {
    int at = 0;
    for (const float f : {r.position.x, r.position.y, r.position.z, r.travelHeading, r.facing,
                          r.speed, topSpeed, playable})
        std::memcpy(&k->arguments[at++], &f, 4);
    k->arguments[at] = quick ? 1u : 0u;
    AI::BALLPATH_key(&k->ball);
}

// The returned pointer refers to the table itself, so its contents must be copied before the next
// store can overwrite the slot.
const Entry* find(const Key& k) {
    const int32_t tick = AI::MATCH_state().tick;
    if (tick != gTick) {
        gTick = tick;
        gUsed = gNext = 0;
        return nullptr;
    }
    for (int i = 0; i < gUsed; ++i)
        if (std::memcmp(&gEntries[i].key, &k, sizeof k) == 0) return &gEntries[i];
    return nullptr;
}

// Does not look at the tick: find must have run first in the same tick to empty old entries. Once
// full, the table wraps, so the 33rd answer replaces the first.
void store(const Key& k, const Vector3& position, float tick, float time) {
    gEntries[gNext] = {k, position, tick, time};
    gNext = (gNext + 1) % kEntries;
    if (gUsed < kEntries) ++gUsed;
}

} // namespace intercept_memo

} // namespace interception_detail

namespace AI {

float MOVE_timeToCover(float u, float d, float vmax) {
    if (d <= 0.0f) return 0.0f;
    const float a =
        vmax >= u ? interception_detail::kAcceleration : -interception_detail::kAcceleration;
    const float tA = (vmax - u) / a;
    const float dA = (u + vmax) * tA / 2.0f;
    // The distance ends before the top speed is reached, so d = u t + a t² / 2 is solved for t.
    // From rest, 3.2 units give sqrt(2.56) / 0.4 = 4 ticks.
    if (dA > d) {
        const float inner = u * u + 2.0f * a * d;
        return (MATH_sqrt(inner > 0.0f ? inner : 0.0f) - u) / a;
    }
    // A top speed of 0 never covers the rest.
    if (vmax <= 0.0f) return INTERCEPT_NONE;
    return tA + (d - dA) / vmax;
}

// The root is the speed reached after accelerating over d (0.8 is twice the acceleration). Speeds
// from 3 to 9 map to a reach of 40 to 100: from rest over 45 units the speed is 6 and the reach
// 70.
float MOVE_reachDistance(float v, float d) {
    const float inner = v * v + 0.8f * (d > 0.0f ? d : 0.0f);
    float f = (MATH_sqrt(inner) - 3.0f) / 6.0f;
    if (f < 0.0f) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    return 40.0f + 60.0f * f;
}

// A difference of 0.75 becomes -0.25, the shorter way round. Exactly half a turn gives -0.5, which
// is why callers take the absolute value.
float MOVE_reduceTurn(float turn) {
    float t = turn - std::floor(turn);
    if (t >= 0.5f) t -= 1.0f;
    return t;
}

float PLAYER_estimateReachTime(const InterceptRunner& runner, float distance, float heading,
                               float topSpeed) {
    const float turn = std::fabs(MOVE_reduceTurn(heading - runner.travelHeading));
    const float v = runner.speed;
    float turnTime = 0.0f;
    // Below running speed a turn costs under one tick; from 1.6 upwards a quarter turn costs about
    // 25.
    if (turn > interception_detail::kFreeTurn)
        turnTime = v < interception_detail::kRunningSpeed ? turn / 1.0f : turn / 0.01f;
    const float a =
        topSpeed >= v ? interception_detail::kAcceleration : -interception_detail::kAcceleration;
    // Speed keeps changing towards the top speed during the turn, without passing it, but no
    // ground is credited for that time. At speed 2 with a top speed of 6, a quarter turn to a
    // point 100 away ends at 6 with a reach of 100, so only 25 + 8 = 33 ticks remain.
    float w = v + a * turnTime;
    if ((a > 0.0f && w > topSpeed) || (a < 0.0f && w < topSpeed)) w = topSpeed;
    float run = distance - MOVE_reachDistance(w, distance);
    if (run < 0.0f) run = 0.0f;
    return MOVE_timeToCover(w, run, topSpeed) + turnTime + interception_detail::kReaction;
}

// Replaces the simulated turn with fixed penalties. A player at speed 4 turning a quarter towards
// a point over 96 away pays 2.5 x 4 + 15 = 25 ticks.
float PLAYER_estimateReachTimeQuick(const InterceptRunner& runner, float distance, float heading,
                                    float topSpeed) {
    if (distance < 0.0f) distance = 0.0f;
    float speed = runner.speed;
    const float turn = std::fabs(MOVE_reduceTurn(heading - runner.travelHeading));
    float penalty = 0.0f;
    bool penalised = false;
    if (turn > interception_detail::kFreeTurnQuick) {
        if (speed > 1.0f) {
            penalty += 2.5f * speed;
            penalised = true;
        }
        if (distance > interception_detail::kFar) {
            penalty += 15.0f;
            penalised = true;
        }
    } else if (speed < 1.0f && distance > interception_detail::kFar &&
               std::fabs(MOVE_reduceTurn(heading - runner.facing)) >
                   interception_detail::kFreeTurnQuick) {
        penalty = 15.0f;
        penalised = true;
    }
    // After a penalty the run is timed from speed 4, whatever the player's speed was before.
    if (penalised) speed = 4.0f;
    float run = distance - MOVE_reachDistance(speed, distance);
    if (run < 0.0f) run = 0.0f;
    return penalty + MOVE_timeToCover(speed, run, topSpeed) + interception_detail::kReaction;
}

int BALL_predictFromPlayer(const Vector3& from, float ticks, float* distance, float* heading,
                           Vector3* ballPosition) {
    Vector3 p{};
    // Zero, negative and NaN ticks all ask for the ball's position at tick 0.
    const int k = ticks > 0.0f ? static_cast<int>(ticks) : 0;
    const int result = BALL_getPredictedPos(k, true, &p);
    if (distance) *distance = interception_detail::groundDistance(from, p);
    if (heading) *heading = interception_detail::headingTo(from, p);
    if (ballPosition) *ballPosition = p;
    return result;
}

void BALL_intercept(const InterceptRunner& runner, float topSpeed, float playableHeight,
                    Vector3* position, float* tick, float* time, bool quick) {
    namespace memo = interception_detail::intercept_memo;
    memo::Key key;
    memo::makeKey(runner, topSpeed, playableHeight, quick, &key);
    if (const memo::Entry* e = memo::find(key)) {
        if (position) *position = e->position;
        if (tick) *tick = e->tick;
        if (time) *time = e->time;
        return;
    }
    auto predict = [&](float t) {
        Vector3 p{};
        BALL_predictFromPlayer(runner.position, t, nullptr, nullptr, &p);
        return p;
    };
    auto reach = [&](const Vector3& p) {
        const float d = interception_detail::groundDistance(runner.position, p);
        const float h = interception_detail::headingTo(runner.position, p);
        return quick ? PLAYER_estimateReachTimeQuick(runner, d, h, topSpeed)
                     : PLAYER_estimateReachTime(runner, d, h, topSpeed);
    };
    Vector3 chosen{};
    const float t = interception_detail::iterate(predict, reach, &chosen);
    // The iteration's tick serves as both outputs at first; the refinement may then separate the
    // player's arrival from the ball's tick.
    float outTick = t, outTime = t;
    BALL_refineIntercept(runner, topSpeed, playableHeight, &outTime, &outTick, &chosen);
    memo::makeKey(runner, topSpeed, playableHeight, quick, &key);
    memo::store(key, chosen, outTick, outTime);
    if (position) *position = chosen;
    if (tick) *tick = outTick;
    if (time) *time = outTime;
}

void BALL_refineIntercept(const InterceptRunner& runner, float topSpeed, float playableHeight,
                          float* time, float* tick, Vector3* position) {
    const BallState& ball = BALL_get();
    // With an owner or holder the caller's values stay as they came in.
    if (ball.owner || ball.holder) return;
    float tm = time ? *time : 0.0f;
    float tk = tick ? *tick : 0.0f;
    Vector3 pos = position ? *position : Vector3{};

    const float high = ball.apexHeight > ball.position.y ? ball.apexHeight : ball.position.y;
    // Only a flight that is or will be above 16 units needs the search for a playable height.
    if (high > interception_detail::kInTheAir) {
        int g = tm > 0.0f ? static_cast<int>(tm) : 0;
        int step = 1;
        // Walks forward from the estimated time until the path gives no position, the ball is on
        // the ground, or it is low enough and the player gets there first. Steps are single ticks
        // until the first playable height, then 5: playable at 23 with reach times near 31, it
        // tries 28 and stops at 33.
        for (;;) {
            uint32_t flags = 0;
            if (BALL_getPredictedPosAndFlags(g, true, &pos, &flags) != 2) break;
            if (flags & BPF_ON_GROUND) break;
            const float limit = BALL_countBouncesBy(g) != 0 ? interception_detail::kBouncedPlayable
                                                            : playableHeight;
            if (pos.y <= limit) {
                tm = interception_detail::fullReachTo(runner, pos, topSpeed);
                if (tm < static_cast<float>(g)) break;
                step = 5;
            }
            g += step;
        }
        tk = static_cast<float>(g);
        // An early player waits for the ball, so the smaller of the two times is kept.
        if (static_cast<float>(g) < tm) tm = static_cast<float>(g);
    }

    const int outStep = ball.path.events[BPE_OUT];
    if (outStep >= 0) {
        // The event step counts from launch; subtracting the elapsed ticks makes it relative to
        // now, as tk is.
        const int d = outStep - ball.ticksSinceLaunch;
        if (d > 0 && static_cast<float>(d) < tk) {
            // Pulls a meeting after the ball goes out back to the last tick before it. Out at step
            // 50 with 20 ticks elapsed gives tick 29. The new reach time is not capped, so it can
            // exceed the tick.
            const int k = d - 1 > 0 ? d - 1 : 0;
            tk = static_cast<float>(k);
            BALL_getPredictedPos(k, true, &pos);
            tm = interception_detail::fullReachTo(runner, pos, topSpeed);
        }
    }
    if (time) *time = tm;
    if (tick) *tick = tk;
    if (position) *position = pos;
}

void MOVE_extrapolate(const Vector3& position, const Vector3& velocity, const Vector3& from,
                      float ticks, float* distance, float* heading, Vector3* point) {
    const float t = ticks < interception_detail::kExtrapolationLimit
                        ? ticks
                        : interception_detail::kExtrapolationLimit;
    Vector3 p = position;
    p.x += velocity.x * t;
    p.z += velocity.z * t;
    if (distance) *distance = interception_detail::groundDistance(from, p);
    if (heading) *heading = interception_detail::headingTo(from, p);
    if (point) *point = p;
}

void MOVE_interceptMoving(const InterceptRunner& runner, const Vector3& position,
                          const Vector3& velocity, float topSpeed, Vector3* point, float* tick) {
    auto predict = [&](float t) {
        Vector3 p{};
        // Past 45 ticks the extrapolated point stands still, so the reach time becomes constant
        // and the iteration can close in on it.
        MOVE_extrapolate(position, velocity, runner.position, t, nullptr, nullptr, &p);
        return p;
    };
    auto reach = [&](const Vector3& p) {
        return interception_detail::fullReachTo(runner, p, topSpeed);
    };
    Vector3 chosen{};
    const float t = interception_detail::iterate(predict, reach, &chosen);
    if (point) *point = chosen;
    if (tick) *tick = t;
}

} // namespace AI
