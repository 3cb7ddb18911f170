/*
 * Decides whether a defender can throw himself in front of a kick, and starts the clip if he can.
 * TACKLE_tryBlock works out when and along which heading the ball will be struck, then compares
 * the clips held by the team AI by how near their contact point comes to that line and how well
 * their entry speed suits him. A block in progress is recognised by state and clip column
 * together, which keeps a second team-mate from joining in. A refusal leaves the player's state
 * and clip untouched.
 */
#include "players/tackle/block.h"

#include <cmath>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/match_player.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tackle_records.h"
#include "system/game_maths.h"

namespace block_detail {

using AI::MatchPlayer;
using namespace tackle_common;

constexpr int kBlockColumn = 17;
constexpr int kActionState = 6;
constexpr float kRange = 240.0f;
constexpr int kFixedKickTicks = 8;
constexpr float kMaxHeight = 64.0f;
constexpr float kKickLine = 480.0f;
constexpr float kNearKick = 48.0f;
constexpr float kPlayable = 48.0f;

// The clips a kick of these kind flags may be met with.
uint32_t maskOfKick(int kind) {
    // Flags add up: kind 5 gives 0xC | 6 = 0xE. A kind with none of the three bits gives 0, which
    // no clip can match.
    uint32_t mask = 0;
    if (kind & 2) mask |= 2;
    if (kind & 1) mask |= 0xC;
    if (kind & 4) mask |= 6;
    return mask;
}

bool isBlockClip(const MatchPlayer* p) {
    // State 6 alone is not enough, since other actions such as the dive in jostle.cpp use it too.
    if (p->state != kActionState) return false;
    const Animation::Sequence* s = currentSequence(p);
    return s && s->Column() == kBlockColumn;
}

} // namespace block_detail

namespace AI {

namespace bd = block_detail;
using namespace tackle_common;

void TACKLE_createBlockSet() {
    PLAYERS_teamAi().destroyBlockSet();
    PLAYERS_teamAi().createBlockSet();
}

void TACKLE_destroyBlockSet() {
    PLAYERS_teamAi().destroyBlockSet();
}

int TACKLE_blockReactionTicks(const MatchPlayer* player) {
    switch (PLAYER_getAttributeClass(player, ATTR_MARKING)) {
    case ATTRCLASS_POOR:
        return 4;
    case ATTRCLASS_AVERAGE:
        return 3;
    case ATTRCLASS_GOOD:
        return 2;
    // Takes in every class not named above, so an unexpected value also reacts in 1 tick.
    default:
        return 1;
    }
}

bool TACKLE_isBlocking(const MatchPlayer* player) {
    return player && bd::isBlockClip(player);
}

bool TACKLE_noTeammateBlocking(const MatchPlayer* player) {
    for (int i = 1; i < teamCount(player->side); ++i) {
        const MatchPlayer* p = teamPlayer(player->side, i);
        if (p && p != player && bd::isBlockClip(p)) return false;
    }
    return true;
}

bool TACKLE_tryBlock(MatchPlayer* player, bool allowFlagged, bool fixedKick, bool ignoreHeight) {
    BallState& ball = BALL_get();
    MatchPlayer* kicker = ball.lastToucher;
    // Only a wall stands ready for a restart's kick before it is taken.
    if (!kicker || !player || (!fixedKick && BALL_isHeldForRestart(kicker))) return false;
    if (GEOM_groundDistance(player->body.position, ball.position) > bd::kRange) return false;
    if (!TACKLE_noTeammateBlocking(player)) return false;
    // The kick.
    int kickTick = now() + bd::kFixedKickTicks;
    float direction = PLAYER_getAngleToBall(kicker);
    int kind = 4;
    if (!fixedKick) {
        MatchPlayer* receiver = nullptr;
        if (!PLAYER_getPendingPass(kicker, &receiver, &direction, &kind)) return false;
        if (!PLAYER_getPlannedContactOf(kicker, &kickTick)) return false;
    }
    const int t = kickTick - now();
    // The ball must come at him.
    const float facing = player->body.facing;
    // Angles are in turns. He must face more or less against the kick, at least a quarter turn
    // away from its heading.
    if (std::fabs(wrap(facing - direction)) < 0.25f) return false;
    if (std::fabs(wrap(PLAYER_getAngleToBall(player) - facing)) > 0.25f) return false;
    if (!ignoreHeight && predictedBall(t).y > bd::kMaxHeight) return false;
    const int reaction = TACKLE_blockReactionTicks(player);
    const uint32_t mask = bd::maskOfKick(kind);
    const float speed = speedOf(player);
    const bool fast = speed > 1.5f;
    // Taken relative to his facing, to be comparable with the clip's entry travel.
    const float travel = wrap(travelDirection(player) - facing);
    const Vector3 kickPoint = ball.position;
    Vector3 lineEnd;
    GEOM_pointAtHeading(&kickPoint, bd::kKickLine, direction, &lineEnd);
    const Animation::Sequence* best = nullptr;
    // Speed differences of 4 or more are dropped below, so starting at 9 never turns down the
    // first clip on speed.
    float bestK = bd::kKickLine, bestV = 9.0f;
    PlayerTeamAi& team = PLAYERS_teamAi();
    for (int i = 0; i < team.blockClipCount(); ++i) {
        float entrySpeed = 0.0f, entryTravel = 0.0f;
        const Animation::Sequence* s = team.blockClip(i, &entrySpeed, &entryTravel);
        if (!s) continue;
        const uint32_t flags = s->Flags();
        if ((flags & 1u) && !allowFlagged) continue;
        if ((flags & mask) == 0) continue;
        const Animation::SequenceTag* tag = nullptr;
        if (!s->GetContactFrameTag(&tag)) continue;
        // The contact frame must come more than reaction + 3 ticks after the kick. With the kick 8
        // ticks off and contact at frame 15, an average marker passes (8 < 9) but a poor one does
        // not (8 < 8).
        if (!(t < tag->Frame() - reaction - 3)) continue;
        const float v = std::fabs(speed - entrySpeed);
        if (v >= 4.0f) continue;
        if (fast && std::fabs(wrap(travel - entryTravel)) >= 0.125f) continue;
        Vector3 c;
        GEOM_pointAtHeading(&player->body.position, Animation::ContactTagDistance(tag),
                            facing + Animation::ContactTagDirection(tag), &c);
        Vector3 q;
        GEOM_footOnLine(&q, kickPoint, lineEnd, c);
        const float k = GEOM_groundDistance(c, q);
        const float dx = c.x - kickPoint.x, dz = c.z - kickPoint.z;
        if (dx * dx + dz * dz <= bd::kNearKick * bd::kNearKick) continue;
        // Drops a clip that would meet the line behind the ball rather than ahead of it.
        if (std::fabs(wrap(MATH_atan2(q.x - kickPoint.x, q.z - kickPoint.z) - direction)) >
            1.0f / 12.0f)
            continue;
        // A clip may be slightly worse on one measure, but must pass on both. Against a best of 20
        // and 2.0, one at 26 and 1.0 wins, while one at 10 and 2.6 loses.
        const bool kOk = k < bestK || std::fabs(k - bestK) <= 8.0f;
        const bool vOk = v < bestV || std::fabs(v - bestV) <= 0.5f;
        if (kOk && vOk) {
            best = s;
            bestK = k;
            bestV = v;
        }
    }
    if (!best || bestK >= bd::kPlayable) return false;
    // Rounded up so that the tick count does not fall short of the clip.
    PLAYER_setState(player, bd::kActionState, true, int(std::ceil(durationOf(best))), 0);
    playClip(player, best, facing, blendOf(best), false);
    if (fixedKick) {
        if (TacklePlayerRecord* r = TACKLE_recordOf(player)) r->confidence /= 2;
        if (TacklePlayerRecord* r = TACKLE_recordOf(kicker)) r->confidence /= 2;
    }
    return true;
}

} // namespace AI
