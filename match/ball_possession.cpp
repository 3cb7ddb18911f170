#include "match/ball_possession.h"

#include <cstring>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/body_contact.h"

namespace ball_possession_detail {

bool gHeld = false;
AI::MatchPlayer* gCarrier = nullptr;

struct Payload {
    // As large as any payload the bus copies, whatever size a subscriber registered.
    unsigned char bytes[MatchEventBus::kMaxPayloadBytes] = {};
    void putI(int at, int32_t v) { std::memcpy(bytes + at, &v, 4); }
    void putF(int at, float v) { std::memcpy(bytes + at, &v, 4); }
};

int32_t handle(const AI::MatchPlayer* p) {
    const AI::BallWorldHooks& h = AI::BALL_hooks();
    return p && h.playerHandle ? h.playerHandle(p) : -1;
}

int teamOf(const AI::MatchPlayer* p) {
    const AI::BallWorldHooks& h = AI::BALL_hooks();
    return p && h.teamOf ? h.teamOf(p) : -1;
}

// A pass is judged by the first player other than its passer to play the ball: a team-mate in
// play completes it, whether he owns it, heads it on or shoots first time, and whatever his touch
// does next; an opponent, or a restart taker after the ball went out, leaves it an attempt that
// did not arrive. So a cross a team-mate heads at the keeper, or a pass the receiver miscontrols,
// counts as reaching him, as published figures count it. The passer's own launches leave his pass
// waiting; his owning the ball again ends it uncounted.
void settlePass(const AI::MatchPlayer* toucher, int toucherTeam, bool inPlay, bool owns) {
    AI::BallState& b = AI::BALL_get();
    const AI::MatchPlayer* passer = b.passer;
    if (!passer || (passer == toucher && !owns)) return;
    b.passer = nullptr;
    if (passer == toucher) return;
    const int side = teamOf(passer);
    if (side != 0 && side != 1) return;
    if (side == toucherTeam && inPlay)
        AI::STATS_recordPassCompleted(side, AI::PEOPLE_idOf(passer));
    else
        AI::STATS_recordPassLost(side, AI::PEOPLE_idOf(passer));
}

void postPlayer(int id, const AI::MatchPlayer* p) {
    Payload pl;
    pl.putI(0, handle(p));
    MatchEventBus::Fire(id, pl.bytes);
}

// A player standing in the third of the pitch that his team attacks.
bool inAttackingThird(const AI::MatchPlayer* p) {
    const AI::BallWorldHooks& h = AI::BALL_hooks();
    Vector3 at{};
    const int team = teamOf(p);
    if (!p || team < 0 || !h.positionOf || !h.attackEnd || !h.positionOf(p, &at)) return false;
    const float third = AI::FIELD_get().length / 6.0f;
    return h.attackEnd(team) ? at.z > third : at.z < -third;
}

} // namespace ball_possession_detail

namespace AI {

bool BALL_isHeldThisStep() {
    return ball_possession_detail::gHeld;
}
MatchPlayer* BALL_carrier() {
    return ball_possession_detail::gCarrier;
}
void BALL_setCarrier(MatchPlayer* player) {
    ball_possession_detail::gCarrier = player;
}
void BALL_clearCarry() {
    ball_possession_detail::gHeld = false;
    ball_possession_detail::gCarrier = nullptr;
}

namespace {

// Gives the player possession. taken: he takes the ball, rather than having it for the instant
// of a body's touch, which alone takes no shot off target.
bool giveBall(MatchPlayer* player, bool held, bool taken) {
    using namespace ball_possession_detail;
    if (!player) return false;
    BallState& b = BALL_get();
    const MatchState& match = MATCH_state();
    const bool inPlay = match.phase == PHASE_IN_PLAY;
    const bool alreadyOwner = b.owner == player;
    const int team = teamOf(player);

    // Possession passes to the other team.
    if (team != b.possessionTeam) {
        Payload pl;
        pl.putI(0, handle(player));
        int32_t flags = 0;
        if (inAttackingThird(player))
            flags |= POSSF_NEW_OWNER_ATTACKING_THIRD;
        else if (inAttackingThird(b.owner ? b.owner : b.previousOwner))
            flags |= POSSF_OLD_OWNER_ATTACKING_THIRD;
        if (inPlay) flags |= POSSF_IN_PLAY;
        pl.putI(16, flags);
        pl.putI(20, team);
        Vector3 at{};
        if (BALL_hooks().positionOf) BALL_hooks().positionOf(player, &at);
        pl.putF(24, at.x);
        pl.putF(28, at.y);
        pl.putF(32, at.z);
        MatchEventBus::Fire(EV_POSSESSION_CHANGE, pl.bytes);
        b.possessionTeam = team;
    }
    if (!alreadyOwner && inPlay && BALL_hooks().inShootingRange &&
        BALL_hooks().inShootingRange(player)) {
        Payload pl;
        pl.putI(0, handle(player));
        pl.putI(20, team);
        MatchEventBus::Fire(EV_OWNER_IN_RANGE, pl.bytes);
        MatchEventBus::Fire(EV_OWNER_IN_RANGE_DONE, nullptr);
    }
    b.flags &= ~(BALLF_WALL | BALLF_HELD);
    if (held) b.flags |= BALLF_HELD;
    if (!alreadyOwner) {
        // Taking the ball in play after his side's pass, or with his touch planned, is a
        // contact the referee judges for offside.
        if (inPlay && BALL_hooks().pendingContact && BALL_hooks().pendingContact(player))
            MATCH_onBallContactDue(player);
        b.possessionTick = match.tick;
        if (inPlay && taken) STATS_recordBallTaken(player, team, b.lastToucher);
        if (!b.owner) {
            if (b.previousOwner == player) b.previousOwner = b.ownerBeforeThat;
        } else {
            b.ownerBeforeThat = b.previousOwner;
            b.previousOwner = b.owner;
            if (b.holder == b.owner) b.holder = nullptr;
        }
        b.owner = player;
        b.lastToucher = player;
        b.lastTouch = player;
        settlePass(player, team, inPlay, true);
    }
    postPlayer(EV_BALL_OWNER_SET, player);
    return true;
}

} // namespace

bool BALL_setOwner(MatchPlayer* player, bool held) {
    return giveBall(player, held, true);
}

void BALL_releaseOwner(MatchPlayer* player, bool clearMarks, bool lost) {
    using namespace ball_possession_detail;
    (void)clearMarks; // the team records' possession marks belong to the team AI
    BallState& b = BALL_get();
    if (!player || b.owner != player) return;
    // Whatever kick was coming from the owner has been played or lost with the ball.
    KICK_clearKeeperAlerts();
    if (lost) postPlayer(EV_BALL_LOST, player);
    postPlayer(EV_BALL_RELEASED, player);
    b.ownerBeforeThat = b.previousOwner;
    b.previousOwner = b.owner;
    if (b.lastToucher == b.owner) b.lastToucher = nullptr;
    b.owner = nullptr;
    b.flags &= ~BALLF_HELD;
    if (b.holder == player) b.holder = nullptr;
}

void BALL_touchByBody(MatchPlayer* player) {
    if (giveBall(player, false, false)) BALL_releaseOwner(player, false, false);
}

void BALL_loseOwner(MatchPlayer* player) {
    BALL_releaseOwner(player, false, true);
}

void BALL_holdByOwner(MatchPlayer* player) {
    BallState& b = BALL_get();
    if (!player || b.owner != player) return;
    b.holder = player;
    ball_possession_detail::gHeld = true;
}

void BALL_setHeld(bool held) {
    BallState& b = BALL_get();
    if (held)
        b.flags |= BALLF_HELD;
    else
        b.flags &= ~BALLF_HELD;
}

void BALL_setLastToucher(MatchPlayer* player) {
    BALL_get().lastToucher = player;
}

int BALL_getTouchKind() {
    return BALL_get().comingTouchKind;
}

void BALL_setTouchKind(int kind) {
    BallState& b = BALL_get();
    b.previousTouchKind = b.touchKind;
    b.comingTouchKind = kind;
}

int BALL_getControllingTeam() {
    using namespace ball_possession_detail;
    const BallState& b = BALL_get();
    if (b.owner) {
        const int t = teamOf(b.owner);
        return t >= 0 ? t : 2;
    }
    if (b.position.y > 16.0f) return 2;
    if (b.lastToucher) {
        const int t = teamOf(b.lastToucher);
        return t >= 0 ? t : 2;
    }
    return 2;
}

MatchPlayer* BALL_getOwnerOrPrevious() {
    const BallState& b = BALL_get();
    if (b.owner) return b.owner;
    if (b.previousOwner) return b.previousOwner;
    return b.lastKicker;
}

bool BALL_isHeldForRestart(const MatchPlayer* player) {
    const int phase = MATCH_state().phase;
    return player && BALL_get().owner == player && phase >= PHASE_KICK_OFF &&
           phase <= PHASE_SHOOT_OUT;
}

void BALL_markPass(MatchPlayer* passer) {
    BALL_get().passer = passer;
}

void BALL_recordKicker(MatchPlayer* player, int touchKind) {
    using namespace ball_possession_detail;
    if (!player) return;
    BallState& b = BALL_get();
    const int team = teamOf(player);
    if (team == 0 || team == 1) b.lastKickerOfTeam[team] = player;
    b.lastKicker = player;
    b.lastTouch = player;
    b.touchKind = touchKind;
    settlePass(player, team, MATCH_state().phase == PHASE_IN_PLAY, false);
    BALL_reportLateChallenge(player);
}

void BALL_updateCarried() {
    using namespace ball_possession_detail;
    BallState& b = BALL_get();
    MatchPlayer* carrier = b.holder ? b.holder : gCarrier;
    if (!carrier) return;
    gCarrier = carrier;
    Vector3 at{};
    if (!BALL_hooks().carryPoint || !BALL_hooks().carryPoint(carrier, &at)) return;
    BALL_placeAt(at, true);
    gHeld = true;
}

void BALL_resolvePlayerContacts() {
    using namespace ball_possession_detail;
    gHeld = false;
    BallState& b = BALL_get();
    if (b.holder || gCarrier)
        BALL_updateCarried();
    else if (BALL_hooks().playerContacts)
        BALL_hooks().playerContacts();
    else
        BALL_checkBodyContacts();
}

} // namespace AI
