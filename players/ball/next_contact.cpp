/*
 * Keeps one shared record of the next expected touch of the ball, and settles who wins when two
 * players contest it. Each player in state 27 or 28 holds his own planned tick and position in his
 * block; the shared record is chosen from those plans and a newly reported touch, and the ball's
 * last toucher is set along with it. Setting a contact can promote another receiver's earlier
 * plan, and withdrawing one can hand the record on. Ticks that have passed are ignored by readers
 * rather than erased, so use the query functions instead of the raw fields.
 */
#include "players/ball/next_contact.h"

#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/instances/dribble_instance.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace next_contact_detail {

using AI::MatchPlayer;

// The valid flag alone is not enough: it stays set after the tick has passed, so a reader must
// also compare the tick with the current one.
struct GlobalContact {
    bool valid = false;
    MatchPlayer* player = nullptr;
    int tick = 0;
    Vector3 position = {0.0f, 0.0f, 0.0f};
};
GlobalContact g_next;

int now() {
    return AI::MATCH_state().tick;
}

bool inControlOrTrap(const MatchPlayer* p) {
    return p && (p->state == 27 || p->state == 28);
}

// The earliest planned touch of the two sides' receivers (side 1 wins only when strictly
// earlier), leaving out a player who gives up his claim; null when neither has one. A planned
// tick already past is no claim, as for every other reader of planned contacts: a receiver's
// block keeps the tick of a touch he has made or missed until he plans another, and taken as the
// earliest it would replace a touch just planned with one that no longer counts.
MatchPlayer* earliestReceiver(const MatchPlayer* leaving = nullptr) {
    MatchPlayer* best = nullptr;
    int bestTick = 0;
    for (int side = 0; side < 2; ++side) {
        MatchPlayer* r = AI::TEAM_getBallReceiver(side);
        // Leaving out a player leaves out his whole side, since no second receiver is looked for
        // there.
        if (r == leaving) continue;
        const AI::BallControlBlock* b = r ? AI::BALLCONTROL_block(r) : nullptr;
        if (!b || b->plannedContactTick == 0 || b->plannedContactTick < now()) continue;
        if (!best || b->plannedContactTick < bestTick) {
            best = r;
            bestTick = b->plannedContactTick;
        }
    }
    return best;
}

// Naming the planned player as last toucher happens here, before he has reached the ball, so the
// two stay in step.
void setGlobal(MatchPlayer* player, int tick, const Vector3& position) {
    g_next.player = player;
    g_next.tick = tick;
    g_next.position = position;
    g_next.valid = true;
    AI::BALL_setLastToucher(player);
}

// A game random fraction in [0, 1]: the low 16 bits over 65535.
float randomFraction() {
    return float(GAMERAND_next() & 0xFFFFu) / 65535.0f;
}

// Closes a quarter of the gap to 1, so 0.2 becomes 0.4 and 1 stays 1. It can be applied repeatedly
// without leaving the range.
float raise(float r) {
    return 0.75f * r + 0.25f;
}

// The end a player defends (0: -z, 1: +z).
int ownEnd(const MatchPlayer* p) {
    return AI::END_defendedBy(AI::MATCH_team(p->side).direction);
}

} // namespace next_contact_detail

namespace AI {

namespace ncd = next_contact_detail;

// Only the shared record is cleared; plans in the players' blocks remain.
void NEXTCONTACT_reset() {
    ncd::g_next = ncd::GlobalContact();
}

bool BALL_getNextContact(MatchPlayer** player, int* tick, Vector3* position) {
    // A touch due on the current tick still counts as next.
    const bool valid = ncd::g_next.valid && ncd::g_next.tick >= ncd::now();
    if (player) *player = valid ? ncd::g_next.player : nullptr;
    if (tick) *tick = valid ? ncd::g_next.tick : 0;
    // Unlike player and tick, position is left unwritten when there is no contact, so the caller
    // must test the result before using it.
    if (position && valid) *position = ncd::g_next.position;
    return valid;
}

bool PLAYER_getPlannedContact(MatchPlayer** player, int* tick) {
    return BALL_getNextContact(player, tick, nullptr);
}

// Reads the player's own block, so it can report a plan even while someone else's earlier touch
// holds the shared record.
bool PLAYER_getPlannedContactOf(const MatchPlayer* player, int* tick, Vector3* position) {
    const BallControlBlock* b = ncd::inControlOrTrap(player) ? BALLCONTROL_block(player) : nullptr;
    const bool planned = b && b->plannedContactTick != 0 && b->plannedContactTick >= ncd::now();
    if (tick) *tick = planned ? b->plannedContactTick : 0;
    if (position && planned) *position = b->plannedContactPos;
    return planned;
}

void BALL_setNextContact(const NextContactRecord& record) {
    if (ncd::inControlOrTrap(record.player)) {
        BallControlBlock* b = BALLCONTROL_block(record.player);
        b->plannedContactTick = record.tick;
        b->plannedContactPos = record.position;
    }
    // The block is written first so that this search sees the new plan. If the report is for tick
    // 130 and another receiver plans 124, the shared record takes 124, while 130 stays in the
    // block for later. On equal ticks the reported player wins.
    MatchPlayer* earliest = ncd::earliestReceiver();
    const BallControlBlock* e = earliest ? BALLCONTROL_block(earliest) : nullptr;
    if (e && e->plannedContactTick < record.tick)
        ncd::setGlobal(earliest, e->plannedContactTick, e->plannedContactPos);
    else
        ncd::setGlobal(record.player, record.tick, record.position);
}

void PLAYER_withdrawContact(MatchPlayer* player) {
    if (!player) return;
    BallState& ball = BALL_get();
    if (ball.lastToucher == player) BALL_setLastToucher(nullptr);
    // When the shared record belongs to someone else, giving up a claim changes nothing beyond the
    // last toucher.
    if (!ncd::g_next.valid || ncd::g_next.player != player) return;
    ncd::g_next.valid = false;
    BALL_releaseOwner(player, false, true);
    // ball is a reference, so this sees the owner as the release above left him.
    if (ball.owner) {
        // The owner's own planned touch is the next contact again: his claim was set aside only
        // because the withdrawn one came first (a dribbler whose ball he has just trapped away,
        // still in ball control for that tick). Lost, it left the ball with no next contact
        // while his first touch rolled on, and the other side was sent to collect it.
        const MatchPlayer* earliest = ncd::earliestReceiver(player);
        if (earliest == ball.owner) {
            const BallControlBlock* e = BALLCONTROL_block(earliest);
            ncd::setGlobal(ball.owner, e->plannedContactTick, e->plannedContactPos);
            return;
        }
        BALL_setLastToucher(ball.owner);
        return;
    }
    // Another receiver's claim becomes the next contact (not his own, which he gives up).
    MatchPlayer* earliest = ncd::earliestReceiver(player);
    if (earliest) {
        const BallControlBlock* e = BALLCONTROL_block(earliest);
        ncd::setGlobal(earliest, e->plannedContactTick, e->plannedContactPos);
    }
}

// With both an owner and a last toucher, the latter's body position is used; otherwise the planned
// touch dropped to ground level, and failing that the ball itself.
void BALL_getContactPoint(Vector3* out) {
    const BallState& ball = BALL_get();
    Vector3 p;
    if (ball.owner && ball.lastToucher) {
        *out = ball.lastToucher->body.position;
    } else if (BALL_getNextContact(nullptr, nullptr, &p)) {
        *out = Vector3{p.x, 0.0f, p.z};
    } else {
        *out = ball.position;
    }
}

// Returns the first match in list order, not the nearest or earliest player.
MatchPlayer* TEAM_getBallReceiver(int side) {
    const int n = PEOPLE_playersOnPitch(side);
    for (int i = 0; i < n; ++i) {
        MatchPlayer* p = PEOPLE_playerAt(side, i);
        if (!p) continue;
        if (p->state == 28) return p;
        if (p->state != 27) continue;
        const BallControlBlock* b = BALLCONTROL_block(p);
        if (p->subState == 6) {
            // A header player is the receiver only until his contact frame has passed.
            const Animation::PlayerController* c = PLAYER_animController(p);
            Animation::SequenceInstanceRef cur =
                c ? c->Current() : Animation::SequenceInstanceRef();
            const Animation::SequenceTag* tag = nullptr;
            const Animation::Sequence* s = cur ? cur->GetSequence() : nullptr;
            // The contact frame itself still counts: with the tag at frame 12, time 12.0 keeps him
            // and 12.5 passes him over. Without a sequence or tag he stays the receiver.
            if (s && s->GetContactFrameTag(&tag) && cur->Time() > float(tag->Frame())) continue;
            return p;
        }
        // PLAYER_kickAtContact sets kickerMarked once the ball is launched, so he is no longer
        // waiting to receive it.
        if (p->subState == 2 && b->kickerMarked) continue;
        return p;
    }
    return nullptr;
}

// In state 27 the inContest flag decides, in state 28 a named opponent does, and state 37 counts
// by itself.
bool PLAYER_isInContest(const MatchPlayer* player) {
    if (!player) return false;
    if (player->state == 37) return true;
    if (player->state == 27) return BALLCONTROL_block(player)->inContest != 0;
    if (player->state == 28) return BALLCONTROL_block(player)->contestOpponent != nullptr;
    return false;
}

bool PLAYER_hasContestOpponent(const MatchPlayer* player) {
    return ncd::inControlOrTrap(player) && BALLCONTROL_block(player)->contestOpponent != nullptr;
}

// Without a dribble instance nothing is changed. The instance and the block both hold the
// shielding state and must be updated together; contestOpponent is separate and untouched.
bool PLAYER_setContest(MatchPlayer* player, bool on, float value, MatchPlayer* opponent) {
    Animation::PlayerController* c = PLAYER_animController(player);
    Animation::SequenceInstanceRef d =
        c ? c->GetDribbleInstance() : Animation::SequenceInstanceRef();
    if (!d) return false;
    BallControlBlock* b = BALLCONTROL_block(player);
    b->shieldOpponent = opponent;
    static_cast<Animation::DribbleInstance*>(d.Get())->SetShielding(on, opponent);
    b->inContest = on;
    b->shieldValue = value;
    return true;
}

bool PLAYER_isPlayingDribbleTouch(const MatchPlayer* player) {
    if (!player || player->state != 27) return false;
    const Animation::PlayerController* c = PLAYER_animController(player);
    Animation::SequenceInstanceRef d =
        c ? c->GetDribbleInstance() : Animation::SequenceInstanceRef();
    if (!d) return false;
    Animation::SequenceInstanceRef touch =
        static_cast<const Animation::DribbleInstance*>(d.Get())->GetCurrent();
    return touch && touch->Kind() == Animation::KIND_CLIP;
}

// Angles are in turns: 0 means the other is within 45 degrees of the facing, 1 more than 135
// degrees away, 2 and 3 the two sides. A difference of 0.2 gives 3.
int PLAYER_getRelativeClass(const MatchPlayer* player, const MatchPlayer* other) {
    const float r =
        GEOM_wrapTurns(player->body.facing - PLAYER_getAngleToPoint(player, other->body.position));
    const float a = r < 0.0f ? -r : r;
    if (a > 0.375f) return 1;
    if (r > 0.125f) return 3;
    if (r < -0.125f) return 2;
    return 0;
}

float PLAYER_contestStrength(const MatchPlayer* a, const MatchPlayer* b) {
    float e = ncd::randomFraction();
    const int cls = PLAYER_getRelativeClass(a, b);
    if (cls == 1) e = ncd::raise(e);
    const Vector3& at = a->body.position;
    float r = FIELD_isInPenaltyAreaOf(ncd::ownEnd(a), at) ? ncd::raise(e) : e;
    if (PLAYER_getAttributeClass(b, ATTR_HEADING) < PLAYER_getAttributeClass(a, ATTR_HEADING))
        r = ncd::raise(r);
    if (PEOPLE_humanControllers(b->side) == 0 &&
        SettingsDatabase::Instance().GetInt("OPTIONS/DIFFICULTY_LEVEL") == 0)
        r = ncd::raise(ncd::raise(r));
    // Halving comes last, so a player facing his opponent in the area he attacks cannot score
    // above 0.5, whatever raises he had.
    if (cls == 0 && FIELD_isInPenaltyAreaOf(1 - ncd::ownEnd(a), at)) r *= 0.5f;
    return r;
}

bool PLAYER_winsContest(MatchPlayer* player) {
    const BallControlBlock* blk =
        ncd::inControlOrTrap(player) ? BALLCONTROL_block(player) : nullptr;
    MatchPlayer* b = blk ? blk->contestOpponent : nullptr;
    if (!b) return true;
    int setPlaySide = -1;
    // When the running set play is his own side's, half of the draws lose outright, before
    // strengths are compared.
    if (BALLCONTROL_setPlayRunning(&setPlaySide) && setPlaySide == player->side &&
        GAMERAND_next() % 100 < 50)
        return false;
    // A tie goes to the player asked about.
    return PLAYER_contestStrength(b, player) <= PLAYER_contestStrength(player, b);
}

bool PLAYER_yieldToEarlierContact(MatchPlayer* player, int tick) {
    MatchPlayer* later[22];
    int laterCount = 0;
    for (int side = 0; side < 2; ++side) {
        const int n = PEOPLE_playersOnPitch(side);
        for (int i = 0; i < n; ++i) {
            MatchPlayer* p = PEOPLE_playerAt(side, i);
            if (!p || p == player) continue;
            const BallControlBlock* b = BALLCONTROL_block(p);
            // Each state has its own flag for a live claim, and the state is tested before the
            // block is read.
            const bool claims =
                (p->state == 27 && b->contactPlanned) || (p->state == 28 && b->trapContact);
            if (!claims || b->plannedContactTick == 0) continue;
            // At tick 100 with a touch wanted at 120, a rival plan for 115 or 120 makes him yield,
            // while 130 or an expired 95 is listed for dropping.
            if (b->plannedContactTick >= ncd::now() && b->plannedContactTick <= tick) return true;
            if (laterCount < 22) later[laterCount++] = p;
        }
    }
    // Rivals are dropped only after the full scan, so a yield leaves everyone's control unchanged.
    for (int i = 0; i < laterCount; ++i)
        BALLCONTROL_leave(later[i], false);
    return false;
}

} // namespace AI
