#include "players/contact/skill_trigger.h"

#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/contact/skill_moves.h"
#include "players/trap/trap_state.h"

namespace skill_trigger_detail {

// A first touch's own kick gives no trick until the ball has travelled this long.
constexpr int kFreshTouchTicks = 10;
// The button that holds the held moves: no controller reports it yet, so only the moves that
// need no button are drawn.
bool buttonHeld(const AI::MatchPlayer*) {
    return false;
}

} // namespace skill_trigger_detail

namespace AI {

namespace stt = skill_trigger_detail;

void SKILL_setPending(MatchPlayer* player, const Animation::Sequence* sequence) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return;
    b->trickPending = 1;
    b->trickSequence = sequence;
}

void SKILL_trigger(MatchPlayer* player, bool hasStick, float stickDirection, bool forced,
                   const Animation::Sequence* sequence, float value) {
    TrapBlock* b = TRAP_block(player);
    if (!b || (player->state != 27 && player->state != 28)) return;
    if (b->touchCount < 1 || b->contestOpponent) return;
    const BallState& ball = BALL_get();
    if (b->firstTouchSerial == ball.flightSerial && ball.ticksSinceLaunch < stt::kFreshTouchTicks)
        return;
    const int now = MATCH_state().tick;
    if (!forced) {
        if (!b->trickPending) b->facingAtStart = player->body.facing;
        if (hasStick) {
            const int q = SKILL_stickQuarter(stickDirection, b->facingAtStart);
            b->stickDirection = q;
            b->input.MarkNewest(SKILL_maskOfQuarter(q), now);
        }
    }
    if (b->trickUntilTick > now || b->trickPending) return;
    const Animation::Sequence* move = nullptr;
    if (forced) {
        move = sequence;
        b->trickValue = value;
    } else {
        move =
            SKILL_findGestureMoveIn(Animation::MainBank(), b->input,
                                    SKILL_pickTier(player, nullptr), stt::buttonHeld(player), now);
    }
    if (!move) return;
    b->trickForced = forced;
    SKILL_setPending(player, move);
    b->trickUntilTick = now + SKILL_blockTicks(move);
}

} // namespace AI
