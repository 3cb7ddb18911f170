/*
 * Drives the single match-wide one-two from request to end. WALLPASS_begin fills the shared
 * record, and WALLPASS_tick then starts the run, asks the partner for the return pass and watches
 * for the end, steering the runner afresh on each tick in play. The keeper event merely sets a
 * flag in the record, which the tick reads later. WALLPASS_reset has to run before the first
 * one-two, because it supplies the time limit that WALLPASS_begin leaves alone.
 */
#include "players/generic/one_two.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/player_services.h"
#include "players/team_orders.h"
#include "system/settings_database.h"
#include "platform/maths.h"

namespace one_two_detail {

constexpr int kEventKeeperBody = 78;
constexpr float kYard = 48.0f;
// Within this reach of the ball the last toucher is the wall partner.
constexpr float kPartnerReach = 96.0f;
constexpr float kRunnerReach = 48.0f;
constexpr float kLongestReturn = 150.0f;
constexpr float kStandingReturn = 100.0f;
constexpr float kLobHeight = 192.0f;
constexpr int kKindGround = 1;
constexpr int kPassKindLob = 2;

AI::WallPassRecord g_record;

AI::WallPassRecord initial() {
    AI::WallPassRecord r{};
    r.kind = kKindGround;
    // A zeroed record would read as WALLPASS_START, so the idle stage has to be set explicitly.
    r.stage = AI::WALLPASS_OVER;
    r.timeLimit = 100.0f;
    return r;
}

float now() {
    return static_cast<float>(AI::MATCH_state().tick);
}

} // namespace one_two_detail

namespace AI {

namespace otd = one_two_detail;

WallPassRecord& WALLPASS_record() {
    return otd::g_record;
}

void WALLPASS_reset() {
    otd::g_record = otd::initial();
}

MatchPlayer* WALLPASS_begin(MatchPlayer* runner, MatchPlayer* partner, int kind) {
    WallPassRecord& r = otd::g_record;
    // A one-two asked for while none runs starts afresh; a running one keeps its players.
    if (r.stage == WALLPASS_OVER && runner && partner) {
        r.stage = WALLPASS_START;
        r.kind = kind;
    }
    // A second request before the next tick still replaces both players, but keeps the first kind.
    // From stage 1 on, the caller gets the recorded partner, whoever he asked for.
    if (r.stage == WALLPASS_START) {
        r.runner = runner;
        r.partner = partner;
    }
    if (r.partner) return r.partner;
    r.runner = r.partner = nullptr;
    r.stage = WALLPASS_OVER;
    return nullptr;
}

void WALLPASS_computeRunTarget(WallPassRecord& r) {
    const MatchPlayer* p = r.runner;
    if (!p) return;
    const int end = PLAYERS_attackSign(p->side) > 0.0f ? 1 : 0;
    const Vector3& goal = FIELD_get().goalCentres[end];
    const Vector3& P = p->body.position;
    const float a = MATH_atan2(goal.x - P.x, goal.z - P.z);
    SettingsDatabase& db = SettingsDatabase::Instance();
    const bool ground = r.kind == otd::kKindGround;
    const float minRun = db.GetFloat(ground ? "ZEROZURUZ/WALLPASS_MIN_ONETWO_RUN_DIST"
                                            : "ZEROZURUZ/LOBWALLPASS_MIN_ONETWO_RUN_DIST");
    const float maxRun = db.GetFloat(ground ? "ZEROZURUZ/WALLPASS_MAX_ONETWO_RUN_DIST"
                                            : "ZEROZURUZ/LOBWALLPASS_MAX_ONETWO_RUN_DIST");
    const float S = p->body.maxSpeed > 0.0f ? p->body.maxSpeed : 1.0f;
    r.runTarget = P;
    // Only z moves, by the share of the run that points at the goal: a goal 300 across and 400
    // ahead gives a cosine of 0.8. The maximum is added to the minimum: with 5 and 10 at half
    // speed, a goal straight ahead puts the target 48 * (5 + 5) = 480 units on.
    r.runTarget.z += MATH_cos(a) * otd::kYard * (minRun + maxRun * p->body.speed / S);
}

void WALLPASS_updateRun(WallPassRecord& r) {
    if (!r.runner) return;
    WALLPASS_computeRunTarget(r);
    // The run is started once, in stage 0; later calls just move its target, which stays ahead of
    // him because it is worked out from his current position.
    if (r.stage == WALLPASS_START)
        PLAYERS_startRunTo(r.runner, r.runTarget);
    else
        PLAYER_setMoveTarget(r.runner, r.runTarget);
}

void WALLPASS_tick() {
    WallPassRecord& r = otd::g_record;
    const BallState& ball = BALL_get();
    if (MATCH_state().phase != PHASE_IN_PLAY || !r.runner) return;
    switch (r.stage) {
    case WALLPASS_START:
        // Must come before the stage changes, or the run would never be started.
        WALLPASS_updateRun(r);
        // Every one-two starts without the abort of an earlier one.
        r.aborted = 0;
        r.returnRequested = 0;
        r.stage = WALLPASS_RUNNING;
        r.stageStart = otd::now();
        break;
    case WALLPASS_RUNNING: {
        MatchPlayer* L = ball.lastToucher;
        if (!r.returnRequested && L) {
            // Before the return is requested, a touch by the other side ends the one-two.
            if (L->side != r.runner->side) {
                r.stage = WALLPASS_OVER;
            } else if (L != r.runner && ball.owner != r.runner &&
                       GEOM_groundDistance(L->body.position, ball.position) < otd::kPartnerReach) {
                // Whichever team-mate has played the ball becomes the partner, even if another was
                // recorded at the start.
                r.partner = L;
                const float speed = r.runner->body.speed;
                const float d = GEOM_groundDistance(r.runner->body.position, r.runTarget);
                // Time for the runner to reach his target: 480 units at speed 8 gives 60, at speed
                // 2 the 240 is cut to 150, and a standing runner gets 100.
                const float t =
                    speed > 0.0f ? std::min(d / speed, otd::kLongestReturn) : otd::kStandingReturn;
                if (r.kind == otd::kKindGround) {
                    PLAYER_requestPass(L, r.runTarget, r.runner, static_cast<int>(t));
                } else {
                    const int flight =
                        BALL_solveFlightTime(ball.position, r.runTarget.y, otd::kLobHeight);
                    // A lob is timed by the ball's flight; without a positive solution the
                    // runner's time is used.
                    PLAYER_requestPassEx(L, r.runTarget, r.runner, flight > 0 ? flight : int(t),
                                         otd::kPassKindLob);
                }
                r.returnRequested = 1;
            }
        }
        if (r.stage != WALLPASS_RUNNING) break;
        if (otd::now() - r.stageStart > r.timeLimit) {
            r.stage = WALLPASS_OVER;
        } else if (r.returnRequested && ball.owner) {
            r.stage = WALLPASS_RETURNED;
            r.stageStart = otd::now();
        }
        break;
    }
    case WALLPASS_RETURNED:
        // A loose ball, or one still with the partner, keeps the one-two alive. An abort raised
        // during stage 1 is kept and takes effect here.
        if ((ball.owner && ball.owner != r.partner) ||
            GEOM_groundDistance(r.runner->body.position, ball.position) < otd::kRunnerReach ||
            r.aborted || otd::now() - r.stageStart > 2.0f * r.timeLimit)
            r.stage = WALLPASS_OVER;
        break;
    default:
        break;
    }
    // Clearing the players first makes the update below do nothing, and lets WALLPASS_begin return
    // null when a later request lacks a player.
    if (r.stage == WALLPASS_OVER) r.runner = r.partner = nullptr;
    WALLPASS_updateRun(r);
}

void WALLPASS_subscribe() {
    MatchEventBus::Subscribe(otd::kEventKeeperBody, 68, &WALLPASS_onEvent);
}

void WALLPASS_onEvent(int id, const void*) {
    if (id == otd::kEventKeeperBody) otd::g_record.aborted = 1;
}

bool WALLPASS_isRunnerBusy(const MatchPlayer* player) {
    // True from the request on, before the run has started; the partner is not covered.
    return player && otd::g_record.runner == player && otd::g_record.stage != WALLPASS_OVER;
}

} // namespace AI
