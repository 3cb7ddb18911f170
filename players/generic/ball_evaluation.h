// Ball evaluation: when the ball is loose and nobody has been told to receive it, the predicted
// ball path is walked to find, for every available player, the earliest tick at which he could
// reach it at best and at worst; the best-placed player who runs freely is sent to a standing
// trap, unless a player reacting to a challenge gets there first.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

struct EvalBallContender {
    int32_t pending; // bit 0 best case not yet found, bit 1 worst case not yet found
    float x, z;
    int32_t bestTick;
    int32_t worstTick;
    float facing;
    MatchPlayer* player;
};

// The contenders of the last evaluation: the rows and the result (best tick earlier than the
// earliest worst tick, earliest first).
struct EvalBallResult {
    static constexpr int kRows = 22;
    EvalBallContender rows[kRows];
    int rowCount;
    MatchPlayer* order[kRows];
    int orderCount;
    int32_t earliestWorst;
};

bool EVALBALL_shouldEvaluate();
void EVALBALL_buildContenders();
const EvalBallResult& EVALBALL_result();
void EVALBALL_tick();

// What sends the chosen player to the ball (the standing trap); without one he is sent on a run
// to the ball's point at his best tick.
using EvalBallTrapStarter = void (*)(MatchPlayer* player, int kind);
void EVALBALL_setTrapStarter(EvalBallTrapStarter start);

} // namespace AI
