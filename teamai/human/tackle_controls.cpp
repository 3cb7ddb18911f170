#include "teamai/human/tackle_controls.h"

#include "match/ball.h"
#include "match/match_player.h"
#include "players/player_states.h"
#include "players/tackle/tackle_outside.h"
#include "teamai/human/controller.h"
#include "teamai/human/user_actions.h"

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
    return PLAYER_canStartTackle(player) && ball.lastToucher &&
           ball.lastToucher->side != player->side;
}

bool CONTROL_wantsHardTackle(const MatchPlayer* player) {
    return CONTROL_isButton9Recent(player);
}

void HUMAN_installTackleHooks() {
    static constexpr TackleHumanHooks hooks = {
        .wantsChallenge = &HUMAN_wantsChallenge,
        .isButton7Down = &CONTROL_isButton7Down,
        .isButton11Down = &CONTROL_isButton11Down,
        .wantsHardTackle = &CONTROL_wantsHardTackle,
        .stickDirection = &tackle_controls_detail::stickDirection,
    };
    TACKLE_setHumanHooks(&hooks);
}

} // namespace AI
