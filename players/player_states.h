// The player states: one row per state number (0-45) with the handler the per-player tick runs,
// the handler run when the player leaves it, and the flags the rest of the match reads of a
// player in that state. A player enters a state only through PLAYER_setState.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

enum : int { PLAYER_STATE_COUNT = 46 };

// Flag bits of a state row.
enum PlayerStateFlag : uint32_t {
    PSF_BUSY = 0x1,               // cannot start a tackle
    PSF_BALL_PASSES = 0x2,        // the ball-against-body test skips him
    PSF_NO_LOOK_AT = 0x4,         // no automatic head look-at
    PSF_OWN_SPEED_RATE = 0x8,     // the state keeps its own speed-change rate
    PSF_NOT_PICKED = 0x20,        // left out of the team's nearest-to-ball and chaser picks
    PSF_SOLID = 0x80,             // takes part in player push-apart
    PSF_NO_STEERING = 0x200,      // no transition clips for large changes of travel
    PSF_NO_FLAGGED_CLIPS = 0x400, // transition choice skips clips flagged 0x400
    PSF_NO_IDLE_VARIATION = 0x800,
    PSF_LOOK_AT_BALL = 0x1000,
};

struct PlayerStateRow {
    int (*handler)(MatchPlayer* player);      // null: the state is never run
    void (*exitHandler)(MatchPlayer* player); // null: nothing to do on leaving
    uint32_t flags;
};

extern const PlayerStateRow PlayerStateTable[PLAYER_STATE_COUNT];

// The rows the setter and the flag queries read: the table above unless a test put its own in
// place (null puts the table back).
void PLAYERSTATE_useRows(const PlayerStateRow* rows);
const PlayerStateRow& PLAYERSTATE_row(int state);

// The leaving half of the setter: runs the exit handler, clears the working area, the
// sub-state, the walk-to-restart flag and the countdown, and caps the speed request.
void PLAYER_leaveState(MatchPlayer* player);
// True when he may start a tackle now: no goalkeeper has the ball in his hands or is holding,
// distributing or tackling with it, nobody holds it for a restart not yet taken, his state allows
// tackles, and his last poke tackle began more than 24 ticks ago.
bool PLAYER_canStartTackle(const MatchPlayer* player);

} // namespace AI
