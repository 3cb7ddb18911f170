/*
 * Works out where each formation slot of both sides should stand for the current phase of play.
 * TEAMSHAPE_update picks a reference point and an attacking side, and recomputes the shape arrays
 * only when one of them has changed enough or the caller forces it. Throw-ins, penalties and a
 * defence facing a deep ball then adjust those arrays in place, so they depend on the general
 * computation having run first. The choices and the throw-in's named players are kept in one
 * shared record, which SHAPE_reset clears for a new match.
 */
#include "teamai/team_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_services.h"
#include "match/match_setup.h"
#include "match/setplay/set_play.h"
#include "match/pitch.h"
#include "players/player_services.h"
#include "teamai/cpu_team.h"
#include "teamai/formation_index.h"
#include "teamai/role_assignment.h"
#include "teamai/team_records.h"

namespace team_shape_detail {

using AI::MatchPlayer;

// newReference is what the latest update chose, while usedReference is what the present layout was
// computed from; the distance between them decides whether to recompute. attackingChanged covers a
// single update. The player pointers refer to match records and are not owned.
struct Shape {
    int attackingSide;
    int attackingSideChangeTick;
    MatchPlayer* referencePlayer;
    Vector3 newReference[2];
    Vector3 usedReference[2];
    Vector3 referenceBackup[2];
    int lastUpdateTick;
    MatchPlayer* lastReferencePlayer;
    int lastAttackingSide;
    Vector3 coverPoints[8];
    MatchPlayer* throwInTaker;
    MatchPlayer* receivers[3];
    MatchPlayer* markers[3];
    int restartNote;
    bool attackingChanged;
};
Shape g_shape;

// A match that is only a shoot-out starts with a shoot-out period.
bool shootOutOnly() {
    return AI::MATCH_periodTable().rows[0].kind == AI::PERIOD_KIND_SHOOT_OUT;
}

// Exactly zero gives 0, so a ball on a centre line puts no sign on the values multiplied by it.
float sign(float v) {
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// Height is ignored, and the length is an approximation.
float octagonal(const Vector3& a, const Vector3& b) {
    return AI::GEOM_approxLength2D(a.x - b.x, a.z - b.z);
}

// The tick is stamped only on a real change, so it marks the start of the current attacking spell.
// The flag makes TEAMSHAPE_update lay the shape out again.
void setAttackingSide(int side) {
    if (side != g_shape.attackingSide) {
        g_shape.attackingSide = side;
        g_shape.attackingSideChangeTick = AI::MATCH_state().tick;
        g_shape.attackingChanged = true;
    }
}

// The on-pitch player of a side holding a formation slot.
MatchPlayer* playerInSlot(int side, int slot) {
    // TEAM_playerAt gives null past the side's count, which ends the loop.
    for (int i = 0; MatchPlayer* p = AI::TEAM_playerAt(side, i); ++i)
        if (p->formationSlot == slot) return p;
    return nullptr;
}

// The fraction is dropped, so distances of 100.2 and 100.9 both count as 100 and tie.
int isqrtDistance(const Vector3& a, const Vector3& b) {
    const double dx = a.x - b.x, dz = a.z - b.z;
    return int(std::sqrt(dx * dx + dz * dz));
}

// The n slots of a side nearest a point, nearest first. Only a slot an on-pitch player holds
// counts: after a sending-off the slots held are no longer the first count of them, and a throw
// given to an empty slot would have nobody to take it.
int nearestSlots(int side, const Vector3& point, int n, int* out) {
    const Vector3* shape = AI::FORMATION_shapePositions(side);
    // Slots nobody holds start out as used, so they can never be picked.
    int used[11] = {};
    for (int s = 0; s < 11; ++s)
        used[s] = playerInSlot(side, s) ? 0 : 1;
    int found = 0;
    for (; found < n; ++found) {
        int best = -1, bestDistance = 0;
        for (int s = 0; s < 11; ++s) {
            if (used[s]) continue;
            const int d = isqrtDistance(shape[s], point);
            // The strict comparison lets the lower slot number win a tie.
            if (best < 0 || d < bestDistance) {
                best = s;
                bestDistance = d;
            }
        }
        // Fewer held slots than asked for ends the search early. Callers must use the returned
        // count, as the remaining entries of out are not written.
        if (best < 0) break;
        used[best] = 1;
        out[found] = best;
    }
    return found;
}

// Places the thrower on the restart point, up to three supporters around him and one marker by
// each supporter. It edits shape positions already computed for this phase.
void throwInLayout() {
    const AI::MatchState& ms = AI::MATCH_state();
    const Vector3 t{ms.restartPoint[0], 0.0f, ms.restartPoint[2]};
    const float hl = AI::FIELD_get().halfLength;
    for (int side = 0; side < 2; ++side) {
        Vector3* shape = AI::FORMATION_shapePositions(side);
        // The scaling about the throw point comes first because nearestSlots measures from these
        // same positions.
        for (int s = 0; s < 11; ++s)
            AI::FORMATION_scaleAbout(t, &shape[s], 1.0f, 0.95f);
    }
    const int thrower = ms.restartSide == 1 ? 1 : 0;
    const AI::TeamRecord& team = AI::MATCH_team(thrower);
    Vector3* shape = AI::FORMATION_shapePositions(thrower);
    int slots[4];
    const int n = nearestSlots(thrower, t, 4, slots);
    // Cleared before the early return below, so a side without any slot holder does not keep the
    // names from the previous throw.
    g_shape.throwInTaker = nullptr;
    for (MatchPlayer*& p : g_shape.receivers)
        p = nullptr;
    for (MatchPlayer*& p : g_shape.markers)
        p = nullptr;
    if (n == 0) return;
    shape[slots[0]] = t;
    g_shape.throwInTaker = playerInSlot(thrower, slots[0]);
    // The three supporters by how far forward they stand.
    const float d = AI::TEAM_attackSign(team);
    int support[3];
    const int m = n - 1;
    for (int i = 0; i < m; ++i)
        support[i] = slots[i + 1];
    // Multiplying by the attack direction puts the most advanced slot first for either end:
    // attacking towards -z, z values of -1000 and 500 become 1000 and -500, so -1000 leads. Equal
    // depths keep their nearest-first order.
    std::stable_sort(support, support + m,
                     [&](int a, int b) { return shape[a].z * d > shape[b].z * d; });
    // s is the touchline's side, so subtracting a multiple of s always moves infield. A throw at x
    // = -2000 puts the first spot at -1712. The spots run from ahead of the thrower to behind him,
    // matching the sorted supporters.
    const float s = t.x < 0.0f ? -1.0f : 1.0f;
    const Vector3 spots[3] = {{t.x - 288.0f * s, 0.0f, t.z + 624.0f * d},
                              {t.x - 960.0f * s, 0.0f, t.z + 48.0f * d},
                              {t.x - 336.0f * s, 0.0f, t.z - 528.0f * d}};
    for (int i = 0; i < m; ++i) {
        Vector3 spot = spots[i];
        // A spot too close to or beyond a goal line is held 48 units inside it and moved infield
        // by half of what was cut off: 200 units too deep gives 100 units infield.
        const float limit = hl - 48.0f;
        if (std::fabs(spot.z) > limit) {
            const float excess = std::fabs(spot.z) - limit;
            spot.z = spot.z > 0.0f ? limit : -limit;
            spot.x -= s * excess * 0.5f;
        }
        shape[support[i]] = spot;
        g_shape.receivers[i] = playerInSlot(thrower, support[i]);
    }
    // Markers: the defending side's three slots nearest the throw, paired in the same order.
    const int defender = 1 - thrower;
    const AI::TeamRecord& defence = AI::MATCH_team(defender);
    Vector3* dshape = AI::FORMATION_shapePositions(defender);
    int marks[3];
    // Capped at the number of supporters, so no marker is named without a receiver to mark.
    const int k = std::min(nearestSlots(defender, t, 3, marks), m);
    // Uses the throwing side's direction, not the defenders' own, so that both lists run the same
    // way and index i pairs marker with receiver.
    std::stable_sort(marks, marks + k,
                     [&](int a, int b) { return dshape[a].z * d > dshape[b].z * d; });
    // A point in front of the middle of the defended goal; each marker stands between it and his
    // receiver.
    const Vector3 goal{0.0f, 0.0f,
                       AI::TEAM_ownGoalZ(defence) > 0.0f ? hl - 144.0f : -(hl - 144.0f)};
    for (int i = 0; i < k; ++i) {
        Vector3 spot = shape[support[i]];
        const float dx = goal.x - spot.x, dz = goal.z - spot.z;
        const float len = std::sqrt(dx * dx + dz * dz);
        // The marker goes 144 units along the line to that point. With dx = -300 and dz = 400 the
        // length is 500 and the shift is (-86.4, 115.2). A zero length would divide by zero, so
        // the marker then takes the receiver's own spot.
        if (len > 0.0f) {
            spot.x += dx / len * 144.0f;
            spot.z += dz / len * 144.0f;
        }
        dshape[marks[i]] = spot;
        g_shape.markers[i] = playerInSlot(defender, marks[i]);
    }
}

// Sends up to six outfield slots per side to fixed places near the penalty, then moves the
// remaining positions clear of the spot and the goal area in front of it. Slot 0 keeps its
// computed position.
void penaltyLayout() {
    const AI::BallState& ball = AI::BALL_get();
    const float hl = AI::FIELD_get().halfLength;
    // Replaces the layout TEAMSHAPE_update has just computed: here both sides get the value 1,
    // which there goes to the side that is not attacking, and both use the ball as reference.
    AI::FORMATION_computeShapePositions(1, 1, ball.position, ball.position);
    const float end = ball.position.z >= 0.0f ? 1.0f : -1.0f;
    static const float kDefending[6][2] = {{1107, 2425}, {952, 2324},  {430, 2314},
                                           {-245, 2209}, {-750, 2324}, {-1107, 2480}};
    static const float kKicking[6][2] = {{1107, 2325}, {1107, 2050}, {530, 2324},
                                         {-346, 2227}, {-677, 2324}, {-1089, 2389}};
    const int kicker = AI::MATCH_state().restartSide == 1 ? 1 : 0;
    for (int side = 0; side < 2; ++side) {
        Vector3* shape = AI::FORMATION_shapePositions(side);
        const int count = std::min(AI::MATCH_team(side).count, 11);
        // Eleven or ten players fill all six places, nine fill five and seven fill three. With
        // four or fewer, n is not positive and nobody is sent.
        const int n = std::min(6, count - 4);
        int slots[10];
        int m = 0;
        for (int s = 1; s < 11; ++s)
            if (playerInSlot(side, s) && m < 10) slots[m++] = s;
        // Slots nearest the penalty end come first, so the first n are those with the least way to
        // go.
        std::stable_sort(slots, slots + m,
                         [&](int a, int b) { return shape[a].z * end > shape[b].z * end; });
        if (n > 0) {
            // Both tables run from high x to low x. Sorting the chosen slots the same way keeps
            // their left-to-right order, and with fewer than six the last rows stay empty.
            std::stable_sort(slots, slots + n,
                             [&](int a, int b) { return shape[a].x > shape[b].x; });
            const float(*spots)[2] = side == kicker ? kKicking : kDefending;
            for (int i = 0; i < n; ++i)
                shape[slots[i]] = Vector3{spots[i][0], 0.0f, spots[i][1] * end};
        }
    }
    // The tables are written for the +z end; end mirrors this depth, as it does theirs, for the
    // other goal.
    const float spotZ = (hl - 576.0f) * end;
    for (int side = 0; side < 2; ++side) {
        Vector3* shape = AI::FORMATION_shapePositions(side);
        for (int s = 1; s < 11; ++s) {
            Vector3& p = shape[s];
            const float dx = p.x, dz = p.z - spotZ;
            // Positions near the middle and within 960 units of the spot move back onto that
            // circle, on the side away from goal. At x = 100 the root is about 954.8, so z ends
            // that far short of the spot.
            if (std::fabs(p.x) < 240.0f && std::sqrt(dx * dx + dz * dz) < 960.0f)
                p.z = end * (hl - 576.0f - std::sqrt(960.0f * 960.0f - p.x * p.x));
            // Whatever is still inside this box at the penalty end is pulled out to its front
            // edge, with a margin of 32 units in depth and 16 in width.
            if (p.z * end > 0.0f && std::fabs(p.x) < 1056.0f + 16.0f &&
                std::fabs(p.z) > hl - 864.0f - 32.0f)
                p.z = end * (hl - 864.0f - 32.0f);
        }
    }
}

// Stretches or compresses the outfield depths linearly, so that the deepest held slot lands at g,
// in front of its own goal, and the most advanced lands a sixth of the pitch length beyond
// halfway.
void squeeze(int side) {
    const AI::TeamRecord& team = AI::MATCH_team(side);
    Vector3* shape = AI::FORMATION_shapePositions(side);
    // The slots held (after a sending-off they are no longer the first count of them).
    bool held[11] = {};
    for (int s = 1; s < 11; ++s)
        held[s] = playerInSlot(side, s) != nullptr;
    // Starting both at zero means the measured span always includes the halfway line, even when
    // the whole side stands in one half.
    float lo = 0.0f, hi = 0.0f;
    for (int s = 1; s < 11; ++s) {
        if (!held[s]) continue;
        lo = std::min(lo, shape[s].z);
        hi = std::max(hi, shape[s].z);
    }
    // Every outfield position on one line leaves no span to stretch: the shape stays as it is.
    if (hi - lo <= 0.0f) return;
    const AI::PitchGeometry& field = AI::FIELD_get();
    // Zero when called from TEAMSHAPE_update, because SHAPE_shouldSqueeze requires that value; a
    // larger one would move the deepest line further from goal.
    const float w = float(AI::CPUTEAM_getWithoutBall(side));
    const bool goalAtMinusZ = AI::TEAM_ownGoalZ(team) < 0.0f;
    for (int s = 1; s < 11; ++s) {
        if (!held[s]) continue;
        float& z = shape[s].z;
        if (goalAtMinusZ) {
            // With half length 3000, length 6000 and w = 0, g is -2136. If lo is -1500 and hi is
            // 500, a slot at z = 0 is three quarters along and goes to -2136 + 0.75 * 3136 = 216.
            const float g = -field.halfLength + 864.0f + 240.0f * w;
            z = g + (z - lo) / (hi - lo) * (field.length / 6.0f - g);
        } else {
            // The mirror image for a goal at +z: hi is now the deepest position and maps to g,
            // while lo maps to the far end.
            const float g = field.halfLength - 864.0f - 240.0f * w;
            z = g + (z - hi) / (lo - hi) * (-field.length / 6.0f - g);
        }
    }
}

} // namespace team_shape_detail

namespace AI {

namespace tsd = team_shape_detail;

void SHAPE_reset() {
    // A new match starts its own attack: the side and tick of the last match's attack would make
    // the new one's first seconds look like a spell that began in the future (a negative time
    // since the change), and a second match in one process would not repeat the first.
    tsd::g_shape = tsd::Shape{};
    // Set directly because the cleared record already names side 0 as attacking: setAttackingSide
    // would see no change for that side and leave the tick at zero.
    tsd::g_shape.attackingSideChangeTick = MATCH_state().tick;
    tsd::setAttackingSide(MATCH_state().restartSide == 1 ? 1 : 0);
}

int SHAPE_getAttackingSide() {
    return tsd::g_shape.attackingSide;
}
int SHAPE_getAttackingSideChangeTick() {
    return tsd::g_shape.attackingSideChangeTick;
}
Vector3 SHAPE_getReference(int side) {
    return tsd::g_shape.newReference[side == 1 ? 1 : 0];
}
// Holds the result of the latest throw-in layout, and keeps it after the throw until the next one
// or a reset.
MatchPlayer* SHAPE_getThrowInTaker() {
    return tsd::g_shape.throwInTaker;
}
// Index 0 is the most advanced supporter. Null for an index outside 0 to 2 or when the side had
// too few players to fill it.
MatchPlayer* SHAPE_getThrowInReceiver(int i) {
    return i >= 0 && i < 3 ? tsd::g_shape.receivers[i] : nullptr;
}
// Marker i belongs to receiver i.
MatchPlayer* SHAPE_getThrowInMarker(int i) {
    return i >= 0 && i < 3 ? tsd::g_shape.markers[i] : nullptr;
}
// Eight points, refreshed by every TEAMSHAPE_update call, even one that keeps the old layout.
const Vector3* SHAPE_getCoverPoints() {
    return tsd::g_shape.coverPoints;
}
int& SHAPE_restartNote() {
    return tsd::g_shape.restartNote;
}

// Chooses the point each side's shape is built around. The two sides get different points only for
// a goal kick or a ball in the goalkeeper's hands; otherwise they share one.
void SHAPE_updateReference(int phase) {
    tsd::Shape& s = tsd::g_shape;
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    const float hl = FIELD_get().halfLength;
    MatchPlayer* owner = ball.owner;
    const bool keeperHolds =
        owner && owner->role == 0 && ((ball.flags & BALLF_HELD) || owner->state == 22);
    if (phase == PHASE_GOAL_KICK || keeperHolds) {
        s.referencePlayer = nullptr;
        // A goal kick may have no ball owner, so the owner is read only in the other case, where
        // keeperHolds guarantees one.
        const int c = phase == PHASE_GOAL_KICK ? (ms.restartSide == 1 ? 1 : 0) : owner->side;
        const float f = TEAM_ownGoalZ(MATCH_team(c)) > 0.0f ? 1.0f : -1.0f;
        // With half length 3000 and the goal at +z, the side in possession is built around z = 600
        // in its own half and the opponents around z = -30, just across halfway.
        s.newReference[c] = Vector3{0.0f, 0.0f, 0.2f * hl * f};
        s.newReference[1 - c] = Vector3{0.0f, 0.0f, -0.01f * hl * f};
        return;
    }
    Vector3 reference{};
    const Vector3 restart{ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
    if (phase == PHASE_FREE_KICK) {
        s.referencePlayer = nullptr;
        const TeamRecord& kicking = MATCH_team(ms.restartSide == 1 ? 1 : 0);
        const TeamRecord& defending = *kicking.opponent;
        // A negative product means the ball is in the defenders' own half; exactly on halfway does
        // not count.
        const bool defendersHalf = TEAM_attackSign(defending) * restart.z < 0.0f;
        if (defendersHalf && SETPLAY_isInZone(ms.restartPoint)) {
            reference =
                Vector3{0.0f, 0.0f, TEAM_ownGoalZ(defending) > 0.0f ? hl - 576.0f : -(hl - 576.0f)};
        } else {
            const float d = TEAM_attackSign(kicking);
            const float e = std::fabs(ball.position.z - TEAM_ownGoalZ(kicking));
            reference.x = 0.3f * ball.position.x;
            // Within 2880 units of the kickers' own goal line the reference is a fixed depth
            // upfield; farther out it runs 1280 units ahead of the ball. With half length 3000,
            // attacking +z, a ball at -500 gives 1400 and one at 500 gives 1780.
            reference.z = e <= 2880.0f ? d * (hl - 1600.0f) : ball.position.z + 1280.0f * d;
        }
    } else if (phase == PHASE_CORNER) {
        s.referencePlayer = nullptr;
        reference = Vector3{0.0f, 0.0f, restart.z >= 0.0f ? hl - 576.0f : -(hl - 576.0f)};
    } else {
        MatchPlayer* contact = nullptr;
        int tick = 0;
        // A loose ball that a player is already due to reach is represented by that player's
        // position, not the ball's.
        if (!owner && PLAYER_getPlannedContact(&contact, &tick) && contact) {
            s.referencePlayer = contact;
            reference = contact->body.position;
        } else {
            s.referencePlayer = owner;
            BallPathEntry bounce{};
            // Inside a penalty area the ball's present position takes priority over its predicted
            // bounce.
            if (FIELD_isInPenaltyArea(ball.position))
                reference = ball.position;
            else if (BALLPATH_getFirstBounce(&bounce))
                reference = Vector3{bounce.x, 0.0f, bounce.z};
            else
                reference = ball.position;
        }
        s.newReference[0] = s.newReference[1] = reference;
        s.referenceBackup[0] = s.referenceBackup[1] = reference;
        return;
    }
    s.newReference[0] = s.newReference[1] = reference;
}

// True when the last toucher and the other side's receiver are both due at the ball at nearly the
// same time. Without a planned contact for each there is no contest.
bool SHAPE_isContestedLoose() {
    const MatchPlayer* toucher = BALL_get().lastToucher;
    if (!toucher) return false;
    MatchPlayer* receiver = TEAM_getBallReceiver(1 - toucher->side);
    if (!receiver) return false;
    int tT = 0, tR = 0;
    if (!PLAYER_getPlannedContactOf(toucher, &tT) || !PLAYER_getPlannedContactOf(receiver, &tR))
        return false;
    const int now = MATCH_state().tick;
    // The margin is a tenth of the toucher's remaining ticks, but at least 5. At tick 1000 with
    // his contact at 1100 it is 10, so a rival due from 1091 to 1109 contests the ball.
    return std::abs(tR - tT) < std::max((tT - now) / 10, 5);
}

// Decides in order of certainty: the restart side in a stoppage, then the owner's side, then the
// last toucher's, and finally the half where the ball is coming down.
void SHAPE_updateAttackingSide(int phase) {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    if (phase != PHASE_IN_PLAY) {
        tsd::setAttackingSide(ms.restartSide == 1 ? 1 : 0);
        return;
    }
    if (ball.owner) {
        tsd::setAttackingSide(ball.owner->side);
        return;
    }
    if (const MatchPlayer* t = ball.lastToucher) {
        const TeamRecord& team = TEAM_of(t);
        const bool ownThird =
            TEAM_attackSign(team) * t->body.position.z < -FIELD_get().length / 6.0f;
        // The last toucher's side keeps the attack on a loose ball, unless he stands in his own
        // third and the ball is contested; then it passes to the opponents.
        tsd::setAttackingSide(ownThird && SHAPE_isContestedLoose() ? 1 - t->side : t->side);
        return;
    }
    BallPathEntry bounce{};
    const float z = BALLPATH_getFirstBounce(&bounce) ? bounce.z : ball.position.z;
    // Team 0's own half, with z = 0 counted on the positive side.
    const bool team0Half = MATCH_team(0).direction == END_POS_Z ? z >= 0.0f : z < 0.0f;
    // A ball coming down in team 0's half counts as side 1 attacking, and the other way round.
    tsd::setAttackingSide(team0Half ? 1 : 0);
}

// Applies only to the side not attacking, while the ball is still in the attackers' own third.
bool SHAPE_shouldSqueeze(int side) {
    const int attacking = tsd::g_shape.attackingSide;
    if (side == attacking) return false;
    const TeamRecord& attackers = MATCH_team(attacking);
    const float z = BALL_get().position.z;
    if (!(TEAM_attackSign(attackers) * z < -FIELD_get().length / 6.0f)) return false;
    return CPUTEAM_getWithoutBall(side) == 0;
}

// force rebuilds the shape even when nothing has moved. Reference and attacking side are refreshed
// on every call, before any early return.
void TEAMSHAPE_update(int phase, bool force) {
    tsd::Shape& s = tsd::g_shape;
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    const PitchGeometry& field = FIELD_get();
    const float sx = tsd::sign(ball.position.x), sz = tsd::sign(ball.position.z);
    const float hl = field.halfLength, hw = field.halfWidth;
    s.coverPoints[0] = {sx, 0.0f, (hl - 336.0f) * sz};
    s.coverPoints[1] = {sx, 0.0f, (hl - 624.0f) * sz};
    s.coverPoints[2] = {-480.0f * sx, 0.0f, (hl - 336.0f) * sz};
    s.coverPoints[3] = {-864.0f * sx, 0.0f, (hl - 672.0f) * sz};
    s.coverPoints[4] = s.coverPoints[3];
    s.coverPoints[5] = {96.0f * sx, 0.0f, (hl - 672.0f) * sz};
    s.coverPoints[6] = {-48.0f * sx, 0.0f, (hl - 624.0f) * sz};
    s.coverPoints[7] = {(hw - 288.0f) * sx, 0.0f, (hl - 288.0f) * sz};

    // Cleared before the attacking side is evaluated, so that true below means it changed during
    // this very call.
    s.attackingChanged = false;
    SHAPE_updateReference(phase);
    SHAPE_updateAttackingSide(phase);
    // A goalkeeper holding the ball has the same effect as force: the shape is rebuilt on every
    // call.
    const bool held =
        (ball.owner && ball.owner->role == 0 && (ball.flags & BALLF_HELD)) ? true : force;

    if (phase == PHASE_KICK_OFF) {
        FORMATION_placeKickoffPositions();
        return;
    }
    if (phase == PHASE_SHOOT_OUT || tsd::shootOutOnly()) {
        const Vector3 origin{};
        FORMATION_computeShapePositions(0, 1, origin, origin);
        for (int side = 0; side < 2; ++side) {
            Vector3* shape = FORMATION_shapePositions(side);
            for (int slot = 0; slot < 11; ++slot) {
                // Draws both sides in around the centre of the pitch; the player in role 0 goes to
                // the exact centre.
                FORMATION_scaleAbout(origin, &shape[slot], 0.3f, 0.3f);
                const MatchPlayer* p = tsd::playerInSlot(side, slot);
                if (p && p->role == 0) shape[slot].x = shape[slot].z = 0.0f;
            }
        }
        return;
    }
    const bool still = tsd::octagonal(s.newReference[0], s.usedReference[0]) <= 8.0f &&
                       tsd::octagonal(s.newReference[1], s.usedReference[1]) <= 8.0f;
    // Small drifts of up to 8 units for both sides keep the present layout. On this path the later
    // lines only renew the notes on player, side and tick; no positions are recomputed.
    if (still && !s.attackingChanged && !held) {
        if (s.attackingSide == s.lastAttackingSide && ms.tick - s.lastUpdateTick < 61 &&
            s.referencePlayer == s.lastReferencePlayer)
            return;
        const bool ownerAttacks = ball.owner && ball.owner->side == s.attackingSide;
        if (phase == PHASE_IN_PLAY ||
            ((phase == PHASE_FREE_KICK || phase == PHASE_CORNER || phase == PHASE_THROW_IN) &&
             ownerAttacks)) {
            s.lastReferencePlayer = s.referencePlayer;
            s.lastAttackingSide = s.attackingSide;
            s.lastUpdateTick = ms.tick;
        }
        return;
    }
    // Recorded only when a layout is really computed, so slow movement adds up until it passes the
    // 8-unit limit.
    s.usedReference[0] = s.newReference[0];
    s.usedReference[1] = s.newReference[1];
    // The attacking side gets 0 and the other side 1.
    const int g0 = s.attackingSide == 1 ? 1 : 0;
    FORMATION_computeShapePositions(g0, 1 - g0, s.newReference[0], s.newReference[1]);
    // These adjustments change the computed positions in place and must follow the call above.
    if (phase == PHASE_THROW_IN) {
        tsd::throwInLayout();
    } else if (phase == PHASE_PENALTY) {
        tsd::penaltyLayout();
    } else if (phase == PHASE_IN_PLAY) {
        const int defending = 1 - s.attackingSide;
        if (SHAPE_shouldSqueeze(defending)) tsd::squeeze(defending);
    }
}

} // namespace AI
