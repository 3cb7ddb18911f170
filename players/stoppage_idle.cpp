/*
 * Keeps a player occupied while play is stopped, by means of a short queue of idle items built on
 * entry and then run one after another. STATE_stoppageIdle empties the player's queue, lets a
 * builder fill it according to the kind of stoppage, closes it with a rest and hands the current
 * item to its runner until that returns true. A runner keeps its progress in the item's stage and
 * acts through the body's move target, desired speed and facing, or by starting a clip. The queues
 * are shared static storage indexed by pitch slot, so an item must not be used after its queue is
 * rebuilt. Headings are fractions of a turn.
 */
#include "players/stoppage_idle.h"
#include "platform/maths.h"

#include <cmath>
#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/set_play_states.h"
#include "system/game_random.h"

namespace stoppage_idle_detail {

using namespace AI;

// A queue keeps its old contents after a stoppage, until sub-state 0 clears it for the next one.
IdleQueue g_queues[22];

// Bank cells of the stoppage clips.
constexpr int kClipRow = 1;
constexpr int kClipColumn = 8;
// Stoppage clip families of a stroll: a stroll, and one that ends facing the pitch centre.
constexpr uint32_t kStrollMask = 0x10u;
// The extra bit is the last group in kRelaxation, so when no clip turns him back the search falls
// back to the plain stroll mask.
constexpr uint32_t kStrollBackMask = 0x400010u;
// The arm goes up and down, and a walk starts, over this blend.
constexpr float kArmBlend = 20.0f;
// Leaving the stoppage, the walk takes over over this blend.
constexpr float kExitBlend = 4.0f;
// Groups of mask bits dropped in this order when no clip matches.
constexpr uint32_t kRelaxation[5] = {0x1c0c0u, 0x20e80u, 0x2000u, 0xfu, 0x400000u};

// Brings an angle in turns into the range from -0.5 up to but not including 0.5, the shortest way
// round: 0.7 becomes -0.3, and 0.5 becomes -0.5.
float wrap(float t) {
    return t - std::floor(t + 0.5f);
}

// Heading 0 points along +z and 0.25 along +x. The result lies at height 0 whatever the height of
// the start.
Vector3 ahead(const Vector3& from, float heading, float distance) {
    return Vector3{from.x + MATH_sin(heading) * distance, 0.0f,
                   from.z + MATH_cos(heading) * distance};
}

Vector3 insidePitch(Vector3 p, float margin) {
    FIELD_clampToPitchMargin(&p.x, &p.z, margin);
    return p;
}

void setTarget(MatchPlayer* p, const Vector3& target, float speed) {
    PLAYER_setMoveTarget(p, target);
    p->body.moveTargetActive = 1;
    // Without a positive maxSpeed there is no cap. A request for 9 with a maxSpeed of 7 gives 7,
    // and with a maxSpeed of 0 it stays 9.
    float limit = p->body.maxSpeed > 0.0f ? p->body.maxSpeed : speed;
    p->body.desiredSpeed = speed > limit ? limit : speed;
}

bool isGoalkeeper(const MatchPlayer* p) {
    return p->role == 0;
}

bool playingClip(const MatchPlayer* p) {
    return p->body.clipRemaining > 0.0f;
}

// Gives null when there is no queue or it is full, and the builders then drop the item silently.
// The zeroing matters to the runners: they start from stage 0 and read a zero timeLimit as no
// limit.
IdleItem* add(IdleQueue* q, int kind, int timeLimit) {
    if (!q || q->count >= IDLEQ_CAPACITY) return nullptr;
    IdleItem* item = &q->items[q->count++];
    std::memset(item, 0, sizeof(*item));
    item->kind = kind;
    item->timeLimit = timeLimit;
    return item;
}

// The stoppage kind is the phase, but for the end of a period, which stands for the restart set
// up next.
int stoppageKind() {
    const MatchState& ms = MATCH_state();
    return ms.phase == 8 ? ms.restartKind : ms.phase;
}

// The facing kept while coasting: bearing toward the travel when running hard, else the facing.
void coastFacing(MatchPlayer* p) {
    const float speed = p->body.speed;
    const float travel = p->body.locomotionHeading;
    if (speed > 3.0f) {
        const float gap = wrap(p->body.facing - travel);
        // More than a quarter turn off his travel, he is running backwards, so he eases by a
        // twentieth of the gap toward facing exactly backwards instead of spinning round. Facing
        // 0.4 with travel 0 aims at 0.5 and gives 0.405. Within a quarter turn he snaps to the
        // travel, and at speed 3 or below his facing is left alone.
        if (std::fabs(gap) > 0.25f)
            p->body.facing = wrap(p->body.facing + wrap(travel + 0.5f - p->body.facing) * 0.05f);
        else
            p->body.facing = travel;
    }
}

} // namespace stoppage_idle_detail

namespace AI {

namespace sid = stoppage_idle_detail;

IdleQueue* IDLEQ_of(const MatchPlayer* player) {
    const int slot = PLAYER_pitchSlot(player);
    return slot < 0 ? nullptr : &sid::g_queues[slot];
}

void IDLEQ_clear(IdleQueue* queue) {
    if (queue) std::memset(queue, 0, sizeof(*queue));
}

void IDLEQ_addWait(IdleQueue* queue, int steps) {
    // A rest without a limit never ends: a wait of no steps adds nothing.
    if (steps > 0) sid::add(queue, IDLE_REST, steps);
}

void IDLEQ_addWalk(const Vector3& point, IdleQueue* queue, float desiredSpeed, bool armFlag,
                   int timeLimit) {
    if (IdleItem* item = sid::add(queue, IDLE_WALK, timeLimit)) {
        item->destination = point;
        item->desiredSpeed = desiredSpeed;
        item->armFlag = armFlag;
    }
}

// The look point is copied into the item, so the caller may pass the address of a local. A null
// point leaves hasLookPoint at 0.
void IDLEQ_addClip(IdleQueue* queue, const Vector3* lookPoint, uint32_t clipMask, int timeLimit) {
    if (IdleItem* item = sid::add(queue, IDLE_CLIP, timeLimit)) {
        item->clipMask = clipMask;
        if (lookPoint) {
            item->lookPoint = *lookPoint;
            item->hasLookPoint = 1;
        }
    }
}

void IDLEQ_addStroll(IdleQueue* queue, const Vector3* lookPoint, bool armFlag, int timeLimit) {
    if (IdleItem* item = sid::add(queue, IDLE_STROLL, timeLimit)) {
        item->armFlag = armFlag;
        if (lookPoint) {
            item->lookPoint = *lookPoint;
            item->hasLookPoint = 1;
        }
    }
}

void IDLEQ_addFollow(IdleQueue* queue, MatchPlayer* followed, int timeLimit) {
    // The pointer itself is kept and read again on each step, so the target moves along with the
    // followed player.
    if (IdleItem* item = sid::add(queue, IDLE_FOLLOW, timeLimit)) item->followed = followed;
}

const Animation::Sequence* STOPPAGE_chooseClip(uint32_t mask, const MatchPlayer* player,
                                               const Vector3* lookPoint) {
    Animation::SequenceBank* bank = Animation::MainBank();
    if (!bank || !player) return nullptr;
    // All four low bits set together ask for a direction to be worked out. They are replaced by 0
    // for ahead, 1 or 2 for the two sides and 4 for behind, measured from his travel to the look
    // point: a difference of 0.2 gives 2, one of 0.4 gives 4. Without a look point the bits are
    // just cleared.
    if ((mask & 0xfu) == 0xfu) {
        uint32_t dir = 0;
        if (lookPoint) {
            const Vector3& at = player->body.position;
            const float bearing = MATH_atan2(lookPoint->x - at.x, lookPoint->z - at.z);
            const float d = sid::wrap(bearing - player->body.locomotionHeading);
            dir = (d < -0.375f || d > 0.375f) ? 4u : d < -0.125f ? 1u : d > 0.125f ? 2u : 0u;
        }
        mask = (mask & ~0xfu) | dir;
    }
    int next = 0;
    for (;;) {
        const Animation::Sequence* chosen = nullptr;
        uint32_t k = 0;
        const int32_t search = mask == 0 ? -1 : static_cast<int32_t>(mask);
        for (const Animation::Sequence* s =
                 bank->FindFirst(sid::kClipRow, sid::kClipColumn, search, true);
             s; s = bank->FindNext()) {
            // A clip must carry every bit of the mask. Once the mask is down to zero, whatever the
            // bank returns counts.
            if ((s->Flags() & mask) != mask) continue;
            // Reservoir choice: the k-th candidate replaces the choice with chance 1 / k.
            ++k;
            if (k * GAMERAND_next() < 65536u) chosen = s;
        }
        if (chosen) return chosen;
        // Groups that share no bit with the mask are skipped, as dropping them would repeat the
        // same search. For 0x20100 the first group is passed over and the second removes 0x20000,
        // leaving 0x100; if that fails too, no group is left and the result is null. Bits outside
        // the groups, such as 0x10, are kept to the end.
        while (next < 5 && (mask & sid::kRelaxation[next]) == 0)
            ++next;
        if (next >= 5) return nullptr;
        mask &= ~sid::kRelaxation[next++];
    }
}

void PLAYER_startArmUp(MatchPlayer* player) {
    // The state is tested here and not when the callback is scheduled, because it may have changed
    // in between.
    if (!player || player->state == 27 || player->state == 28) return;
    const Animation::MoveGroupSequence* group = PLAYER_currentMoveGroup(player);
    const Animation::MoveGroupSequence* armUp = PLAYER_moveGroups().armUp;
    if (group && armUp && group != armUp) PLAYER_switchMoveGroup(player, armUp, sid::kArmBlend);
}

void GOALIE_startArmUp(MatchPlayer* player) {
    if (!player) return;
    PLAYER_startArmUp(player);
    // The lowering is scheduled even if the arm did not go up. That does no harm, since
    // PLAYER_lowerArm acts only on a player who is in the arm-up group at that moment.
    PLAYER_scheduleCallback(player, &PLAYER_lowerArm, static_cast<int>(GAMERAND_range(20, 39)));
}

void PLAYER_lowerArm(MatchPlayer* player) {
    const Animation::MoveGroupSequence* armUp = PLAYER_moveGroups().armUp;
    if (player && armUp && PLAYER_currentMoveGroup(player) == armUp)
        PLAYER_switchMoveGroup(player, PLAYER_moveGroups().phase, sid::kArmBlend);
}

bool IDLEQ_runRest(MatchPlayer* p, int step, IdleItem* item) {
    // A limit of 10 lets steps 0 to 9 run and ends the item on the call with step 10. The other
    // runners read their limits the same way.
    if (item->timeLimit > 0 && step >= item->timeLimit) return true;
    const Vector3 target =
        sid::insidePitch(sid::ahead(p->body.position, p->body.locomotionHeading, 480.0f), 16.0f);
    float speed = p->body.speed < 0.5f ? 0.0f : p->body.speed;
    // Above 1.5 he keeps his present speed toward a point ahead of him, and at 1.5 or below he is
    // told to stop: 4 stays 4, while 1.2 becomes 0.
    if (p->body.speed <= 1.5f) speed = 0.0f;
    sid::setTarget(p, target, speed);
    sid::coastFacing(p);
    if (sid::isGoalkeeper(p)) {
        // A goalkeeper's rest ends in the call that starts it, whatever its limit, so the queue
        // moves straight on.
        p->body.desiredSpeed = 0.0f;
        return true;
    }
    return false; // an outfield player rests until the state ends
}

// Stage 0 waits for a running clip, then gives the target, speed and facing once. Stage 2 just
// watches the distance.
bool IDLEQ_runWalk(MatchPlayer* p, int step, IdleItem* item) {
    if (item->timeLimit > 0 && step >= item->timeLimit) return true;
    if (item->stage == 0) {
        if (sid::playingClip(p)) return false;
        // This comes before the arrival test, so a walk to the spot he already stands on still
        // raises the arm. IDLEQ_buildForStoppage uses that for a goalkeeper.
        if (item->armFlag)
            PLAYER_scheduleCallback(p,
                                    sid::isGoalkeeper(p) ? &GOALIE_startArmUp : &PLAYER_startArmUp,
                                    static_cast<int>(GAMERAND_range(15, 24)));
        // Starting slow and within 32 units counts as having arrived, which saves a tiny walk.
        // Once under way he must come within 16.
        if (p->body.speed <= 1.5f &&
            AI::GEOM_groundDistance(p->body.position, item->destination) <= 32.0f) {
            p->body.desiredSpeed = 0.0f;
            return true;
        }
        // He walks there in the walk group.
        const Animation::MoveGroupSequence* walk = PLAYER_moveGroups().walk;
        const Animation::MoveGroupSequence* group = PLAYER_currentMoveGroup(p);
        if (group && walk && group != walk) PLAYER_switchMoveGroup(p, walk, sid::kArmBlend);
        sid::setTarget(p, item->destination, item->desiredSpeed);
        p->body.facing = PLAYER_getAngleToPoint(p, item->destination);
        item->stage = 2;
        return false;
    }
    return AI::GEOM_groundDistance(p->body.position, item->destination) <= 16.0f;
}

// Chooses the clip in stage 0, starts it in stage 1 and waits for its end in stage 2, with a tick
// between stages. No matching clip ends the item at once, so the queue goes on to the next.
bool IDLEQ_runClip(MatchPlayer* p, int step, IdleItem* item) {
    if (item->timeLimit > 0 && step >= item->timeLimit) return true;
    switch (item->stage) {
    case 0:
        if (sid::playingClip(p)) return false;
        item->clip =
            STOPPAGE_chooseClip(item->clipMask, p, item->hasLookPoint ? &item->lookPoint : nullptr);
        if (!item->clip) return true;
        item->stage = 1;
        return false;
    case 1: {
        if (sid::playingClip(p)) return false;
        Animation::PlayerController* controller = PLAYER_animController(p);
        const Animation::ClipSequence* clip = nullptr;
        // Only a sequence of type 1 may be cast to ClipSequence, so the type is tested before the
        // cast.
        if (!controller || item->clip->TypeCode() != 1) return true;
        clip = static_cast<const Animation::ClipSequence*>(item->clip);
        controller->PlayClip(clip, p->body.facing, 1.0f, 0.0f, 6.0f, false);
        item->stage = 2;
        return false;
    }
    default:
        if (sid::playingClip(p)) return false;
        p->body.desiredSpeed = 0.0f;
        return true;
    }
}

// There are two ways through: with a clip, stages 0, 1 and 2; on foot, stage 0 and then 3, which
// is handled below the switch.
bool IDLEQ_runStroll(MatchPlayer* p, int step, IdleItem* item) {
    if (item->timeLimit > 0 && step >= item->timeLimit) return true;
    switch (item->stage) {
    case 0: {
        // The distance runs from 0 to 464 units in steps of 16, along the way he is already
        // travelling.
        const float distance = static_cast<float>(GAMERAND_range(0, 29)) * 16.0f;
        item->destination = sid::ahead(p->body.position, p->body.locomotionHeading, distance);
        sid::coastFacing(p);
        // Without a raised arm he strolls in a gesture clip (one that turns him back toward the
        // pitch when the stroll would leave it); else, or without such a clip, he walks.
        if (!item->armFlag) {
            const uint32_t mask =
                FIELD_isOnPitch(item->destination) ? sid::kStrollMask : sid::kStrollBackMask;
            item->clip =
                STOPPAGE_chooseClip(mask, p, item->hasLookPoint ? &item->lookPoint : nullptr);
            if (item->clip && item->clip->TypeCode() == 1) {
                item->stage = 1;
                return false;
            }
        }
        // This is taken before the destination is pulled inside the pitch, so without a look point
        // he faces the spot first drawn.
        if (!item->hasLookPoint) item->lookPoint = item->destination;
        // The self-lowering version is used here for outfield players too, so an arm raised in a
        // stroll comes down again without further help.
        if (item->armFlag)
            PLAYER_scheduleCallback(p, &GOALIE_startArmUp, static_cast<int>(GAMERAND_range(0, 29)));
        item->destination = sid::insidePitch(item->destination, 64.0f);
        sid::setTarget(p, item->destination, 1.5f);
        item->stage = 3;
        return false;
    }
    case 1: {
        if (sid::playingClip(p)) return false;
        Animation::PlayerController* controller = PLAYER_animController(p);
        if (!controller) return true;
        // The clip is aimed along his travel, not his facing, so he carries on the way he was
        // moving.
        const Vector3 toward = sid::ahead(p->body.position, p->body.locomotionHeading, 320.0f);
        controller->PlayClip(static_cast<const Animation::ClipSequence*>(item->clip),
                             PLAYER_getAngleToPoint(p, toward), 1.0f, 0.0f, 6.0f, false);
        // The end is timed by the match tick from the sequence's own duration, not by the body's
        // remaining clip time as in IDLEQ_runClip.
        item->expiryTick =
            MATCH_state().tick + static_cast<int32_t>(SEQUENCE_getDuration(item->clip));
        item->stage = 2;
        return false;
    }
    case 2:
        if (MATCH_state().tick < item->expiryTick) return false;
        // The clip is over: he coasts on to a stop.
        p->body.desiredSpeed = p->body.speed < 0.1f ? 0.0f : p->body.speed;
        sid::coastFacing(p);
        return true;
    default:
        break;
    }
    if (AI::GEOM_groundDistance(p->body.position, item->destination) > 16.0f) {
        // He turns by a twentieth of the remaining gap each step, so a gap of 0.2 turns him 0.01
        // at first and ever less after that. He can therefore walk one way while looking another,
        // for example at the ball.
        const float want = PLAYER_getAngleToPoint(p, item->lookPoint);
        p->body.facing = sid::wrap(p->body.facing + sid::wrap(want - p->body.facing) * 0.05f);
        return false;
    }
    p->body.desiredSpeed = 0.0f;
    return true;
}

bool IDLEQ_runFollow(MatchPlayer* p, int step, IdleItem* item) {
    if (item->timeLimit > 0 && step >= item->timeLimit) return true;
    MatchPlayer* f = item->followed;
    if (!f) return true;
    if (sid::playingClip(p)) return false;
    if (item->stage == 0) {
        // Near and slow at the start, he is done at once. After this first step the distance is
        // not tested again, so without a time limit the item holds the queue for as long as the
        // state lasts.
        if (p->body.speed <= 1.5f &&
            AI::GEOM_groundDistance(p->body.position, f->body.position) <= 32.0f)
            return true;
        p->body.desiredSpeed = 9.0f;
        item->stage = 1;
    }
    // The spot is 27.2 units from the followed player, a quarter turn off his facing, so they move
    // side by side. When he drops below speed 3 the follower is told to stop.
    const Vector3 target = sid::ahead(f->body.position, f->body.facing + 0.25f, 27.2f);
    sid::setTarget(p, target, f->body.speed < 3.0f ? 0.0f : 9.0f);
    p->body.facing = PLAYER_getAngleToPoint(p, target);
    return false;
}

// True means the player is dealt with, even if nothing was queued; he then gets just the closing
// rest. False passes him on to IDLEQ_buildFallback.
bool IDLEQ_buildForStoppage(IdleQueue* q, MatchPlayer* p) {
    const int kind = sid::stoppageKind();
    const BallState& ball = BALL_get();
    switch (kind) {
    case 1:
    case 2:
    case 3: {
        // Whoever last kicked the ball gets a gesture half of the time and otherwise simply rests.
        if (kind == 3 && ball.lastKicker == p) {
            if (GAMERAND_next() % 2 == 0) {
                IDLEQ_clear(q);
                IDLEQ_addClip(q, nullptr, 0x20100u, 0);
            }
            return true;
        }
        // A player near where the ball went out strolls with a raised arm.
        if (GAMERAND_range(0, 9) < 7) {
            const float d = AI::GEOM_groundDistance(p->body.position, ball.position);
            bool nearest = true;
            const TeamRecord& team = MATCH_team(p->side);
            for (int i = 0; i < team.count; ++i) {
                const MatchPlayer* q2 = team.players[i];
                if (q2 && q2 != p && q2->role != 0 &&
                    AI::GEOM_groundDistance(q2->body.position, ball.position) < d)
                    nearest = false;
            }
            // In seven cases out of ten the outfield player of his side nearest the ball goes.
            // Anyone else within 640 units, the goalkeeper included, goes half of the time. An
            // equal distance does not take the place from him, as the comparison is strict.
            if ((p->role != 0 && nearest) || (GAMERAND_next() % 2 == 0 && d <= 640.0f)) {
                IDLEQ_addStroll(q, &ball.position, true, 0);
                return true;
            }
        }
        return false;
    }
    case 10:
    case 11: {
        MatchPlayer* subject = nullptr;
        REFEREE_getDecision(&subject);
        if (subject == p) {
            IDLEQ_addClip(q, nullptr, 0x20100fu, 0);
            return true;
        }
        if (kind == 11 && subject && p->role == 0 && p->side != subject->side) {
            // The goalkeeper of the side opposite the subject is sent to where he already stands,
            // which serves to raise his arm, not to move him.
            IDLEQ_clear(q);
            IDLEQ_addWalk(p->body.position, q, 0.0f, true, 0);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool IDLEQ_buildFallback(IdleQueue* q, MatchPlayer* p) {
    const int kind = sid::stoppageKind();
    // When called from STATE_stoppageIdle, kind 6 comes from restartKind in phase 8, because phase
    // 6 itself leaves the state before a queue is built.
    if (kind == 6) {
        const float half = FIELD_get().halfLength * 0.5f;
        const int end = END_defendedBy(MATCH_team(p->side).direction); // the half he defends
        // An outfield player goes to the middle of the half he defends: with a halfLength of 800
        // that is z 400 or -400. The goalkeeper goes to the centre of the pitch.
        const Vector3 spot{0.0f, 0.0f, p->role == 0 ? 0.0f : (end == 1 ? half : -half)};
        IDLEQ_addWalk(spot, q, 9.0f, false, 0);
        return true;
    }
    // A stroll toward where his run takes him in 30 steps; off the pitch the queue is cleared.
    float dist = 0.0f, speed = 0.0f;
    PLAYER_predictRun(p, 30.0f, p->body.speed, &dist, &speed);
    const Vector3 to = sid::ahead(p->body.position, p->body.locomotionHeading, dist);
    if (!FIELD_isOnPitch(to)) IDLEQ_clear(q);
    // The predicted point serves as the look point. The length of the stroll is drawn later, by
    // IDLEQ_runStroll.
    IDLEQ_addStroll(q, &to, false, 0);
    return true;
}

int STATE_stoppageIdle(MatchPlayer* p) {
    const MatchState& ms = MATCH_state();
    // The phase is tested before anything else on every call, so a script is cut off wherever it
    // stands as soon as one of these phases begins.
    if (ms.phase == PHASE_GOAL_KICK || ms.phase == PHASE_FREE_KICK || ms.phase == 6 ||
        ms.phase == PHASE_IN_PLAY) {
        PLAYER_setState(p, 3, true, 0, 0);
        return 0;
    }
    IdleQueue* q = IDLEQ_of(p);
    if (!q) return 0;
    // Building falls through into running, so the first item starts in the same call.
    if (p->subState == 0) {
        // Coast to a stop where his run takes him, or stand.
        Vector3 stop = p->body.position;
        float speed = 0.0f;
        if (p->body.speed > 1.0f) {
            float dist = 0.0f, end = 0.0f;
            PLAYER_predictRun(p, 120.0f, 0.0f, &dist, &end);
            stop = sid::ahead(p->body.position, p->body.locomotionHeading, dist);
            speed = p->body.speed;
        }
        // An arm raised earlier may still be up, since an outfield player's arm after a walk has
        // no lowering scheduled.
        PLAYER_lowerArm(p);
        sid::setTarget(p, stop, speed);
        IDLEQ_clear(q);
        if (ms.practiceMode != 0) {
            // A draw of 0 adds no wait, and the stroll then comes first.
            IDLEQ_addWait(q, static_cast<int>(GAMERAND_range(0, 9)));
            IDLEQ_addStroll(q, nullptr, false, 0);
        } else if (IDLEQ_buildForStoppage(q, p)) {
            q->scenario = 1;
        } else if (IDLEQ_buildFallback(q, p)) {
            q->scenario = 2;
        }
        sid::add(q, IDLE_REST, 0);
        if (q->count == IDLEQ_CAPACITY && q->items[q->count - 1].kind != IDLE_REST) {
            // A full script still ends at rest.
            q->items[q->count - 1] = IdleItem{};
        }
        q->current = 0;
        q->step = 0;
        p->subState = 1;
    }
    if (p->subState == 1) {
        // When an item finishes, the next one starts in the same call with its step count back at
        // 0, so several short items can pass in one tick. An item of unknown kind counts as done
        // and is skipped.
        while (q->current < q->count) {
            IdleItem* item = &q->items[q->current];
            bool done = true;
            switch (item->kind) {
            case IDLE_REST:
                done = IDLEQ_runRest(p, q->step, item);
                break;
            case IDLE_WALK:
                done = IDLEQ_runWalk(p, q->step, item);
                break;
            case IDLE_CLIP:
                done = IDLEQ_runClip(p, q->step, item);
                break;
            case IDLE_STROLL:
                done = IDLEQ_runStroll(p, q->step, item);
                break;
            case IDLE_FOLLOW:
                done = IDLEQ_runFollow(p, q->step, item);
                break;
            default:
                break;
            }
            if (!done) {
                ++q->step;
                return 0;
            }
            ++q->current;
            q->step = 0;
        }
        // With the queue used up, later calls do nothing but test the phase. Goalkeepers get here
        // because their closing rest ends at once.
        p->subState = 2;
    }
    return 0;
}

void STATE_stoppageIdleExit(MatchPlayer* p) {
    if (!p) return;
    // A fresh walk from a stand replaces whatever gesture or stroll the idle left playing: a clip
    // left on would go on driving him after play resumed, deaf to every target he is given.
    Animation::PlayerController* controller = PLAYER_animController(p);
    const Animation::MoveGroupSequence* walk = PLAYER_moveGroups().walk;
    if (controller && walk) {
        Animation::SequenceInstanceRef stand =
            Animation::MakeInstance<Animation::MoveGroupInstance>(walk, 0.0f, 0.0f, 0.0f);
        // If no instance could be made, just the change of animation is skipped; the target,
        // facing and speed below are reset all the same.
        if (stand) controller->Play(stand, p->body.facing, sid::kExitBlend);
    }
    // His own position as the target, with a desired speed of 0, wipes out whatever walk or stroll
    // the queue had left on the body.
    PLAYER_setMoveTarget(p, p->body.position);
    p->body.moveTargetActive = 1;
    p->body.facing = PLAYER_getAngleToBall(p);
    p->body.desiredSpeed = 0.0f;
    p->solidBody = 1;
}

} // namespace AI
