#include "players/kick_requests.h"

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/contact/skill_trigger.h"
#include "players/keeper/keeper_ai.h"
#include "players/trap/trap_state.h"

namespace kick_requests_detail {

// What "not since a while" reads as: longer than any flick or spell of control lasts.
constexpr int kLongAgo = 1 << 20;

constexpr int kKeeperHolding = 20;
constexpr int kKeeperDistributing = 22;
constexpr int kTackling = 36;

} // namespace kick_requests_detail

namespace AI {

namespace krq = kick_requests_detail;

void PLAYER_requestFakeShot(MatchPlayer* player, float) {
    if (player) SKILL_fakeShot(player);
}

void PLAYER_setKickHoldOff(MatchPlayer* player, int ticks) {
    PLAYER_holdDribbleDirection(player, ticks);
}

void PLAYER_redirectTrap(MatchPlayer* player, float heading) {
    if (player) TRAP_setWantedDirection(player, heading);
}

int PLAYER_ticksSinceBallTaken(const MatchPlayer* player) {
    const BallState& ball = BALL_get();
    if (!player || ball.owner != player) return krq::kLongAgo;
    return MATCH_state().tick - ball.possessionTick;
}

int PLAYER_lastDribbleSerial(const MatchPlayer* player) {
    // Ball control keeps the flight of his latest touch while he dribbles; before his first touch,
    // or out of ball control, he has none.
    if (!player || player->state != 27) return -1;
    const BallControlBlock* b = BALLCONTROL_block(player);
    return b->touchCount > 0 ? b->ballSerial : -1;
}

int PLAYER_getFallenCounter(const MatchPlayer* player) {
    // The states that play out a fall or an action (falling, a reaction, a header's fall, the
    // follow-through of a touch) count down in the state countdown; every other state leaves it
    // at 0, and the setter clears it at each change.
    return player && player->stateTimer > 0 ? player->stateTimer : 0;
}

void KEEPER_userPunt(MatchPlayer* keeper, int) {
    if (keeper && keeper->state == krq::kKeeperHolding) GOALIE_kickOut(keeper);
}

void KEEPER_userThrow(MatchPlayer* keeper, int) {
    if (keeper && keeper->state == krq::kKeeperHolding) GOALIE_throwOut(keeper);
}

void KEEPER_userDropBall(MatchPlayer* keeper, int) {
    if (keeper && keeper->state == krq::kKeeperHolding) GOALIE_dropToFeet(keeper);
}

bool KEEPER_isDistributing(const MatchPlayer* keeper) {
    if (!keeper || keeper->role != 0) return false;
    const BallState& ball = BALL_get();
    const bool owns = ball.owner == keeper;
    return (owns && (ball.flags & BALLF_HELD) != 0) || keeper->state == krq::kKeeperHolding ||
           keeper->state == krq::kKeeperDistributing || (owns && keeper->state == krq::kTackling);
}

} // namespace AI
