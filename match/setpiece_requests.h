// What a person's buttons ask of the set pieces: the restart taker's kick or pass, throw-ins, the
// free-kick taker's shot, pass and lofted ball, and the jump of a player in the wall. The states
// that play them live with the players, which install them here; until then a request does
// nothing.
#pragma once

namespace AI {

struct MatchPlayer;

void SETPIECE_restartKick(MatchPlayer* player, float level);
void SETPIECE_restartPass(MatchPlayer* player, float level);
void SETPIECE_throwIn(MatchPlayer* player, float level);
void SETPIECE_throwInLong(MatchPlayer* player, float level);
void SETPIECE_throwInShort(MatchPlayer* player);
void SETPIECE_wallJump(MatchPlayer* player, int on);
void SETPIECE_freeKickShot(MatchPlayer* player, float level);
void SETPIECE_freeKickPass(MatchPlayer* player);
void SETPIECE_freeKickLofted(MatchPlayer* player, float level);
// The worked free-kick taker (state 43) stands ready for the person's choice (sub-state 1).
bool SETPIECE_isFreeKickTakerReady(const MatchPlayer* player);

// The requests above as the players' states carry them out; a null table (or entry) leaves the
// requests doing nothing.
struct SetPieceRequestHooks {
    void (*restartKick)(MatchPlayer* player, float level);
    void (*restartPass)(MatchPlayer* player, float level);
    void (*throwIn)(MatchPlayer* player, float level);
    void (*throwInLong)(MatchPlayer* player, float level);
    void (*throwInShort)(MatchPlayer* player);
    void (*wallJump)(MatchPlayer* player, int on);
    void (*freeKickShot)(MatchPlayer* player, float level);
    void (*freeKickPass)(MatchPlayer* player);
    void (*freeKickLofted)(MatchPlayer* player, float level);
};
void SETPIECE_setRequestHooks(const SetPieceRequestHooks* hooks);
const SetPieceRequestHooks& SETPIECE_requestHooks();

// The throw-in record: its taker, the three candidate receivers, the throw kind (0 short, 1
// long; a thrower's own button stores 4 or 1 with its power) and the receiver the person chose.
// Null while no throw-in is set up: outside the throw-in phase, or once its taker has left the
// throw-in state.
struct ThrowInRecord {
    MatchPlayer* taker;
    MatchPlayer* candidates[3];
    int kind;
    MatchPlayer* chosen;
    float power;
};
ThrowInRecord* SETPIECE_getThrowIn();
// Opened by the thrower when he sets up the throw, closed when the ball leaves his hands.
void SETPIECE_openThrowIn(MatchPlayer* taker, MatchPlayer* const candidates[3]);
void SETPIECE_closeThrowIn();

} // namespace AI
