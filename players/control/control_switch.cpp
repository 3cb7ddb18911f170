/*
 * Chooses which team-mate should receive a human player's control, and estimates turn-and-run
 * times. CONTROL_switchToBest first tries a choice suited to the match phase: a direction search
 * at set pieces, the next restart player at a throw-in, otherwise a likely receiver of the last
 * toucher's pass. When that yields nobody, it falls back to the in-play switch or to the man
 * nearest the centre spot. PLAYER_findTeammateInDirection does the direction search by scoring
 * distance and angle, lowest score winning. Headings and angles are in whole turns.
 */
#include "players/control/control_switch.h"
#include "players/team_orders.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "system/settings_database.h"
#include "platform/maths.h"

namespace control_switch_detail {

using AI::MatchPlayer;

// The minimum and maximum bound the distance, the tolerance bounds the angle in turns (0.25 is 90
// degrees), and the shift sets how coarsely distance error is scored: at shift 4, each full 16
// units cost one point.
struct DirectionRow {
    float preferred, preferredOwnGoal, minimum, maximum, tolerance;
    int shift;
};
constexpr DirectionRow kRows[6] = {
    {512.0f, 512.0f, 96.0f, 2400.0f, 0.2222f, 4},
    {3200.0f, 720.0f, 720.0f, 4800.0f, 0.1944f, 4},
    {3200.0f, 2400.0f, 1920.0f, 5600.0f, 0.1111f, 4},
    {512.0f, 512.0f, 480.0f, 2400.0f, 0.1667f, 3},
    {2080.0f, 2080.0f, 720.0f, 3840.0f, 0.25f, 4},
    {400.0f, 400.0f, 32.0f, 16000.0f, 0.125f, 3},
};
constexpr float kNoScore = 2097152.0f; // 2 to the power 21
constexpr float kKeeperPenalty = 1.5f;

// Brings an angle into -0.5 up to but not including 0.5, the shortest signed turn: 0.75 becomes
// -0.25.
float wrap(float a) {
    return a - std::floor(a + 0.5f);
}

bool stickHeld(const MatchPlayer* p) {
    return AI::CONTROL_isStickHeld(p);
}

} // namespace control_switch_detail

namespace AI {

namespace ctlsw = control_switch_detail;

MatchPlayer* PLAYER_findTeammateInDirection(MatchPlayer* player, const Vector3& from,
                                            float direction, int mode, float mode7Distance,
                                            bool anyDirection) {
    if (!player) return nullptr;
    const bool mode7 = mode == 7;
    if (!mode7 && (mode < 0 || mode > 5)) return nullptr;
    const ctlsw::DirectionRow& row = ctlsw::kRows[mode7 ? 1 : mode];
    float D = 0.0f;
    // With a controller, mode 4 aims at the stick's target point, which replaces both the
    // direction passed in and the row's preferred distance.
    if (mode == 4 && player->controller) {
        Vector3 stick;
        PLAYER_getStickTarget(player, &stick);
        D = GEOM_groundDistance(player->body.position, stick);
        direction = PLAYER_getAngleToPoint(player, stick);
    } else if (mode7) {
        // Only the preferred distance changes; row 1's window of 720 to 4800 still applies.
        D = 4.0f * mode7Distance;
    } else {
        // The goal at +z lies at heading 0, the one at -z at heading 0.5.
        const float ownGoal = MATCH_team(player->side).direction == END_POS_Z ? 0.0f : 0.5f;
        // Within a sixth of a turn (60 degrees) of that heading the second preferred distance
        // applies. It differs only in rows 1 and 2: 720 for 3200, and 2400 for 3200.
        const bool towardOwnGoal = GEOM_absAngleDiff(direction - ownGoal) <= 1.0f / 6.0f;
        D = towardOwnGoal ? row.preferredOwnGoal : row.preferred;
    }
    MatchPlayer* best = nullptr;
    float bestScore = ctlsw::kNoScore;
    TeamRecord& team = MATCH_team(player->side);
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* q = team.players[i];
        // The role comparison is also what leaves out the player himself, so it relies on roles
        // being distinct within a team.
        if (!q || q->offPitch || q->role == player->role) continue;
        if (q->role == 0 && mode != 0) continue;
        const float dx = q->body.position.x - from.x, dz = q->body.position.z - from.z;
        const float H = GEOM_approxLength2D(dx, dz);
        if (H < row.minimum || H > row.maximum) continue;
        const float E = GEOM_absAngleDiff(MATH_atan2(dx, dz) - direction);
        if (E > row.tolerance && !anyDirection) continue;
        // The shift drops the remainder, so distance counts in whole points while the angle adds
        // at most half a point and decides only between equal distance steps. In mode 0 with 512
        // preferred, a man at 544 straight ahead scores 32 >> 4 = 2.
        float score = E + float(static_cast<int>(std::fabs(H - D)) >> row.shift);
        if (q->role == 0) score *= ctlsw::kKeeperPenalty;
        // Strictly less, so on a tie the earlier man in the team list stays.
        if (score < bestScore) {
            best = q;
            bestScore = score;
        }
    }
    return best;
}

int CONTROL_switchToBest(MatchPlayer* player, bool doIt) {
    if (!player) return 0;
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    if (ball.owner == player) return 0;
    if (ms.phase == PHASE_GOAL_KICK && player->role == 0) return 0;
    MatchPlayer* picked = nullptr;
    const int phase = ms.phase;
    if (ms.restartTaker &&
        (phase == PHASE_CORNER || phase == PHASE_GOAL_KICK || phase == PHASE_FREE_KICK)) {
        const bool held = ctlsw::stickHeld(player);
        const float dir = held ? player->controller->direction : player->body.facing;
        // Without a held stick the facing only ranks the candidates, as the angle tolerance is
        // waived.
        picked = PLAYER_findTeammateInDirection(player, player->body.position, dir, 5, 0.0f, !held);
    } else if (phase == PHASE_THROW_IN) {
        picked = CONTROL_nextRestartPlayer(player);
    } else {
        MatchPlayer* toucher = ball.lastToucher;
        // Applies when another human on the same side touched the ball last: the stick then
        // selects, from the toucher's position, who should receive his pass.
        if (toucher && toucher != player && toucher->side == player->side && toucher->controller &&
            ctlsw::stickHeld(player)) {
            SettingsDatabase& db = SettingsDatabase::Instance();
            const float weights[5] = {db.GetFloat("SMARTPASS_ANGLE_SCORE_WEIGHT"),
                                      db.GetFloat("SMARTPASS_DIST_SCORE_WEIGHT"),
                                      db.GetFloat("SMARTPASS_OPEN_SCORE_WEIGHT"),
                                      db.GetFloat("SMARTPASS_FREE_SCORE_WEIGHT"),
                                      db.GetFloat("SMARTPASS_BLOCK_SCORE_WEIGHT")};
            const float dir = player->controller->direction;
            picked = PLAYERS_smartReceiver(toucher, dir, weights, 5);
            // A receiver who already has a controller is no use here, so the plain direction
            // search around the toucher takes over.
            if (!picked || picked == toucher || picked->controller)
                picked = PLAYER_findTeammateInDirection(toucher, toucher->body.position, dir, 0,
                                                        0.0f, false);
        }
    }
    if (!picked) {
        // This branch answers 1 or 0 and never reaches the centre-spot search.
        if (phase == PHASE_IN_PLAY) return CONTROL_switchInPlay(player, false) ? 1 : 0;
        if (phase == PHASE_FREE_KICK) return 2;
        // The team AI's reference point for the switch is the centre spot.
        const Vector3 reference{0.0f, 0.0f, 0.0f};
        TeamRecord& team = MATCH_team(player->side);
        float bestD = 0.0f;
        for (int i = 0; i < team.count; ++i) {
            MatchPlayer* q = team.players[i];
            if (!q || q == player || q->role == 0 || q->controller) continue;
            const float d = GEOM_groundDistance(q->body.position, reference);
            // The null test takes the first candidate whatever his distance, so bestD needs no
            // large starting value.
            if (!picked || d < bestD) {
                picked = q;
                bestD = d;
            }
        }
        if (!picked) return 2;
    }
    // The phase-specific choices can come back to the player himself, which counts as nobody else
    // qualifying.
    if (picked == player) return 2;
    if (doIt) CONTROL_transfer(player, picked, true, 0, 0);
    return 1;
}

// Turning and running are added one after the other: speed changes during the turn, but no ground
// is credited for it.
float PLAYER_estimateTurnAndRunTime(float distance, float targetHeading, float currentHeading,
                                    float speed, float topSpeed) {
    const float A = ctlsw::wrap(targetHeading - currentHeading);
    // Turns per tick: half a turn takes about 8.3 ticks up to speed 4 and 25 above it.
    const float rate = speed > 4.0f ? 0.02f : 0.06f;
    const float S = std::max(0.0f, distance);
    const float turning = std::fabs(A) / rate;
    const float step = topSpeed >= speed ? 0.4f : -0.4f;
    float u = speed + step * turning;
    // Stops the change at the top speed from either side: from 6 towards 8, a 25-tick turn would
    // give 16, cut to 8.
    if ((step > 0.0f && u > topSpeed) || (step < 0.0f && u < topSpeed)) u = topSpeed;
    return turning + PLAYER_timeToCover(u, S, topSpeed);
}

} // namespace AI
