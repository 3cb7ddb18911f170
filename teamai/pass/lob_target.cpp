/*
 * Picks the landing point of a lob and the apex that sets its flight time. The receiver's stopping
 * point is worked out first, and the lob's direction is sorted into backward, sideways or forward
 * relative to the attack. A backward lob drops short of the stopping point, while the others are
 * aimed beside it and lengthened until they land clear of it. The apex grows with the length, and
 * the flight time solved from it decides success.
 */
#include "teamai/pass/lob_target.h"

#include <algorithm>
#include <cmath>

#include "match/ball_solvers.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace AI {

bool PASS_findLobTarget(const MatchPlayer* passer, const MatchPlayer* receiver, float direction,
                        Vector3* outTarget, int* outTicks, bool* outPoor) {
    const bool poor = PASS_isPoorPass(passer, receiver);
    const Vector3& R = receiver->body.position;
    const float v = receiver->body.speed;
    Vector3 PF{};
    // Eight more ticks of running plus a stopping distance of 1.25 * v * v: at v = 8 that is 64 +
    // 80 = 144 units.
    PF = PASS_pointAt(R, v * (1.25f * v + 8.0f), PLAYER_travelHeading(receiver));
    Vector3 B = PASS_ballReference();
    B.y = 0.0f;
    const float t = PASS_bearing(B, PF);
    const float H = PASS_planarDistance(B, PF);
    const bool plusZ = TEAM_attackSign(TEAM_of(passer)) > 0.0f;
    const float ad = std::fabs(direction);
    // Class 3 is the most forward and 1 the most backward. Attacking +z, directions 0.1, 0.3 and
    // 0.45 give 3, 2 and 1; attacking -z they give 1, 2 and 3.
    const int cls = plusZ ? (ad < 0.2083f   ? 3
                             : ad < 0.4167f ? 2
                                            : 1)
                          : (ad > 0.4167f   ? 3
                             : ad > 0.2083f ? 2
                                            : 1);
    const float A = plusZ ? 0.0f : (direction > 0.0f ? 0.5f : direction < 0.0f ? -0.5f : 0.0f);
    const PitchGeometry& f = FIELD_get();
    Vector3 target{};
    float apex;
    if (cls == 1) {
        // Falls short by a tenth, but by no more than 160: H = 1000 gives 900, H = 3000 gives
        // 2840.
        const float w = std::max(H - 160.0f, 0.9f * H);
        target = PASS_pointAt(B, w, t);
        apex = std::clamp(w / 1200.0f, 1.0f, 2.0f) * 120.0f;
    } else {
        float dir = direction;
        // When the receiver is further out on the ball's own flank, a sideways lob aimed no nearer
        // the attack than he is gets moved 2 degrees to his attacking side.
        if (cls == 2 && (R.x >= 0.0f) == (B.x >= 0.0f) && std::fabs(B.x) < std::fabs(R.x) &&
            std::fabs(GEOM_wrapTurns(dir - A)) >= std::fabs(GEOM_wrapTurns(t - A))) {
            const float s = GEOM_wrapTurns(A - t) > 0.0f ? 1.0f : -1.0f;
            dir = t + s / 180.0f;
        }
        const float w = GEOM_wrapTurns(dir - t);
        const float s = w > 0.0f ? 1.0f : -1.0f;
        // The angle off the receiver is at least what puts the ball 160 to his side at range H,
        // and at most an eighth of a turn.
        const float aim =
            t + s * std::min(std::max(std::fabs(w), std::atan2(160.0f, H) * 0.15915494f), 0.125f);
        // K is the extra length beyond the receiver, starting high enough to make the lob at least
        // 960 long.
        float K = std::max(960.0f - H, 0.0f), offset = 0.0f;
        do {
            target = PASS_pointAt(B, K + H, aim + offset);
            const float zSign = target.z - B.z >= 0.0f ? 1.0f : -1.0f;
            // Far enough means 320 away from the stopping point and also 320 past it along z. The
            // search also ends near the pitch edge, keeping the last target.
            if (PASS_planarDistance(target, PF) >= 320.0f && zSign * (target.z - PF.z) >= 320.0f)
                break;
            if (std::fabs(target.x) > f.halfWidth - 160.0f ||
                std::fabs(target.z) > f.halfLength - 320.0f)
                break;
            K += 16.0f;
            if (cls == 2) {
                const float g = GEOM_wrapTurns(A - aim);
                offset += (g > 0.0f ? 1.0f : g < 0.0f ? -1.0f : 0.0f) / 360.0f;
            }
        } while (K < 640.0f);
        apex = std::clamp((K + H) / 1200.0f, 1.0f, 2.0f) * 120.0f;
    }
    target.y = 0.0f;
    // The solver gets the start and apex but not the target, so the length affects the time only
    // through the apex.
    const int ticks = BALL_solveFlightTime(B, 0.0f, apex);
    *outTarget = target;
    *outTicks = ticks;
    *outPoor = poor;
    return ticks > 0;
}

} // namespace AI
