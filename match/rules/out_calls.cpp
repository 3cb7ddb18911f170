// The referee's mistaken calls over the ball's lines: a ball that touched a line and came back is
// called out, and a ball just over a line is not seen going out. Both are bad decisions drawn
// against their chances (missed ball out, ball wrongly called out) within the match's budget.
#include <cmath>

#include "match/ball.h"
#include "match/ball_goal.h"
#include "match/ball_path.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/rules_common.h"
#include "system/game_random.h"

namespace out_calls_detail {

using namespace rules_common;

constexpr int kMissBallOut = 7;
constexpr int kCalledOut = 8;
// A missed out lasts this long at most, and the ball stays this near the lines.
constexpr int kMissTicks = 15;
constexpr float kMissReach = 10.0f;
// A line touch is called out only when the ball comes clear this soon after it.
constexpr int kCallTicks = 25;

// Whether the mistake of the kind is made now: in play, with the budget not spent, and a draw of
// 0..100 below its chance. No number is drawn at a chance of 0.
bool mistakeDrawn(int kind) {
    if (AI::MATCH_state().phase != AI::PHASE_IN_PLAY || !AI::REF_badDecisionsAvailable())
        return false;
    const int chance = AI::REF_badDecisionChance(kind);
    return chance > 0 && static_cast<int>(GAMERAND_next() % 101u) < chance;
}

bool nearTheLines(const Vector3& p) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    return std::fabs(p.x) < f.halfWidth + kMissReach && std::fabs(p.z) < f.halfLength + kMissReach;
}

// The end a point lies at (a z of exactly 0 counts as the -z end), as attackEnd counts them.
int endOf(const Vector3& p) {
    return p.z > 0.0f ? 1 : 0;
}

// The side the call goes against: the owner's, else the previous owner's.
AI::MatchPlayer* subject(const AI::BallState& b) {
    return b.owner ? b.owner : b.previousOwner;
}

// Whether the subject's team attacks the end on the same sign as the value.
bool attacksThatWay(const AI::MatchPlayer* player, float value) {
    const int attack = attackEnd(sideOf(player) < 0 ? 0 : sideOf(player));
    return value > 0.0f ? attack == 1 : attack == 0;
}

void post(int code, int playerWord, const AI::MatchPlayer* player, int flagWord, int flag) {
    AI::MatchEventRecord record = {};
    record.words[0] = code;
    record.words[playerWord] = AI::REF_handleOf(player);
    if (flagWord > 0) record.words[flagWord] = flag;
    MatchEventBus::Fire(118, &record);
}

} // namespace out_calls_detail

namespace AI {

namespace ocd = out_calls_detail;

bool REF_badCallBallOut(uint32_t stepFlags) {
    BallState& b = BALL_get();
    if (BALL_unlocks().invisibleWalls || b.missActive) return false;
    if (stepFlags & (BPF_POST | BPF_CROSSBAR | BPF_OUT)) {
        b.calledOutArmed = 0;
        return false;
    }
    const int now = MATCH_state().tick;
    if (stepFlags & BPF_ON_LINE) {
        if (!b.calledOutArmed) b.calledOutTick = now;
        b.calledOutArmed = 1;
        return false;
    }
    if (!b.calledOutArmed) return false;
    // Clear of the line again, on the pitch.
    b.calledOutArmed = 0;
    if (now - b.calledOutTick > ocd::kCallTicks || !ocd::mistakeDrawn(ocd::kCalledOut))
        return false;
    REF_spendBadDecision();
    const PitchGeometry& f = FIELD_get();
    const Vector3& at = b.previousPosition;
    const MatchPlayer* player = ocd::subject(b);
    const float r = b.radius;
    if (std::fabs(at.x) < f.goalHalfWidth) {
        // On the goal line between the posts.
        ocd::post(2, 1, player, 3, ocd::endOf(at) == rules_common::attackEnd(0) ? 1 : 0);
    } else if (std::fabs(at.z) > f.halfLength - 2.0f * r && std::fabs(at.z) < f.halfLength + r) {
        ocd::post(ocd::attacksThatWay(player, at.z) ? 5 : 6, 2, player, 0, 0);
    } else {
        ocd::post(4, 2, player, 0, 0);
    }
    return true;
}

bool REF_missBallOut(uint32_t stepFlags) {
    BallState& b = BALL_get();
    if (MATCH_state().phase != PHASE_IN_PLAY) {
        b.missActive = 0;
        return false;
    }
    const int now = MATCH_state().tick;
    const bool over = (stepFlags & BPF_OUT) != 0;
    if (!b.missActive) {
        if (!over || !ocd::nearTheLines(b.position) || !ocd::mistakeDrawn(ocd::kMissBallOut))
            return false;
        b.missActive = 1;
        b.missTick = now;
        return true;
    }
    if (over) {
        if (ocd::nearTheLines(b.position) && now - b.missTick <= ocd::kMissTicks) return true;
        // Too far or too long: he sees it after all, and the ball goes out.
        b.missActive = 0;
        return false;
    }
    // Still on the line: play goes on, as it would have anyway.
    if (stepFlags & BPF_ON_LINE) return false;
    // Back on the pitch without his having seen it leave: the mistake is made.
    b.missActive = 0;
    REF_spendBadDecision();
    const PitchGeometry& f = FIELD_get();
    const Vector3& at = b.previousPosition;
    const MatchPlayer* player = ocd::subject(b);
    if (std::fabs(at.x) < f.goalHalfWidth) {
        ocd::post(3, 2, player, 3, ocd::endOf(b.position) != rules_common::attackEnd(0) ? 1 : 0);
    } else if (std::fabs(at.x) - f.halfWidth > std::fabs(at.z) - f.halfLength) {
        ocd::post(9, 1, player, 0, 0);
    } else {
        ocd::post(ocd::attacksThatWay(player, at.x) ? 10 : 11, 1, player, 0, 0);
    }
    return false;
}

} // namespace AI
