// The pass actions of human control and the called runs of team-mates.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_solvers.h"
#include "match/ball_tables.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/kick_requests.h"
#include "players/player_services.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/human/controller.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/kick_targets.h"
#include "teamai/human/pass_choice.h"
#include "teamai/human/power_bar.h"
#include "teamai/human/sniper.h"
#include "teamai/human/user_actions.h"
#include "teamai/pass/regions.h"
#include "teamai/position/run_helpers.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace pass_actions_detail {

int32_t now() {
    return AI::MATCH_state().tick;
}
Vector3 along(const Vector3& from, float distance, float heading) {
    return AI::HUMAN_pointAlong(from, distance, heading);
}
float setting(const char* key) {
    return SettingsDatabase::Instance().GetFloat(key);
}
// Builds each key from the stem, so "SMARTPASS" reads SMARTPASS_ANGLE_SCORE_WEIGHT and so on. The
// order of the names must match the field order of PassScoreWeights, because the values are handed
// over by position.
AI::PassScoreWeights weights(const char* stem) {
    char key[64];
    const char* names[5] = {"ANGLE", "DIST", "OPEN", "FREE", "BLOCK"};
    float w[5];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "%s_%s_SCORE_WEIGHT", stem, names[i]);
        w[i] = setting(key);
    }
    return AI::PassScoreWeights{w[0], w[1], w[2], w[3], w[4]};
}
// The re-kick lock, skipped when the kick was meant for the restart taker.
bool lockedOut(const AI::MatchPlayer* p) {
    const AI::MatchPlayer* receiver = AI::HUMAN_kickReceiver();
    if (receiver && receiver == AI::MATCH_state().restartTaker) return false;
    // The comparison is strict: a lock of 10 refuses the kick at flight ages below 10 and lets it
    // through at 10.
    return AI::HUMAN_flightAge() < AI::USERACT_rekickLock(p);
}
// USERACT_manualPass sets this deadline; the tick equal to it is already free again.
bool blocked(const AI::MatchPlayer* p) {
    return now() < AI::HUMAN_playerData(p).kickBlockedUntil;
}
bool inWideCrossingZone(const AI::MatchPlayer* p) {
    return AI::FIELD_isInWideCrossingZone(p, p->body.position);
}

} // namespace pass_actions_detail

namespace AI {

namespace pad = pass_actions_detail;

// Ticks that must pass after a kick before this player may kick the loose ball; lockedOut compares
// them with the flight age. An owned ball or a kick without a receiver gives 0, a kick meant for
// the player himself 0, one meant for a team-mate 10. A kick meant for an opponent gives 15, 20 or
// 25, or 0 if that opponent has role 0.
int USERACT_rekickLock(const MatchPlayer* player) {
    const BallState& ball = BALL_get();
    const MatchPlayer* receiver = HUMAN_kickReceiver();
    if (ball.owner || !receiver) return 0;
    int a = 0;
    const bool opponent = receiver->side != player->side;
    if (opponent && receiver->role != 0)
        a = ball.comingTouchKind == 1 ? 15 : (HUMAN_kickSerial() == HUMAN_passSerial() ? 20 : 25);
    // For the player's own ball a is still 0, since only an opposing receiver can raise it.
    if (opponent || receiver == player) return a;
    return 10;
}

// Plays the ball to the receiver the pass choice finds along the stick, led so that he meets it,
// or to a fixed point ahead when it finds none. USERACT_manualPass also ends here when the ball is
// loose.
void USERACT_smartPass(MatchPlayer* p, const float*) {
    if (pad::lockedOut(p) || pad::blocked(p)) return;
    const float d = CONTROL_passDirection(p);
    const HumanPassChoice& choice = HUMAN_passChoice();
    MatchPlayer* receiver = choice.findSmartReceiver(p, d, pad::weights("SMARTPASS"));
    if (receiver) {
        Vector3 target;
        int arrival = 0;
        bool poor = false;
        choice.leadSmartTarget(p, receiver, &target, &arrival, false, &poor);
        HUMAN_outlets().requestPassEx(p, target, receiver, arrival, 1);
        PLAYER_setKickRequestFlag(p, poor ? 1 : 0);
        return;
    }
    // Without a receiver the pass aims 960 units from the player along the stick. Its arrival
    // comes from the roll table and is measured from the ball, not from the player.
    const Vector3 target = pad::along(p->body.position, 960.0f, d);
    const int arrival = BALL_rollTableLookupToPoint(BALL_get().position, target, 20.0f);
    HUMAN_outlets().requestPassEx(p, target, nullptr, arrival, 1);
}

void USERACT_manualPass(MatchPlayer* p, const float*) {
    // The distance settings are in steps of 16 pitch units; the time settings are used as ticks
    // without scaling.
    const float maxDist = pad::setting("MAX_USER_PASS_DIST") * 16.0f;
    const float minDist = pad::setting("MIN_USER_PASS_DIST") * 16.0f;
    const float maxTime = pad::setting("MAX_USER_PASS_TIME");
    const float minTime = pad::setting("MIN_USER_PASS_TIME");
    const float d = CONTROL_passDirection(p);
    if (pad::lockedOut(p) || pad::blocked(p)) return;
    const float level = POWERBAR_getLevel(p->side);
    // A loose ball has to be handed over before the block below is set, because the smart pass
    // checks the same block and would refuse.
    if (!BALL_get().owner) {
        USERACT_smartPass(p);
        return;
    }
    HUMAN_playerData(p).kickBlockedUntil = pad::now() + 20;
    // Of the 55 candidates around the stick and the bar, the best-rated one is played; the
    // central one (no offsets) stands unless another rates strictly better, and also when no
    // candidate has a team-mate near it to be rated.
    const HumanPassChoice& choice = HUMAN_passChoice();
    Vector3 targets[55];
    int arrivals[55];
    float ratings[55];
    int n = 0;
    for (int oi = -2; oi <= 2; ++oi) {
        for (int ei = -5; ei <= 5; ++ei, ++n) {
            // The five power steps lie 0.02 apart and the eleven angles one degree apart, with
            // directions held in turns. A level of 0.5 therefore tries 0.46 to 0.54 at up to 5
            // degrees either side.
            const float u = level + float(oi) * 0.02f;
            const float dir = GEOM_wrapTurns(d + float(ei) / 360.0f);
            // The minimum distance is added to the scaled part, so a bar near empty still sends
            // the ball about that far. The arrival time below is built the same way.
            const float distance = float(int(u * maxDist)) + minDist;
            targets[n] = pad::along(p->body.position, distance, dir);
            arrivals[n] = int(minTime) + int(u * maxTime);
            ratings[n] = -1.0f;
            if (MatchPlayer* mate =
                    TEAM_findNearestToPoint(targets[n], TEAM_of(p), ROLE_NONE, nullptr))
                ratings[n] = choice.scoreLaneOpenness(
                    BALL_get().position, targets[n], float(arrivals[n]), mate, 1.0f / 24.0f, false);
        }
    }
    // Rows hold 11 angles each, so the central candidate is 2 * 11 + 5 = 27. Changing either loop
    // range means changing this index and the array sizes with it.
    int best = 2 * 11 + 5; // power offset 0, angle offset 0
    for (int i = 0; i < n; ++i)
        if (ratings[i] > ratings[best]) best = i;
    // The receiver is null because the ball is played to a spot; the team-mate near it served only
    // for the rating.
    HUMAN_outlets().requestPass(p, targets[best], nullptr, arrivals[best]);
}

// Plays the sniper pass if that mode is on with someone other than the passer selected, otherwise
// a led pass to a runner, otherwise a ball into space. The sniper branch comes before the lock
// test, so the lock does not hold it back here.
void USERACT_throughPass(MatchPlayer* p, const float*) {
    const float d = CONTROL_passDirection(p);
    if (PASS_isSniperModeActive() && PASS_getSniperReceiver() != p) {
        PASS_playSniperPass(p);
        return;
    }
    if (pad::lockedOut(p)) return;
    const HumanPassChoice& choice = HUMAN_passChoice();
    MatchPlayer* receiver = choice.findThroughReceiver(p, d, pad::weights("THROUGHPASS"));
    Vector3 target;
    int arrival = 0;
    bool poor = false;
    // The target and arrival are read only when the lead succeeds. A receiver who cannot be led
    // falls through to the ball into space, where his position may still set its length.
    if (receiver && choice.leadThroughTarget(p, receiver, &target, &arrival, &poor)) {
        HUMAN_outlets().requestPassEx(p, target, receiver, arrival, 2);
        PLAYER_setKickRequestFlag(p, poor ? 1 : 0);
        return;
    }
    // The ball into space runs 160 units, or 240 beyond the receiver's distance if he is in the
    // attacking third. A receiver 500 units away gives 740, and at 17 units per tick the arrival
    // is int(740 / 17) = 43.
    float D = 160.0f;
    if (receiver && PLAYER_isInAttackingThird(receiver))
        D = GEOM_groundDistance(receiver->body.position, p->body.position) + 240.0f;
    Vector3 origin;
    // The pass is measured from where the ball will be rather than where it is. For a loose ball a
    // known next contact point replaces the prediction.
    BALL_getPredictedPos(8, true, &origin);
    Vector3 contact;
    if (!BALL_get().owner && HUMAN_nextContact(&contact)) origin = contact;
    target = pad::along(origin, D, d);
    HUMAN_outlets().requestPassEx(p, target, nullptr, int(D / 17.0f), 2);
}

void USERACT_loftedThroughPass(MatchPlayer* p, const float*) {
    const float d = CONTROL_passDirection(p);
    // Fixed weights, where the smart and through passes read theirs from the settings: the angle
    // counts most, then the distance, and the other three equally little.
    const PassScoreWeights w{1.0f, 0.7f, 0.2f, 0.2f, 0.2f};
    const HumanPassChoice& choice = HUMAN_passChoice();
    MatchPlayer* receiver = choice.findThroughReceiver(p, d, w);
    if (receiver) {
        Vector3 target;
        int arrival = 0;
        bool poor = false;
        const bool ok = choice.findLobTarget(p, receiver, d, &target, &arrival, &poor);
        if (!ok) {
            // The lob could not be timed: the ball is timed from where it lies to the written
            // target with the standard apex.
            const Vector3& b = BALL_get().position;
            arrival = BALL_solveFlightTime(Vector3{b.x, 0.0f, b.z}, 0.0f, 160.0f);
        }
        HUMAN_outlets().requestKick(KickRequest{p, target, arrival, 0.0f, receiver, 1, 0});
        PLAYER_setKickRequestFlag(p, poor ? 1 : 0);
        if (ok) return;
    }
    const Vector3 target = pad::along(p->body.position, 800.0f, d);
    const Vector3& b = BALL_get().position;
    const int arrival = BALL_solveFlightTime(Vector3{b.x, 0.0f, b.z}, 0.0f, 160.0f);
    HUMAN_outlets().requestKick(KickRequest{p, target, arrival, 0.0f, receiver, 0, 0});
}

// Picks the team-mate closest to the offside line, on either side of it, within 240 units. From
// the wide crossing zone only men with |x| below 1056 qualify; from elsewhere those already in the
// attacked penalty area are left out. Returns null if nobody fits, and on a tie the lower roster
// slot wins.
MatchPlayer* USERACT_findRunner(MatchPlayer* p) {
    const PitchGeometry& f = FIELD_get();
    const bool crossing = pad::inWideCrossingZone(p);
    float line = 0.0f;
    TEAM_getOffsideLine(p->side, &line);
    const int attackEnd = TEAM_attackSign(TEAM_of(p)) > 0.0f ? 1 : 0;
    MatchPlayer* best = nullptr;
    float bestU = f.length;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(p->side, i);
        // State 2 is the one USERACT_startRun sets, so men already on a run are passed over.
        if (!m || m == p || m->state == 2) continue;
        if (crossing) {
            if (std::fabs(m->body.position.x) >= 1056.0f) continue;
        } else if (FIELD_isInPenaltyAreaOf(attackEnd, m->body.position)) {
            continue;
        }
        const float u = std::fabs(m->body.position.z - line);
        if (u <= 240.0f && u < bestU) {
            best = m;
            bestU = u;
        }
    }
    return best;
}

// Sends the player to the runTarget already stored in his positioning, so the caller must write it
// first. If any of the conditions below fails, nothing starts and only the waiting mark is
// cleared.
void USERACT_startRun(MatchPlayer* r) {
    HumanPlayerData& data = HUMAN_playerData(r);
    // Cleared before the checks, so a refused run does not stay waiting.
    data.runWaiting = 0;
    if (r->controller || r->injured || PLAYER_getFallenCounter(r) > 49 || r->state == 7 ||
        MATCH_state().phase != PHASE_IN_PLAY || (r->positioning.runKind == 4 && r->state == 2))
        return;
    PlayerPositioning& run = r->positioning;
    // Removed before it is added, so a second call replaces the arrow with one to the new target.
    HUDFEED_removeIndicator(r, 4);
    HUDFEED_addIndicator(r, 4, 90, r->body.position.x, r->body.position.z, run.runTarget.x,
                         run.runTarget.z);
    PLAYER_setMoveTarget(r, run.runTarget);
    // A man who is standing or walking still sets off with a target speed of at least 3.
    PLAYER_setTargetSpeed(r, std::max(r->body.speed, 3.0f));
    const BallState& ball = BALL_get();
    // With his own side on the ball and a negative offside margin he calls for it 7 times in 10,
    // after 5 to 34 ticks. The random number is drawn only when the earlier tests pass, so
    // reordering them would shift the random sequence.
    if (ball.owner && ball.owner->side == r->side && PLAYER_getOffsideMargin(r) < 0.0f &&
        GAMERAND_next() % 10 > 2)
        PLAYER_scheduleCallback(r, &PLAYER_callForBall, 5 + int(GAMERAND_next() % 30));
    PLAYER_setState(r, 2, false, 0, 0);
    run.runActive = 1;
    // Kind 4 marks a run called by CONTROL_maybeCallRun; it becomes 3 once the run starts, while
    // other runs get 1.
    run.runKind = run.runKind == 4 ? 3 : 1;
    run.runStartTick = pad::now();
    r->runOffsideWaits = PLAYER_runHoldBudget(r);
    // One number for both teams, 11 per side: side 1 with roster index 4 gives 15.
    const int32_t handle = r->side * 11 + r->rosterIndex;
    MatchEventBus::Fire(113, &handle);
}

// Chooses a runner, writes his target and either starts him or leaves the run waiting. The runner
// is sought first among the men tied to the ball's current movement, then along the stick, then
// near the offside line. The flag given marks the first two sources, which must still pass the
// checks on role and position below.
void USERACT_callRun(MatchPlayer* p, const float*) {
    const BallState& ball = BALL_get();
    const MatchPlayer* toucher = ball.lastToucher;
    if (PASS_isSniperModeActive() || !toucher || toucher->side != p->side) return;
    bool waiting = false;
    MatchPlayer* runner = nullptr;
    bool given = false;
    // The last toucher still has a kick to make, so his run is only marked as waiting and not
    // started here.
    if (PLAYER_hasKickRequest(toucher)) {
        runner = ball.lastToucher;
        waiting = true;
        given = true;
    } else if (!ball.owner && ball.previousOwner &&
               (ball.previousOwner->state == 3 ||
                PLAYER_getFallenCounter(ball.previousOwner) > 0)) {
        runner = ball.previousOwner;
        given = true;
    } else {
        runner = HUMAN_expectedReceiver();
        given = runner != nullptr;
    }
    if (!runner) {
        // The facing is the starting value, used as it is when the player has no controller.
        float dir = p->body.facing;
        if (p->controller) (void)CONTROL_getMoveDirection(p->controller, &dir);
        runner = PLAYER_findReceiverFrom(p, p->body.position, dir);
        given = runner != nullptr;
        if (!runner) runner = USERACT_findRunner(p);
    }
    if (given && runner) {
        if (runner->role == 0) return;
        const PitchGeometry& f = FIELD_get();
        const Vector3& q = p->body.position;
        // When the caller is out wide (|x| over 896) and within 1440 units of either goal line,
        // the given man is dropped for one near the offside line. That search can return null,
        // hence the test after this block.
        if (MATCH_state().phase == PHASE_IN_PLAY && std::fabs(q.x) > 896.0f &&
            std::fabs(q.z) > f.halfLength - 1440.0f)
            runner = USERACT_findRunner(p);
    }
    // The previous owner or the expected receiver may belong to the other side, so the side is
    // checked here for every source.
    if (!runner || runner->side != p->side) return;
    if (PLAYER_getFallenCounter(runner) > 0) waiting = true;
    const float G = HUMAN_attackedGoalZ(p);
    HumanPlayerData& data = HUMAN_playerData(runner);
    // Repeated calls alternate the route: a man already running in mode 1 is turned straight
    // toward the goal line at his own x, and the next call takes him back to the region corner's
    // x. Both targets lie on the attacked goal line.
    if (runner->state == 2 && data.runMode == 1) {
        runner->positioning.runTarget = Vector3{runner->body.position.x, 0.0f, G};
        data.runMode = 2;
    } else {
        Vector3 corner = runner->body.position;
        SPACE_getRegionCornerNearestGoal(&corner, runner);
        runner->positioning.runTarget = Vector3{corner.x, 0.0f, G};
        data.runMode = 1;
    }
    data.runWaiting = waiting ? 1 : 0;
    // Kind 4 passes from the caller to the runner. USERACT_startRun refuses a man of kind 4 who is
    // already in state 2, so such a call changes his target and mode but does not restart the run.
    if (p->positioning.runKind == 4) {
        p->positioning.runKind = 3;
        runner->positioning.runKind = 4;
    }
    if (!waiting) USERACT_startRun(runner);
}

// Lets a controlled player in the attacking half call a run by chance. The odds after a pass are
// far higher than otherwise, for example 35% against 0.4% in the attacking third, and the wide
// zone is tested before the third.
void CONTROL_maybeCallRun(MatchPlayer* p, bool afterPass) {
    if (!p->controller || !HUMAN_isInAttackingHalf(p)) return;
    const bool wide = pad::inWideCrossingZone(p);
    const bool third = PLAYER_isInAttackingThird(p);
    float chance;
    if (afterPass)
        chance = wide ? 0.1f : (third ? 0.35f : 0.15f);
    else
        chance = wide ? 0.01f : (third ? 0.004f : 0.002f);
    // The draw is scaled by 65535, so a chance of 0.35 accepts draws up to 22937.
    if (float(GAMERAND_next()) / 65535.0f < chance) {
        // The kind must be set before the call, which hands it on to the runner.
        p->positioning.runKind = 4;
        USERACT_callRun(p);
    }
}

// The first press starts sniper mode and later ones step through its receivers; nothing here ends
// the mode. Holding buttons 12 and 13 together makes the press do nothing.
void USERACT_toggleSniper(MatchPlayer* p, const float*) {
    if (MATCH_state().phase != PHASE_IN_PLAY) return;
    const ControllerRecord* c = p->controller;
    if (c && CONTROL_readButton(c, 12) != 0 && CONTROL_readButton(c, 13) != 0) return;
    if (PASS_isSniperModeActive())
        PASS_cycleSniperReceiver();
    else
        PASS_startSniperMode(p);
}

} // namespace AI
