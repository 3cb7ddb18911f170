// What a person's buttons ask of the set pieces: the restart taker's kick or pass, throw-ins, the
// free-kick taker's shot, pass and lofted ball, and the jump of a player in the wall. Least
// bodies until the set-piece states are built: nothing is played.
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

// The throw-in record: its taker, the three candidate receivers, the throw kind (0 short, 1
// long) and the receiver the person chose. Null while no throw-in is set up.
struct ThrowInRecord {
    MatchPlayer* taker;
    MatchPlayer* candidates[3];
    int kind;
    MatchPlayer* chosen;
};
ThrowInRecord* SETPIECE_getThrowIn();

} // namespace AI
