/*
 * Rolls what a tackle does to its victim, applies an injury to player, team and team sheet, and
 * runs the states in which a player is down or busy. The roll changes nothing on the players; its
 * result has to be handed to one of the two apply functions, which share a single gate and log an
 * incident just for a full injury that was accepted. The play-out state stands apart from this: it
 * lets go of the ball on entry, waits for its timer and hands over to state 3 or to a called run.
 */
#include "players/generic/injury.h"

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "players/restart/restart_states.h"
#include "players/team_orders.h"

namespace injury_detail {

using AI::MatchPlayer;

constexpr int kEventInjured = 15;
// Controller rumble of an injury.
constexpr int kInjuryEffect = 5;
constexpr int kMaxInjuries = 3;
// A called run is resumed once he has been down this long.
constexpr int kResumeAfter = 15;

bool injuriesOn() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // A missing setting counts as on; a stored 0 switches injuries off.
    return !db.Exists("OPTIONS/INJURIES") || db.GetInt("OPTIONS/INJURIES") != 0;
}

struct InjuredPayload {
    int32_t player; // side * 11 + roster place
    int32_t pad[3];
    int32_t side;
};

// Applies the injury; more than `limit` earlier injuries of his side refuse it unless forced.
// True when it was applied.
bool apply(int type, MatchPlayer* p, int location, int severity, bool force, int limit) {
    // Only a normal match (no practice) injures players.
    if (!p || !injuriesOn() || AI::MATCH_state().practiceMode != 0 || p->injured) return false;
    AI::TeamRecord& team = AI::MATCH_team(p->side);
    // With three injuries counted, the next unforced one is refused, and so is a winding, though
    // windings never raise the count.
    if (team.injuries >= limit && !force) return false;
    p->injuryType = type;
    if (type == AI::INJURY_WINDED) {
        AI::PLAYER_applyStaminaEvent(p, AI::STAMINA_INJURY);
        return true;
    }
    // Other types are stored in injuryType and reported as applied, without count, event or sheet
    // entry.
    if (type != AI::INJURY_INJURED) return true;
    ++team.injuries;
    p->injured = 1;
    AI::PLAYER_refreshMaxSpeed(p);
    AI::PLAYER_sendControllerEffect(p, kInjuryEffect, 0.0f);
    p->substitutionRequested = 0;
    if (TeamSheetPlayer* entry = const_cast<TeamSheetPlayer*>(AI::PLAYER_getSheetEntry(p))) {
        entry->stats.injuryKind = location;
        entry->stats.injuryWords[0] = severity;
    }
    // Side 1, roster place 4 gives player 15. The payload is a local and ends with this call.
    InjuredPayload payload{p->side * 11 + p->rosterIndex, {0, 0, 0}, p->side};
    MatchEventBus::Fire(kEventInjured, &payload, sizeof payload);
    return true;
}

} // namespace injury_detail

namespace AI {

namespace ijd = injury_detail;

int INJURY_rollForTackle(const MatchPlayer* tackler, const MatchPlayer* victim, int* location,
                         int* severity) {
    if (!tackler || !victim || tackler->role == 0 || victim->role == 0 || victim->injured)
        return INJURY_NONE;
    // Near his own goal nobody is hurt: the third of the pitch he defends.
    const float third = FIELD_get().halfLength * 2.0f / 6.0f;
    const float ownGoalZ = PLAYERS_ownGoalZ(victim->side);
    const float z = victim->body.position.z;
    // With halfLength 2400, third is 800: defending the positive goal he is exempt from z 800 to
    // 2400, which is 1600 of the 4800 length.
    if (ownGoalZ > 0.0f ? z >= third : z < -third) return INJURY_NONE;
    SettingsDatabase& db = SettingsDatabase::Instance();
    // A setting of 10 lets rolls 0 to 9 through, 10 in 100.
    if (static_cast<int>(GAMERAND_next() % 100) >= db.GetInt("INJURY_PERCENTAGE"))
        return INJURY_NONE;
    // Stamina scales the chance: a setting of 60 at stamina 0.5 gives 30, so rolls 0 to 29 wind
    // him and 30 to 99 injure him.
    const float winding = float(db.GetInt("INJURY_CHANCE_OF_WINDING")) * victim->stamina;
    const int result = winding > float(GAMERAND_next() % 100) ? INJURY_WINDED : INJURY_INJURED;
    const int where = GAMERAND_next() % 100 >= 82 ? 1 : 0;
    const uint32_t r = GAMERAND_next() % 100;
    // Out of 100 rolls, 5 give severity 3, 20 give 2 and 75 give 1.
    const int how = r < 5 ? 3 : (r < 25 ? 2 : 1);
    if (location) *location = where;
    if (severity) *severity = how;
    return result;
}

void INJURY_apply(int type, MatchPlayer* player, int location, int severity, int value,
                  bool force) {
    if (ijd::apply(type, player, location, severity, force, ijd::kMaxInjuries) &&
        type == INJURY_INJURED)
        STATS_logIncident(player->side, player->playerId, severity, value);
}

void INJURY_applyFromFoul(int type, MatchPlayer* player, int location, int severity) {
    if (ijd::apply(type, player, location, severity, false, ijd::kMaxInjuries) &&
        type == INJURY_INJURED) {
        int seconds = 0;
        MATCH_getClock(&seconds, nullptr);
        // The clock is in seconds, so 754 is logged as minute 12.
        STATS_logIncident(player->side, player->playerId, severity, seconds / 60);
    }
}

int STATE_playOut(MatchPlayer* p) {
    BallState& ball = BALL_get();
    // Entry runs once and drops his ties to the ball. With lastToucher cleared, WALLPASS_tick
    // cannot pick him as the partner for a return pass.
    if (p->subState == 0) {
        p->stateTimer = p->stateArg1;
        if (ball.owner == p) BALL_releaseOwner(p, false, false);
        if (ball.lastToucher == p) ball.lastToucher = nullptr;
        if (THROWIN_throwerMark() == p) THROWIN_throwerMark() = nullptr;
        p->subState = 1;
    } else if (p->subState != 1) {
        return PLAYER_setState(p, 3, true, 0, 0);
    }
    if (p->pendingRun && p->stateTicks >= ijd::kResumeAfter) {
        PLAYER_resumeCalledRun(p);
        // Resuming may have moved him to another state; going on would overwrite that state's move
        // target or send him to state 3.
        if (p->state != 6 && p->state != 7) return 0;
    }
    if (p->state == 7 && p->stateArg2 != 0)
        p->solidBody = p->stateStartTick + p->stateArg2 < MATCH_state().tick ? 1 : 0;
    if (p->stateTimer <= 0) {
        if (p->pendingRun) {
            PLAYER_resumeCalledRun(p);
            if (p->state != 6 && p->state != 7) return 0;
        }
        return PLAYER_setState(p, 3, true, 0, 0);
    }
    PLAYER_setMoveTarget(p, p->body.position);
    return 0;
}

} // namespace AI
