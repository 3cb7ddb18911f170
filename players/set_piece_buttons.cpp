#include "players/set_piece_buttons.h"

#include "match/match_player.h"
#include "match/setpiece_requests.h"
#include "players/restart/restart_states.h"
#include "players/restart_taker.h"
#include "players/set_play_states.h"

namespace set_piece_buttons_detail {

using AI::MatchPlayer;

// The states the buttons act in: the simple restart taker, the direct free-kick taker, the thrower,
// the worked-play taker and the wall.
constexpr int kSimpleTaker = 40;
constexpr int kDirectFreeKick = 41;
constexpr int kThrower = 10;
constexpr int kSetPlayTaker = 43;
constexpr int kWall = 44;

// Each kick below is fixed once: the states ignore a second choice of the same restart.
void restartKick(MatchPlayer* p, float level) {
    if (p->state == kSimpleTaker) AI::SETPIECE_kickLong(p, level);
}
void restartPass(MatchPlayer* p, float level) {
    if (p->state == kSimpleTaker) AI::SETPIECE_kickShort(p, level);
}
// The thrower's buttons also serve the direct free-kick taker: a power shot, a finesse shot, a
// pass.
void throwIn(MatchPlayer* p, float level) {
    if (p->state == kDirectFreeKick)
        AI::SETPIECE_fixPowerShot(p, level);
    else if (p->state == kThrower)
        AI::THROWIN_request(p, 4, level);
}
void throwInLong(MatchPlayer* p, float level) {
    if (p->state == kDirectFreeKick)
        AI::SETPIECE_fixFinesseShot(p, level);
    else if (p->state == kThrower)
        AI::THROWIN_request(p, 1, level);
}
void throwInShort(MatchPlayer* p) {
    if (p->state == kDirectFreeKick)
        AI::SETPIECE_fixPass(p);
    else if (p->state == kThrower)
        AI::THROWIN_request(p, 0, 0.0f);
}
void wallJump(MatchPlayer* p, int on) {
    if (on && p->state == kWall) AI::SETPLAY_triggerWall(p, AI::WALL_JUMP);
}
void freeKickShot(MatchPlayer* p, float level) {
    if (p->state == kSetPlayTaker) AI::SETPIECE_fixDrivenCross(p, level);
}
void freeKickPass(MatchPlayer* p) {
    if (p->state == kSetPlayTaker) AI::SETPIECE_fixSetPlayPass(p);
}
void freeKickLofted(MatchPlayer* p, float level) {
    if (p->state == kSetPlayTaker) AI::SETPIECE_fixFinesseCross(p, level);
}

} // namespace set_piece_buttons_detail

namespace AI {

namespace spbd = set_piece_buttons_detail;

void SETPIECE_installRequestHooks() {
    static constexpr SetPieceRequestHooks hooks = {
        .restartKick = &spbd::restartKick,
        .restartPass = &spbd::restartPass,
        .throwIn = &spbd::throwIn,
        .throwInLong = &spbd::throwInLong,
        .throwInShort = &spbd::throwInShort,
        .wallJump = &spbd::wallJump,
        .freeKickShot = &spbd::freeKickShot,
        .freeKickPass = &spbd::freeKickPass,
        .freeKickLofted = &spbd::freeKickLofted,
    };
    SETPIECE_setRequestHooks(&hooks);
}

} // namespace AI
