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
    const int ownEnd = MATCH_team(player->side).direction ? 0 : 1;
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
}

void PLAYER_updateStamina(MatchPlayer* player) {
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
