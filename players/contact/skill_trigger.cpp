#include "players/contact/skill_trigger.h"

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_people.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/game_random.h"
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

// The fake shot looks for opponents this close (octagonal distance).
constexpr float kFakeShotRange = 384.0f;
// Each player's fake-shot factor until the tackles lower it.
constexpr float kFakeShotFactor = 100.0f;

float absf(float v) {
    return v < 0.0f ? -v : v;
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

void SKILL_fakeShot(MatchPlayer* player) {
    TrapBlock* b = TRAP_block(player);
    if (!b) return;
    if (player->state == 28) {
        b->fakeShotInTrap = 1;
        return;
    }
    const int now = MATCH_state().tick;
    if (player->state != 27 || b->contestOpponent || b->trickUntilTick > now || b->trickPending)
        return;
    if (!PLAYER_isDribbling(player)) return;
    const float bearing = PLAYER_getAngleToBall(player);
    FakeShotView view = {};
    const MatchPlayer* target = nullptr;
    for (int i = 0; i < PEOPLE_playersOnPitch(1 - player->side); ++i) {
        const MatchPlayer* q = PEOPLE_playerAt(1 - player->side, i);
        if (!q) continue;
        const Vector3& p = player->body.position;
        const Vector3& o = q->body.position;
        if (GEOM_approxLength2D(o.x - p.x, o.z - p.z) > stt::kFakeShotRange) continue;
        const float g = GEOM_wrapTurns(PLAYER_getAngleToPoint(player, o) - bearing);
        if (stt::absf(g) > 0.25f) continue;
        if (!target || stt::absf(g) < stt::absf(view.offset)) {
            target = q;
            view.offset = g;
        }
    }
    const BallState& ball = BALL_get();
    view.left = true;
    if (target) {
        view.hasTarget = true;
        view.targetIsKeeper = target->role == 0;
        view.left = view.offset >= 0.0f;
        const Vector3& o = target->body.position;
        view.targetDeepAndCentral =
            stt::absf(o.z) > FIELD_get().length * 0.5f - 960.0f && stt::absf(o.x) <= 1056.0f;
    } else if ((ball.position.x < 0.0f) == (ball.position.z < 0.0f)) {
        view.left = false;
    }
    const float chance = SKILL_fakeShotChance(stt::kFakeShotFactor, stt::kFakeShotFactor, true);
    const char* name = SKILL_fakeShotName(view, chance, GAMERAND_range(0, 100));
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* move = bank ? bank->FindByName(name) : nullptr;
    if (!move) return;
    SKILL_setPending(player, move);
    b->trickUntilTick = now + int32_t(move->GetDuration());
}

} // namespace AI
