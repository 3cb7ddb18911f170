#include "players/player_states.h"

#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/keeper/keeper_ai.h"
#include "players/kick_requests.h"
#include "players/ball/ball_control.h"
#include "players/player_bodies.h"
#include "players/generic/generic_states.h"
#include "players/generic/injury.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/restart_taker.h"
#include "players/set_play_states.h"
#include "players/stoppage_idle.h"
#include "players/trap/trap_state.h"
#include "players/tackle/jostle.h"
#include "players/tackle/paired_challenge.h"
#include "players/tackle/tackle_records.h"
#include "players/tackle/poke.h"
#include "players/tackle/tackle_contact.h"
#include "players/tackle/tackle_state.h"

namespace AI {

namespace {

constexpr uint32_t BUSY = PSF_BUSY;
constexpr uint32_t PASS = PSF_BALL_PASSES;
constexpr uint32_t NOLOOK = PSF_NO_LOOK_AT;
constexpr uint32_t RATE = PSF_OWN_SPEED_RATE;
constexpr uint32_t NOPICK = PSF_NOT_PICKED;
constexpr uint32_t SOLID = PSF_SOLID;
constexpr uint32_t NOSTEER = PSF_NO_STEERING;
constexpr uint32_t NOFLAGGED = PSF_NO_FLAGGED_CLIPS;
constexpr uint32_t NOIDLE = PSF_NO_IDLE_VARIATION;
constexpr uint32_t BALLLOOK = PSF_LOOK_AT_BALL;

// The speed a new state starts from never exceeds a jog, whatever his top speed.
constexpr float kEntrySpeedCap = 7.0f;
// A poke tackle blocks the next tackle for this many ticks.
constexpr int kPokeTackleBlockTicks = 24;

const PlayerStateRow* g_rows = PlayerStateTable;

void capSpeedRequest(MatchPlayer* player) {
    PlayerBody& body = player->body;
    body.targetSpeed = body.maxSpeed < kEntrySpeedCap ? body.maxSpeed : kEntrySpeedCap;
}

bool validState(int state) {
    return state >= 0 && state < PLAYER_STATE_COUNT;
}

} // namespace

// Handlers join their rows as the states are built; a row without one is never run.
const PlayerStateRow PlayerStateTable[PLAYER_STATE_COUNT] = {
    /* 0 standing idle */ {STATE_standIdle, nullptr, SOLID},
    /* 1 watching the ball */ {STATE_watchBall, nullptr, SOLID},
    /* 2 running to a target */ {STATE_runToTarget, nullptr, RATE | SOLID},
    /* 3 in play */ {STATE_inPlay, nullptr, RATE | SOLID},
    /* 4 reserved */ {nullptr, nullptr, 0},
    /* 5 reserved */ {nullptr, nullptr, 0},
    /* 6 playing out an action */ {STATE_playOut, nullptr, BUSY | NOLOOK | NOPICK | SOLID | NOIDLE},
    /* 7 falling */ {STATE_playOut, nullptr, BUSY | PASS | NOLOOK | NOPICK | NOIDLE},
    /* 8 kick-off taker */ {STATE_kickOffTaker, nullptr, NOLOOK | SOLID},
    /* 9 kick-off partner */ {STATE_kickOffPartner, nullptr, NOLOOK | SOLID},
    /* 10 throw-in taker */ {STATE_throwInTaker, nullptr, NOLOOK},
    /* 11 penalty taker */ {STATE_penaltyTaker, nullptr, SOLID},
    /* 12 shoot-out taker */ {STATE_penaltyTaker, nullptr, SOLID},
    /* 13 goalkeeper in play */ {&GOALIE_inPlay, nullptr, SOLID | NOSTEER | NOIDLE},
    /* 14 goalkeeper stepping into a save */ {&GOALIE_stepToSave, nullptr, 0},
    /* 15 goalkeeper approaching a free save */ {&GOALIE_approachFreeSave, nullptr, 0},
    /* 16 goalkeeper saving a shot */ {&GOALIE_saveShot, nullptr, NOLOOK},
    /* 17 goalkeeper making a free save */ {&GOALIE_saveFree, nullptr, NOLOOK},
    /* 18 reserved */ {nullptr, nullptr, 0},
    /* 19 reserved */ {nullptr, nullptr, 0},
    /* 20 goalkeeper holding the ball */ {&GOALIE_holdBall, nullptr, NOLOOK | NOSTEER | NOIDLE},
    /* 21 goalkeeper charging out */ {&GOALIE_chargeOut, nullptr, SOLID},
    /* 22 goalkeeper distributing */ {&GOALIE_distribute, nullptr, NOLOOK},
    /* 23 goalkeeper getting up */ {&GOALIE_gettingUp, nullptr, SOLID},
    /* 24 reserved */ {nullptr, nullptr, 0},
    /* 25 goalkeeper facing a penalty */ {STATE_penaltyKeeper, nullptr, NOLOOK | NOIDLE},
    /* 26 stoppage idle */ {STATE_stoppageIdle, STATE_stoppageIdleExit, NOLOOK | SOLID | NOIDLE},
    /* 27 ball control */ {&BALLCONTROL_tick, &BALLCONTROL_exit, NOLOOK | NOSTEER | NOIDLE},
    /* 28 trapping the ball */ {TRAP_tick, TRAP_exit, NOSTEER | NOIDLE | BALLLOOK},
    /* 29 finishing a ball action */
    {TACKLE_updateFollowThrough, nullptr, BUSY | NOLOOK | NOPICK | SOLID | NOIDLE},
    /* 30 reserved */ {nullptr, nullptr, 0},
    /* 31 closing down */
    {TACKLE_updateClosingDown, TACKLE_leaveClosingDown, NOLOOK | RATE | SOLID | NOSTEER | NOIDLE},
    /* 32 winning a paired challenge */ {TACKLE_updateBallWin, nullptr, BUSY | NOLOOK | NOFLAGGED},
    /* 33 poke tackle */ {TACKLE_updatePoke, nullptr, BUSY | NOLOOK | RATE | NOSTEER | NOFLAGGED},
    /* 34 reacting to a challenge */
    {TACKLE_updateReaction, nullptr, BUSY | NOLOOK | RATE | NOSTEER},
    /* 35 reserved */ {nullptr, nullptr, 0},
    /* 36 tackling */ {TACKLE_updateTackle, nullptr, BUSY | NOLOOK},
    /* 37 jostling */ {TACKLE_updateJostle, TACKLE_leaveJostle, NOLOOK | SOLID | NOSTEER},
    /* 38 reserved */ {nullptr, nullptr, 0},
    /* 39 reserved */ {nullptr, nullptr, 0},
    /* 40 restart taker */ {SETPIECE_stateTaker, nullptr, NOLOOK | RATE | NOSTEER | NOIDLE},
    /* 41 direct free-kick taker */
    {SETPIECE_stateDirectFreeKick, nullptr, NOLOOK | RATE | NOSTEER | NOIDLE},
    /* 42 second kicker */ {SETPIECE_stateSecondKicker, nullptr, NOLOOK | NOSTEER | NOIDLE},
    /* 43 set-play taker */ {SETPIECE_stateSetPlayTaker, nullptr, NOLOOK | NOSTEER | NOIDLE},
    /* 44 defensive wall */ {SETPLAY_stateWall, SETPLAY_exitWall, NOIDLE},
    /* 45 set-play run */ {SETPLAY_stateRun, SETPLAY_exitRun, NOLOOK},
};

void PLAYERSTATE_useRows(const PlayerStateRow* rows) {
    g_rows = rows ? rows : PlayerStateTable;
}

const PlayerStateRow& PLAYERSTATE_row(int state) {
    static constexpr PlayerStateRow kNone{nullptr, nullptr, 0};
    return validState(state) ? g_rows[state] : kNone;
}

int PLAYER_stateFlags(int state) {
    return static_cast<int>(PLAYERSTATE_row(state).flags);
}

void PLAYER_leaveState(MatchPlayer* player) {
    if (player->exitHandler) player->exitHandler(player);
    for (int32_t& word : player->stateData)
        word = 0;
    for (uint8_t& byte : player->stateBlock)
        byte = 0;
    player->subState = 0;
    player->repositioning = 0;
    player->stateTimer = 0;
    capSpeedRequest(player);
}

int PLAYER_setState(MatchPlayer* player, int state, bool runNow, int first, int second) {
    // A state number outside the table would read past it: refused, nothing changes.
    if (!player || !validState(state)) return 0;
    PLAYER_leaveState(player);
    if (player->role == 0 && state == 3) state = 13; // goalkeepers play in their own row

    player->previousState = player->state;
    player->stateArg1 = first;
    player->stateArg2 = second;
    player->state = state;
    // The challenge states share one working area on the player: entering one starts it afresh,
    // whoever sends him there.
    if (TACKLE_isChallengeState(state)) TACKLE_clearWork(player);
    player->subState = 0;
    player->stateTicks = 0;
    player->stateStartTick = MATCH_state().tick;

    PlayerBody& body = player->body;
    body.snapDirections = player->role != 0;
    body.moveGroupUpkeep = 1;
    if (Animation::PlayerController* c = PLAYER_animController(player)) {
        c->snapDirections = body.snapDirections != 0;
        c->moveGroupUpkeep = true;
    }

    const PlayerStateRow& row = PLAYERSTATE_row(state);
    player->ballPassesThrough = (row.flags & PSF_BALL_PASSES) != 0;
    player->stateHandler = row.handler;
    player->exitHandler = row.exitHandler;
    player->solidBody = (row.flags & PSF_SOLID) != 0;
    capSpeedRequest(player);
    player->lookAtHeld = 0;
    // A new state starts from a standstill target where he stands.
    body.moveTarget = body.position;
    body.moveTargetActive = 1;
    body.facePointActive = 0;

    if (runNow && player->stateHandler) return player->stateHandler(player);
    return 0;
}

bool PLAYER_canStartTackle(const MatchPlayer* player) {
    if (!player) return false;
    const BallState& ball = BALL_get();
    for (int side = 0; side < 2; ++side) {
        const MatchPlayer* keeper = MATCH_team(side).goalkeeper;
        if (keeper && KEEPER_isDistributing(keeper)) return false;
    }
    // The ball is dead until the restart is taken: nobody tackles its taker for it.
    if (BALL_isHeldForRestart(ball.owner)) return false;
    if ((PLAYERSTATE_row(player->state).flags & PSF_BUSY) != 0) return false;
    return MATCH_state().tick - player->actionTick > kPokeTackleBlockTicks;
}

int PLAYER_getPreviousState(const MatchPlayer* player) {
    return player ? player->previousState : -1;
}

} // namespace AI
