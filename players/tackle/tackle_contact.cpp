/*
 * Judges what happens when two bodies meet in a challenge and runs the reaction that follows. A
 * contact record is filled from two balance rolls, the bone that was hit and the angle, and may be
 * handed to TACKLE_startReaction, which puts the player in state 34 and picks a clip or a delay.
 * From then on TACKLE_updateReaction must run every tick: sub-state 0 plays the clip or brakes, 1
 * waits, 2 turns back to the ball and 3 leaves. The steps share the player's ReactionWork, whose
 * subStart, delay and clipEndTick time them in match ticks.
 */
#include "players/tackle/tackle_contact.h"

#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/instances/transition_clip.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "match/rules/body_contact.h"
#include "match/situation.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/generic/injury.h"
#include "players/player_services.h"
#include "players/tackle/jostle.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_state.h"
#include "players/tackle/tackle_outside.h"
#include "system/game_random.h"

namespace tackle_contact_detail {

using AI::MatchPlayer;
using namespace tackle_common;

constexpr int kReactionState = 34;
constexpr int kReactionColumn = 16;
// Speed limits of the balance roll: up to 3.0 a player keeps his feet, and above 7.5 the outcome
// no longer depends on the random draw.
constexpr float kStillSpeed = 3.0f;
constexpr float kRushSpeed = 7.5f;
constexpr float kAvoidDistance = 48.0f;
constexpr int kAvoidLookAhead = 9;
constexpr float kAvoidCheckRange = 80.0f;
constexpr float kSteerAhead = 144.0f;
constexpr int kTurnLookAhead = 10;

const char* const kFoulSide[4] = {
    "POOR_TACKLING_FOUL_SIDE_CHANCE", "AVERAGE_TACKLING_FOUL_SIDE_CHANCE",
    "GOOD_TACKLING_FOUL_SIDE_CHANCE", "VERY_GOOD_TACKLING_FOUL_SIDE_CHANCE"};
const char* const kFoulBehind[4] = {
    "POOR_TACKLING_FOUL_BEHIND_CHANCE", "AVERAGE_TACKLING_FOUL_BEHIND_CHANCE",
    "GOOD_TACKLING_FOUL_BEHIND_CHANCE", "VERY_GOOD_TACKLING_FOUL_BEHIND_CHANCE"};
const char* const kStumbleDelay[4] = {"PTSTUMBLEDELAY_POOR", "PTSTUMBLEDELAY_AVG",
                                      "PTSTUMBLEDELAY_GOOD", "PTSTUMBLEDELAY_EX"};
const char* const kAvoidDelay[4] = {"PTAVOIDDELAY_POOR", "PTAVOIDDELAY_AVG", "PTAVOIDDELAY_GOOD",
                                    "PTAVOIDDELAY_EX"};

// Negative values and those above 2 share the last entry, so the index always fits the four-name
// setting tables.
int classIndex(int attributeClass) {
    return attributeClass >= 0 && attributeClass <= 2 ? attributeClass : 3;
}

// These bones decide two things: only a hit on one of them can become a foul, and the stumble
// search uses flag 0x100 for them.
bool isFoulBone(int bone) {
    return bone == 7 || bone == 8 || bone == 10 || bone == 11;
}

AI::ReactionWork* work(MatchPlayer* player) {
    AI::TacklePlayerRecord* r = AI::TACKLE_workRecord(player, kReactionState);
    return r ? &r->work.reaction : nullptr;
}

// Restarting subStart here is what lets each sub-state count its own delay from zero; do not write
// subState without it.
void setSub(MatchPlayer* player, AI::ReactionWork* w, int sub) {
    player->subState = sub;
    w->subStart = now();
}

int ticksInSub(const AI::ReactionWork* w) {
    return now() - w->subStart;
}

// The clip plays as the reaction; its end moves the sub-state on.
void playReactionClip(MatchPlayer* player, AI::ReactionWork* w, const Animation::Sequence* clip) {
    // The heading is worked out before playClip overwrites the body's facing.
    const float facing =
        AI::TACKLE_useTravelHeading(player) ? travelDirection(player) : player->body.facing;
    playClip(player, clip, facing, blendOf(clip), false);
    // Rounded up so that the last part of a frame still plays: a clip of 12.3 started at tick 100
    // ends at tick 113.
    const int length = int(std::ceil(durationOf(clip)));
    player->stateTimer = length;
    w->clipEndTick = now() + length;
}

// Where a player will be `ticks` ahead with his current animation (straight on at his speed
// without a controller).
Vector3 predictedPosition(const MatchPlayer* player, int ticks) {
    if (const Animation::PlayerController* c = AI::PLAYER_animController(player)) {
        Vector3 out;
        c->PredictPosition(float(ticks), &out);
        return out;
    }
    // Velocity is taken per tick, and the height stays as it is.
    Vector3 out = player->body.position;
    out.x += player->body.velocity.x * float(ticks);
    out.z += player->body.velocity.z * float(ticks);
    return out;
}

Vector3 lerp(const Vector3& a, const Vector3& b, float t) {
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Turns him back toward where the ball will be with a transition clip; false when none fits.
bool turnBack(MatchPlayer* player, AI::ReactionWork* w) {
    Animation::PlayerController* c = AI::PLAYER_animController(player);
    if (!c) return false;
    // Aims at the ball ten ticks ahead, since it may move on while he turns.
    const float wanted = AI::PLAYER_getAngleToPoint(player, predictedBall(kTurnLookAhead));
    Animation::SequenceInstanceRef clip = Animation::ChooseTransitionClip(
        c, wanted, wanted, 5.0f, 0.0625f, 0.0625f, 0.0625f, 2.0f, 4.0f, 1.0f / 9.0f);
    if (!clip) return false;
    // The length of the turn is what the chosen instance still has to play, which need not be the
    // whole sequence.
    const float left = clip->TimeLeft();
    c->Play(clip, player->body.facing, blendOf(clip->GetSequence()));
    player->stateTimer = int(std::ceil(left));
    w->clipEndTick = now() + int(std::ceil(left));
    return true;
}

} // namespace tackle_contact_detail

namespace AI {

namespace tcd = tackle_contact_detail;
using namespace tackle_common;

// Balance comes from three values: g grows with the attribute, k is 1 when both run along the line
// between them and 0 when both cross it, and m averages k with a random draw. Higher results are
// worse. With an attribute scale of 0.5, g is 0.875; head on (k = 1) at medium speed, a draw of
// 0.4 gives m = 0.7 and result 2, while 0.9 gives 0.95 and result 3.
int TACKLE_rollBalance(const MatchPlayer* a, const MatchPlayer* b) {
    const float g = 0.75f + 0.25f * PLAYER_getAttributeScale(a, ATTR_BALANCE);
    const float p = wrap(PLAYER_getAngleToPlayer(a, b) - travelDirection(a));
    const float q = wrap(PLAYER_getAngleToPlayer(b, a) - travelDirection(b));
    const float k = (std::fabs(MATH_cos(p)) + std::fabs(MATH_cos(q))) * 0.5f;
    // Drawn before the speed tests, so each call takes one number from the game's random sequence
    // even when the result ignores it.
    const float r = float(GAMERAND_next() % 1000) * 0.001f;
    const float m = (k + r) * 0.5f;
    const float s = speedOf(a);
    // Only a's own speed counts, so in one meeting a standing player can get 0 while the one
    // running into him gets 3.
    if (s > tcd::kRushSpeed) return g > k ? 2 : 3;
    if (s <= tcd::kStillSpeed) return 0;
    if (g > k) return g > m ? 1 : 2;
    return g > m ? 2 : 3;
}

bool TACKLE_rollFoul(const MatchPlayer* challenger, bool fromBehind) {
    const int c = tcd::classIndex(PLAYER_getAttributeClass(challenger, ATTR_TACKLING));
    const int chance = settingInt(fromBehind ? tcd::kFoulBehind[c] : tcd::kFoulSide[c]);
    // A draw of 0-99 below the chance: 0 never fouls, 100 always does.
    return int(GAMERAND_next() % 100) < chance;
}

// Rolls the challenger's balance, then the target's, then perhaps the foul. All three draw from
// the same random sequence, so changing their order changes the results of a match.
void TACKLE_fillContact(TackleContact* record, MatchPlayer* challenger, MatchPlayer* target,
                        int contactBone, bool noFoul) {
    *record = TackleContact{};
    record->contactBone = contactBone;
    record->challenger = challenger;
    record->target = target;
    record->challengerBalance = TACKLE_rollBalance(challenger, target);
    record->targetBalance = TACKLE_rollBalance(target, challenger);
    record->foulBone = tcd::isFoulBone(contactBone) ? 1 : 0;
    const int tb = record->targetBalance;
    // The roll gives 0 to 3; the value 4 is set by a forced injury in TACKLE_updateReaction.
    record->targetUnbalanced = (tb == 2 || tb == 3 || tb == 4) ? 1 : 0;
    const float seen = wrap(PLAYER_getAngleToPlayer(target, challenger) - target->body.facing);
    // More than a quarter turn off the target's facing counts as behind, which selects the other
    // table of foul chances.
    record->fromBehind = std::fabs(seen) > 0.25f ? 1 : 0;
    if (record->targetUnbalanced && record->foulBone && !noFoul) {
        // A target knocked to balance 3 outside the penalty area is a foul without a roll; inside
        // it the chance still decides.
        if (tb == 3 && !FIELD_isInPenaltyArea(target->body.position))
            record->isFoul = 1;
        else
            record->isFoul = TACKLE_rollFoul(challenger, record->fromBehind != 0) ? 1 : 0;
    }
}

void TACKLE_startReaction(MatchPlayer* player, MatchPlayer* opponent, int mode,
                          const TackleContact* record) {
    // A restart's taker cannot be knocked off the dead ball: he would leave the restart with
    // nobody to take it.
    if (!player || player->state == tcd::kReactionState || BALL_isHeldForRestart(player)) return;
    // The state is set and the work cleared before any field is written, so nothing of an earlier
    // challenge stays in the reaction.
    PLAYER_setState(player, tcd::kReactionState, false, 0, 0);
    TACKLE_clearWork(player);
    ReactionWork* w = tcd::work(player);
    if (!w) return;
    w->mode = mode;
    w->opponent = opponent;
    w->subStart = now();
    if (record) {
        w->contact = *record;
        // The reaction reads its own player's result from targetBalance, so a challenger who
        // reacts has the two roles and balances swapped.
        if (record->challenger == player) {
            w->contact.challenger = record->target;
            w->contact.target = record->challenger;
            w->contact.challengerBalance = record->targetBalance;
            w->contact.targetBalance = record->challengerBalance;
        }
    }
    BallState& ball = BALL_get();
    // He gives up the ball before the reaction begins, and is no longer its last toucher either.
    if (ball.owner == player) BALL_releaseOwner(player, false, true);
    if (ball.lastToucher == player) ball.lastToucher = nullptr;
    player->solidBody = 1;
    TACKLE_beginReaction(player);
}

// Also called a second time, when an avoiding player is hit and his mode turns from 0 to 1. If no
// stumble clip is found then, the clip end and delay already set stay in force.
void TACKLE_beginReaction(MatchPlayer* player) {
    ReactionWork* w = tcd::work(player);
    if (!w) return;
    const int balance = tcd::classIndex(PLAYER_getAttributeClass(player, ATTR_BALANCE));
    if (w->mode == 1) {
        const Animation::Sequence* clip = TACKLE_chooseStumbleAnimation(player);
        if (!clip) return;
        tcd::playReactionClip(player, w, clip);
        w->delay = settingInt(tcd::kStumbleDelay[balance]);
    } else if (w->mode == 0) {
        const Animation::Sequence* candidate =
            TACKLE_findReactionAnimation(16, tcd::kReactionColumn, player, w->opponent);
        // Without a usable sidestep he brakes instead; a null opponent also ends up here, because
        // no clip is found for him.
        if (TACKLE_isAvoidPathClear(candidate, player, w->opponent)) {
            tcd::playReactionClip(player, w, candidate);
        } else {
            w->avoidDeceleration = settingFloat("PTAVOIDDECEL");
            w->delay = settingInt(tcd::kAvoidDelay[balance]);
        }
    }
}

// Builds the search flags from the bone and the balance, for example bone 10 with balance 2 gives
// 0x100 + 0x800 = 0x900. Balance 0 means he keeps his feet, so there is no clip.
const Animation::Sequence* TACKLE_chooseStumbleAnimation(MatchPlayer* player) {
    ReactionWork* w = tcd::work(player);
    if (!w) return nullptr;
    const int bone = w->contact.contactBone;
    // Bones in neither group keep both bits, and the search then accepts only clips that carry
    // both.
    uint32_t flags = 0x300;
    if (tcd::isFoulBone(bone)) flags = 0x100;
    if (bone == 9 || bone == 12 || bone == 13 || bone == 14) flags = 0x200;
    switch (w->contact.targetBalance) {
    case 0:
        return nullptr;
    case 1:
        flags |= 0x400;
        break;
    case 2:
        flags |= 0x800;
        break;
    case 3:
    case 4:
        flags |= 0x1000;
        break;
    default:
        break;
    }
    return TACKLE_findReactionAnimation(flags, tcd::kReactionColumn, player, w->opponent);
}

const Animation::Sequence* TACKLE_findReactionAnimation(uint32_t flags, int column,
                                                        const MatchPlayer* player,
                                                        const MatchPlayer* opponent) {
    if (!player || !opponent) return nullptr;
    // The clip's direction tag is matched against the direction to the opponent, and clips whose
    // speed differs from his by 3.0 or more are left out.
    return bestDirectedClip(column, flags, 20, player->body.facing,
                            PLAYER_getAngleToPlayer(player, opponent), speedOf(player), 3.0f);
}

// Compares two futures nine ticks long, his present course and the clip's movement, both against
// the opponent's predicted path.
bool TACKLE_isAvoidPathClear(const Animation::Sequence* candidate, const MatchPlayer* player,
                             const MatchPlayer* opponent) {
    const Animation::ClipSequence* clip = asClip(candidate);
    if (!clip || !player || !opponent) return false;
    const int t = tcd::kAvoidLookAhead;
    const Vector3 c = tcd::predictedPosition(player, t);
    const Vector3 o = tcd::predictedPosition(opponent, t);
    float distance = 0.0f, direction = 0.0f;
    clip->GetMoveBetween(0.0f, float(t), 0.0f, false, &distance, &direction);
    Vector3 a;
    GEOM_pointAtHeading(&player->body.position, distance, player->body.facing + direction, &a);
    float dC = 1e30f, dA = 1e30f;
    // Samples at ticks 3, 6 and 9 and keeps the smallest distance of each course; the starting
    // positions are not compared.
    for (int i = 1; i <= 3; ++i) {
        const float f = float(i) / 3.0f;
        const Vector3 op = tcd::lerp(opponent->body.position, o, f);
        const float c1 = GEOM_groundDistance(tcd::lerp(player->body.position, c, f), op);
        const float a1 = GEOM_groundDistance(tcd::lerp(player->body.position, a, f), op);
        if (c1 < dC) dC = c1;
        if (a1 < dA) dA = a1;
    }
    // Both halves matter: the clip must keep 48 away, and the present course must come within 48,
    // or there is nothing to avoid. With a still opponent 60 ahead, running on 18 ends at 42 and
    // stepping 30 sideways never comes nearer than 60, so the clip is taken.
    return dA >= tcd::kAvoidDistance && dC <= tcd::kAvoidDistance;
}

void TACKLE_checkAvoidContact(MatchPlayer* player) {
    ReactionWork* w = tcd::work(player);
    MatchPlayer* opponent = w ? w->opponent : nullptr;
    // The distance test spares far players the body contact search.
    if (!opponent || groundDistance(player, opponent) > tcd::kAvoidCheckRange) return;
    int bone = 0;
    if (!TACKLE_findBodyContact(opponent, player, &bone)) return;
    // The opponent is recorded as the challenger, and noFoul keeps this meeting from becoming a
    // foul.
    TACKLE_fillContact(&w->contact, opponent, player, bone, true);
    w->mode = 1;
    TACKLE_beginReaction(player);
    if (w->contact.targetBalance == 3) {
        // When this player goes down, the opponent reacts as well, from a copy whose challenger
        // balance is moved off the extremes. 3 becomes 2, so he gets a lighter clip, and 0 becomes
        // 1, since 0 would find no clip. TACKLE_startReaction then swaps the roles in the copy.
        TackleContact other = w->contact;
        if (other.challengerBalance == 3) other.challengerBalance = 2;
        if (other.challengerBalance == 0) other.challengerBalance = 1;
        TACKLE_startReaction(opponent, player, 1, &other);
    }
}

int TACKLE_updateReaction(MatchPlayer* player) {
    ReactionWork* w = tcd::work(player);
    if (!w) return 0;
    player->solidBody = 1;
    Animation::PlayerController* c = PLAYER_animController(player);
    const bool clipPlays = w->clipEndTick != 0 && now() < w->clipEndTick;
    switch (player->subState) {
    case 0:
        if (w->mode == 0) {
            TACKLE_checkAvoidContact(player);
            // The contact check can end in other states' code, so the handler goes on only while
            // he is still in state 34.
            if (player->state != tcd::kReactionState) return 0;
        }
        if (w->clipEndTick != 0) {
            if (!clipPlays) {
                w->clipEndTick = 0;
                tcd::setSub(player, w, 1);
            }
            break;
        }
        {
            // No clip, so he runs straight on toward a point 144 ahead while the speed falls to 0.
            // The body and the controller get the same orders, so that a player without a
            // controller brakes too.
            Vector3 ahead;
            GEOM_pointAtHeading(&player->body.position, tcd::kSteerAhead, travelDirection(player),
                                &ahead);
            PLAYER_setMoveTarget(player, ahead);
            player->body.desiredSpeed = 0.0f;
            player->body.speedChangeRate = w->avoidDeceleration;
            if (c) {
                c->SetTargetPosition(ahead, 0);
                c->SetDesiredSpeed(0.0f);
                c->speedChangeRate = w->avoidDeceleration;
            }
        }
        if (tcd::ticksInSub(w) >= w->delay) {
            // The delay was spent on braking; zeroing it lets sub-state 1 pass on the next tick
            // instead of waiting a second time.
            w->delay = 0;
            tcd::setSub(player, w, 1);
        }
        break;
    case 1:
        // After a stumble clip the delay counts from the end of the clip, and steering stays off
        // until it is over.
        if (tcd::ticksInSub(w) < w->delay) {
            if (c) c->steeringEnabled = false;
            break;
        }
        if (c) c->steeringEnabled = true;
        // If no turning clip fits, sub-state 3 is set and he leaves in this same tick, because the
        // test for 3 comes after the switch.
        tcd::setSub(player, w, tcd::turnBack(player, w) ? 2 : 3);
        break;
    case 2:
        PLAYER_setMoveTarget(player, BALL_get().position);
        if (c) c->SetTargetPosition(BALL_get().position, 0);
        if (!clipPlays) {
            w->clipEndTick = 0;
            tcd::setSub(player, w, 3);
        }
        break;
    default:
        break;
    }
    if (player->subState != 3) return 0;
    // Leaving: a match situation may force an injury on him now.
    int forced = 0;
    if (SituationMode* situation = SITUATION_getActive())
        forced = SITUATION_takeFutureInjury(situation, player, false);
    if (forced > 0) {
        // The contact is rewritten as a hit on a foul bone with balance 4, so that the record
        // agrees with the injury applied below.
        w->contact.contactBone = 10;
        w->contact.targetUnbalanced = 1;
        w->contact.foulBone = 1;
        w->contact.targetBalance = 4;
        w->forcedInjurySeverity = forced;
        w->mode = 1;
        INJURY_apply(2, player, 0, forced, 0, true);
    }
    if (player->role == 0) {
        PLAYER_setState(player, 13, false, 0, 0);
        return 0;
    }
    if (TEAM_shouldTakeLooseBall(player) == 1) TRAP_startStand(player, 0);
    // Taking the loose ball may already have moved him to another state; closing down is only for
    // a player still in 34.
    if (player->state == tcd::kReactionState) TACKLE_startClosingDown(player);
    return 0;
}

} // namespace AI
