/*
 * Translates a controlled player's buttons and stick into the answers that the defending code asks
 * for. The TeamAiForPlayers methods only forward to the CONTROL_ functions or the local stick
 * helper, and nothing here keeps state. A player without a controller gets false from the
 * challenge and stick queries.
 */
#include "teamai/human/tackle_controls.h"

#include "match/ball.h"
#include "match/match_player.h"
#include "players/player_states.h"
#include "teamai/human/controller.h"
#include "teamai/human/user_actions.h"
#include "teamai/team_ai_for_players.h"

namespace tackle_controls_detail {

bool stickDirection(const AI::MatchPlayer* player, float* direction) {
    return player && player->controller &&
           AI::CONTROL_getStickDirection(player->controller, direction);
}

} // namespace tackle_controls_detail

namespace AI {

bool HUMAN_wantsChallenge(const MatchPlayer* player) {
    if (!player || !player->controller) return false;
    const BallState& ball = BALL_get();
    if (ball.flags & BALLF_HELD) return false;
    // The last toucher is tested before his side is read, so a ball that nobody has touched gives
    // no challenge.
    return PLAYER_canStartTackle(player) && ball.lastToucher &&
           ball.lastToucher->side != player->side;
}

bool CONTROL_wantsHardTackle(const MatchPlayer* player) {
    return CONTROL_isButton9Recent(player);
}

bool TeamAiForPlayers::isButton7Down(const MatchPlayer* player) {
    return CONTROL_isButton7Down(player);
}
bool TeamAiForPlayers::isButton11Down(const MatchPlayer* player) {
    return CONTROL_isButton11Down(player);
}
bool TeamAiForPlayers::wantsHardTackle(const MatchPlayer* player) {
    return CONTROL_wantsHardTackle(player);
}
bool TeamAiForPlayers::stickDirection(const MatchPlayer* player, float* direction) {
    return tackle_controls_detail::stickDirection(player, direction);
}

} // namespace AI
