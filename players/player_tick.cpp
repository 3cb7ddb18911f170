#include <cmath>

#include "match/ball.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "system/settings_database.h"

namespace AI {

namespace {

// Developer switches, bound once per process: "DEBUG_TASK" keeps one attacker of team 0 alone
// on the pitch; "ONE_ON_ONE" keeps the attackers with roster index 6 and the goalkeepers while
// the ball is in play.
int g_debugTask = 0;
int g_oneOnOne = 0;
bool g_keysBound = false;

// The roster place of the attacker the switches keep.
constexpr int kLoneAttacker = 6;
// A state without its own rate changes speed at this rate per tick.
constexpr float kDefaultSpeedChangeRate = 0.4f;
// Walking pace below which a player standing off the ball gets his breath back.
constexpr float kRestSpeed = 4.5f;
constexpr float kSprintDribbleSpeed = 7.0f;
constexpr float kNearTopSpeed = 0.9f;
// Distances opponents keep from a restart, the margin while it is being prepared, how far
// beyond the required distance a player too close is sent, and the pace he goes there at.
constexpr float kRestartDistance = 480.0f;
constexpr float kThrowInDistance = 192.0f;
constexpr float kPreparingMargin = 32.0f;
constexpr float kClearMargin = 48.0f;
constexpr float kClearingSpeed = 3.0f;
// How far inside the lines a place a restart sends a player to lies at least: two yards, so
// that a man moved off the line does not stand on it, in the way of a throw down the line.
constexpr float kPlaceMargin = 96.0f;
// The states of a player who takes his restart standing at the ball, on or beyond a line: the
// throw-in's thrower, the penalty and shoot-out kickers.
constexpr int kThrowInTakerState = 10;
constexpr int kPenaltyTakerState = 11;
constexpr int kShootOutTakerState = 12;

void bindKeys() {
    if (g_keysBound) return;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.BindInt("DEBUG_TASK", &g_debugTask);
    db.BindInt("ONE_ON_ONE", &g_oneOnOne);
    if (!db.Exists("PRACTICE_MODE")) db.SetInt("PRACTICE_MODE", 0);
    // Without a settings database yet, try again at the next tick.
    g_keysBound = db.Exists("DEBUG_TASK");
}

// Off the pitch, behind his own goal.
void sendBehindOwnGoal(MatchPlayer* player) {
    const int ownEnd = END_defendedBy(MATCH_team(player->side).direction);
    player->body.position = Vector3{0.0f, 0.0f, 2.0f * FIELD_goalLineZ(ownEnd)};
}

void statePass(MatchPlayer* player) {
    PLAYER_stepState(player);
    PLAYER_updateStamina(player);
}

} // namespace

void PLAYER_tick(MatchPlayer* player) {
    bindKeys();
    if (g_debugTask == 0) {
        if (g_oneOnOne == 1 && MATCH_state().phase == PHASE_IN_PLAY &&
            player->rosterIndex != kLoneAttacker)
            sendBehindOwnGoal(player);
    } else if (!(player->side == 0 && player->rosterIndex == kLoneAttacker)) {
        sendBehindOwnGoal(player);
        if (MatchPlayer* keeper = MATCH_team(player->side).goalkeeper) sendBehindOwnGoal(keeper);
    }
    statePass(player);
}

void PLAYER_tickGoalkeeper(MatchPlayer* keeper) {
    statePass(keeper);
}

void PLAYER_stepState(MatchPlayer* player) {
    const MatchState& ms = MATCH_state();
    const bool scripted = (ms.holdFlags & HOLD_SCRIPT) != 0;
    if (player->stateHandler && !scripted) player->stateHandler(player);
    // A callback the handler scheduled for this very tick runs now, after it.
    if (player->callback && player->callbackTick <= ms.tick) {
        void (*due)(MatchPlayer*) = player->callback;
        player->callback = nullptr;
        player->callbackTick = -1;
        due(player);
    }
    if ((PLAYER_stateFlags(player->state) & PSF_OWN_SPEED_RATE) == 0)
        player->body.speedChangeRate = kDefaultSpeedChangeRate;
    if (ms.phase != PHASE_IN_PLAY && !scripted) {
        PLAYER_keepRestartDistance(player);
        PLAYER_keepRestartPlaceOnPitch(player);
    }
}

void PLAYER_keepRestartPlaceOnPitch(MatchPlayer* player) {
    const MatchState& ms = MATCH_state();
    if (ms.phase < PHASE_KICK_OFF || ms.phase > PHASE_SHOOT_OUT || player->offPitch) return;
    if (player == ms.restartTaker || player->state == kThrowInTakerState ||
        player->state == kPenaltyTakerState || player->state == kShootOutTakerState)
        return;
    PlayerBody& body = player->body;
    // Standing still off the pitch is being sent nowhere: he comes back onto it too.
    Vector3 T = body.moveTargetActive ? body.moveTarget : body.position;
    const Vector3 B{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
    // An opponent keeps the restart's distance. At a throw-in the thrower's team-mates keep the
    // same room from him: one standing at his feet stands in the way of the throw, which struck
    // him and went straight out.
    float radius = 0.0f;
    if (ms.phase == PHASE_THROW_IN)
        radius = kThrowInDistance;
    else if (player->side != ms.restartSide &&
             (ms.phase == PHASE_FREE_KICK || ms.phase == PHASE_CORNER))
        radius = kRestartDistance;
    if (FIELD_keepPlaceOnPitch(B, radius, kPlaceMargin, &T)) PLAYER_setMoveTarget(player, T);
}

void PLAYER_keepRestartDistance(MatchPlayer* player) {
    const MatchState& ms = MATCH_state();
    const TeamRecord& team = MATCH_team(player->side);
    PlayerBody& body = player->body;
    const Vector3& P = body.position;
    Vector3 T = body.moveTarget;
    const Vector3 B{ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
    const int phase = ms.phase;

    if (phase == PHASE_KICK_OFF) {
        const bool defendsPositiveZ = team.direction == END_POS_Z;
        if (defendsPositiveZ ? P.z < 0.0f : P.z >= 0.0f) return;
    }
    if (phase == PHASE_GOAL_KICK || ((phase == PHASE_PENALTY || phase == PHASE_SHOOT_OUT) &&
                                     player->state != 11 && player->state != 12)) {
        if (player->role != 0) {
            FIELD_keepOutOfPenaltyArea(BALL_get().position.z < 0.0f ? 0 : 1, P, &T);
            PLAYER_setMoveTarget(player, T);
        }
        return;
    }
    const bool takingSide = player->side == ms.restartSide;
    if (takingSide && !(phase == PHASE_KICK_OFF && player->state == 3)) return;
    // The referee's own flags: a restart pending from his set-up until it is taken.
    if ((ms.holdFlags & HOLD_RESTART_PENDING) == 0 || player->state == 44) return;

    float R = kRestartDistance;
    if (phase == PHASE_KICK_OFF) {
        R = FIELD_get().centreCircleRadius;
    } else if (phase == PHASE_THROW_IN) {
        R = kThrowInDistance;
    } else if (phase == PHASE_FREE_KICK && ms.restartTaker) {
        // Behind the taker the distance grows, up to twice the plain one straight behind him.
        const MatchPlayer* taker = ms.restartTaker;
        const float off =
            GEOM_absAngleDiff(PLAYER_getAngleToPoint(taker, P) - PLAYER_getAngleToPoint(taker, B));
        if (off > 0.25f) R = off * 4.0f * kRestartDistance;
    }
    if ((ms.holdFlags & HOLD_RESTART_PREPARING) != 0) R += kPreparingMargin;

    const float gap = GEOM_groundDistance(B, T);
    if (gap < R) {
        // Out along the line from the restart point through his target; a target on the point
        // itself is sent out towards where he stands (or along x when he stands there too).
        float dx = T.x - B.x, dz = T.z - B.z, len = gap;
        if (len == 0.0f) {
            dx = P.x - B.x;
            dz = P.z - B.z;
            len = GEOM_groundDistance(B, P);
            if (len == 0.0f) dx = len = 1.0f;
        }
        const float reach = R + kClearMargin;
        T = Vector3{B.x + dx / len * reach, T.y, B.z + dz / len * reach};
        // Out along that line from a point near a touch or goal line may lie off the pitch:
        // he goes round the circle to the nearest place on it instead.
        FIELD_keepPlaceOnPitch(B, reach, kPlaceMargin, &T);
        PLAYER_setTargetSpeed(player, kClearingSpeed);
        PLAYER_setMoveTarget(player, T);
        return;
    }
    // His path to the target crosses the circle: he stops at its edge.
    const float dx = T.x - P.x, dz = T.z - P.z;
    const float ox = P.x - B.x, oz = P.z - B.z;
    const float a = dx * dx + dz * dz;
    const float b = 2.0f * (dx * ox + dz * oz);
    const float c = ox * ox + oz * oz - R * R;
    const float disc = b * b - 4.0f * a * c;
    if (a <= 0.0f || disc < 0.0f) return;
    const float root = std::sqrt(disc);
    const float t1 = (-b - root) / (2.0f * a), t2 = (-b + root) / (2.0f * a);
    const float t = t1 >= 0.0f ? t1 : t2;
    if (t >= 0.0f && t < 1.0f)
        PLAYER_setMoveTarget(player, Vector3{P.x + t * dx, 0.0f, P.z + t * dz});
}

void PLAYER_updateStamina(MatchPlayer* player) {
    HUDFEED_updatePlayerIndicators(player);
    const float speed = player->body.speed;
    if (PLAYER_isSprintDribbling(player) && speed > kSprintDribbleSpeed) {
        PLAYER_applyStaminaEvent(player, STAMINA_SPRINT);
    } else if (speed >= kNearTopSpeed * player->body.maxSpeed) {
        PLAYER_applyStaminaEvent(player, STAMINA_RUN);
    } else if (!PLAYER_isInContest(player)) {
        if (speed <= kRestSpeed) PLAYER_applyStaminaEvent(player, STAMINA_RECOVER);
    } else {
        PLAYER_applyStaminaEvent(player, STAMINA_CONTACT);
    }
}

} // namespace AI
