#include "players/contact/aerial_contact.h"

#include "match/ball_path.h"
#include "match/match_player.h"
#include "platform/maths.h"
#include "players/contact/contact_choice.h"

namespace aerial_contact_detail {

constexpr int kLongPowerKick = 70;
constexpr int kEarlyStart = 5;

float ground(const Vector3& a, const Vector3& b) {
    return MATH_sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

float absf(float v) {
    return v < 0.0f ? -v : v;
}

} // namespace aerial_contact_detail

namespace AI {

namespace acd = aerial_contact_detail;

bool BALL_findContactTickIn(const Vector3* path, int count, const Vector3& player,
                            float tagDistance, Vector3* out, int* tick, int steps) {
    if (!path || count <= 0) return false;
    float previous = acd::ground(path[0], player);
    if (previous <= tagDistance) {
        *out = path[0];
        *tick = 0;
        return true;
    }
    for (int k = 1; k < count; ++k) {
        if (k > steps) return false;
        const float d = acd::ground(path[k], player);
        if (d <= tagDistance || d >= previous) {
            // The step before is taken when it lies closer to the tag's distance.
            const int best =
                acd::absf(previous - tagDistance) < acd::absf(d - tagDistance) ? k - 1 : k;
            *out = path[best];
            *tick = best;
            return true;
        }
        previous = d;
    }
    return false;
}

bool BALL_findContactTick(const Vector3& player, float tagDistance, Vector3* out, int* tick,
                          int steps) {
    constexpr int kMaxScan = 480;
    Vector3 path[kMaxScan];
    const int count = steps + 2 < kMaxScan ? steps + 2 : kMaxScan;
    for (int k = 0; k < count; ++k)
        BALL_getPredictedPos(k, true, &path[k]);
    return BALL_findContactTickIn(path, count, player, tagDistance, out, tick, steps);
}

bool CONTACT_planAerial(const AerialInput& in, AerialPlan* out) {
    if (!in.path || in.pathCount <= 0) return false;
    int n = -1;
    Vector3 ball = {};
    if (in.searchByDistance) {
        if (!BALL_findContactTickIn(in.path, in.pathCount, in.player, in.tagDistance, &ball, &n,
                                    in.searchSteps))
            return false;
    } else {
        // The first step at which the ball, off the ground, has come down to the tag's height.
        for (int k = 1; k < in.pathCount; ++k) {
            const Vector3& p = in.path[k];
            if (p.y > 0.0f && p.y <= in.tagHeight && p.y < in.path[k - 1].y) {
                const bool before =
                    acd::absf(in.path[k - 1].y - in.tagHeight) < acd::absf(p.y - in.tagHeight);
                n = before ? k - 1 : k;
                ball = in.path[n];
                break;
            }
        }
        if (n < 0) return false;
    }
    if (n < in.frame - 2) return false;
    // Back from the ball along the way it came from by the tag's distance.
    const Vector3& now = in.path[0];
    const float back = MATH_atan2(now.x - ball.x, now.z - ball.z);
    const float heading = GEOM_wrapTurns(back + in.tagDirection);
    const Vector3 c = {ball.x + in.tagDistance * MATH_sin(heading), 0.0f,
                       ball.z + in.tagDistance * MATH_cos(heading)};
    if (in.contested && !CONTACT_contestedAttemptOk(ball.y, in.opponentClass, in.flags))
        return false;
    const float d = acd::ground(c, in.player);
    if (!CONTACT_canRunToContact(d, n, in.frame, in.contested)) return false;
    out->contactTick = n;
    out->contactPoint = c;
    out->ball = ball;
    out->startTick = in.tick + n - in.frame;
    out->stopAfter = false;
    if (in.powerKick && n > acd::kLongPowerKick) {
        out->stopAfter = true;
        out->startTick -= acd::kEarlyStart;
    }
    out->anticipationRun = !in.contested && n > in.frame;
    return true;
}

bool CONTACT_aerialLadder(const AerialSituation& s, const AerialTrier& t) {
    auto attempt = [&](uint32_t flags) { return t.tryAerial(t.context, flags); };
    if (s.requestKind == CONTACT_REQUEST_POWER) {
        if (!s.targetNear) return false;
        if (s.contested) {
            if (s.bicycle && attempt(AERIAL_CONTESTED_OVERHEAD)) return true;
            return attempt(AERIAL_CONTESTED) || attempt(AERIAL_OVERHEAD) || attempt(AERIAL_PLAIN);
        }
        if (s.inOpponentsPenaltyArea) {
            uint32_t flags = AERIAL_REQUEST_KIND;
            if (s.inOpponentsGoalArea)
                flags = AERIAL_OVERHEAD;
            else if (s.bicycle)
                flags = AERIAL_CONTESTED_OVERHEAD;
            else if (s.receiverContactClose || s.kickRandom % 100 > 59)
                flags = AERIAL_OVERHEAD;
            if (attempt(flags) || attempt(AERIAL_PLAIN)) return true;
        } else if (attempt(AERIAL_REQUEST_KIND)) {
            return true;
        }
        return attempt(AERIAL_OWN_CHOICE);
    }
    if (s.contested && attempt(AERIAL_CONTESTED)) return true;
    return attempt(AERIAL_PLAIN);
}

float CONTACT_contestFacingCorrection(float r) {
    const float a = acd::absf(r);
    if (a < 0.1944f) return r;
    if (a < 0.3889f) return r < 0.0f ? 0.3889f : -0.3889f;
    return r;
}

} // namespace AI
