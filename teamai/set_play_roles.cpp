/*
 * Pairs the players of both teams with the rows of a set play and then starts each of them on his
 * part. SETPLAY_assignRoles stores the attacking side and fills the pairs in the shared set-play
 * state: fixed kick takers first, the others by a minimum-cost assignment. SETPLAY_start reads
 * those pairs, so it has to run after it; it names the restart taker, puts each paired player into
 * a state chosen by his row's group and records where the wall stands. The rows must already be in
 * the state when assignment begins.
 */
#include "teamai/set_play_roles.h"

#include <algorithm>
#include <cmath>

#include "match/match_player.h"
#include "match/match_state.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "players/set_play_states.h"
#include "system/game_maths.h"
#include "teamai/formation_index.h"
#include "teamai/substitutions.h"

namespace set_play_roles_detail {

using namespace AI;

// A designated player's cost for a kick group's second place, which keeps him free to take it.
constexpr int32_t kSecondKickerPenalty = 2000;
constexpr int32_t kAssignBudget = 100000;

bool isKickRow(const SetPlayRow& row) {
    return row.group && row.group->kind == SETPLAY_GROUP_KICK;
}

// A kick group's second (or later) participant in a group of two or more.
bool isSecondKicker(const SetPlayRow& row) {
    return isKickRow(row) && row.group->participantCount >= 2 && SETPLAY_participantIndex(row) > 0;
}

// Distances are measured from the player's place in the formation, not from where he happens to
// stand. His current position serves only when his slot is outside 0 to 10 or the side has no
// shape.
Vector3 formationPosition(const MatchPlayer* p) {
    if (p->formationSlot >= 0 && p->formationSlot <= 10)
        if (const Vector3* shape = FORMATION_shapePositions(p->side))
            return shape[p->formationSlot];
    return p->body.position;
}

bool isFixedTaker(int side, const MatchPlayer* p, const SetPlayRow& row, int playKind) {
    if (!isKickRow(row)) return false;
    const float* r = MATCH_state().restartPoint;
    if (playKind == 0) {
        // True when exactly one of the two coordinates is negative, with 0 counting as positive:
        // (-30, 50) selects designation 1, while (-30, -50) and (30, 50) select 0.
        const bool oneNegative = (r[0] < 0.0f) != (r[2] < 0.0f);
        return TEAM_getDesignatedPlayer(side, oneNegative ? 1 : 0) == p;
    }
    if (playKind == 1 || playKind == 2) {
        if (SETPLAY_participantIndex(row) != 0) return false;
        MatchPlayer* named = TEAM_getDesignatedPlayer(side, 2);
        // Designation 9 steps in only when 2 is null. If 2 names someone who is not among the
        // team's eligible players, no one is fixed to the kick and the cost assignment fills it.
        if (!named) named = TEAM_getDesignatedPlayer(side, 9);
        return named == p;
    }
    return false;
}

void assignTeam(int team, int attackingSide) {
    SetPlayState& s = SETPLAY_state();
    // Row list 0 belongs to the attacking side and list 1 to the other, whichever team number
    // attacks.
    const int rowSide = team == attackingSide ? 0 : 1;
    const TeamRecord& rec = MATCH_team(team);
    MatchPlayer* players[SETPLAY_ROWS];
    int n = 0;
    for (int i = 0; i < rec.count && n < SETPLAY_ROWS; ++i) {
        MatchPlayer* p = rec.players[i];
        if (p && p->role != 0 && !p->offPitch) players[n++] = p;
    }
    // Players and rows are cut to the same number. With 10 players and 8 rows the last two in team
    // order get no pair; with 8 players and 10 rows the last two rows stay empty.
    n = std::min(n, static_cast<int>(s.rowCount[rowSide]));
    s.pairCount[team] = 0;
    bool rowTaken[SETPLAY_ROWS] = {};
    bool playerTaken[SETPLAY_ROWS] = {};

    // 1. Designated takers keep their kick.
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < n; ++r) {
            if (rowTaken[r] || !isFixedTaker(team, players[i], s.rows[rowSide][r], s.kind))
                continue;
            // Marks both sides of the pair, so a row gets one player and, with the break, a player
            // one row. Each match removes one of each, which keeps the remaining cost matrix
            // square.
            rowTaken[r] = playerTaken[i] = true;
            s.pairs[team][s.pairCount[team]++] = {players[i], r};
            break;
        }

    // 2-3. Everyone else by the least total cost.
    int freePlayers[SETPLAY_ROWS], freeRows[SETPLAY_ROWS];
    int m = 0, mr = 0;
    for (int i = 0; i < n; ++i)
        if (!playerTaken[i]) freePlayers[m++] = i;
    for (int r = 0; r < n; ++r)
        if (!rowTaken[r]) freeRows[mr++] = r;
    if (m > 0 && m == mr) {
        MatchPlayer* designated2 = TEAM_getDesignatedPlayer(team, 2);
        MatchPlayer* designated9 = TEAM_getDesignatedPlayer(team, 9);
        int32_t costs[SETPLAY_ROWS * SETPLAY_ROWS];
        for (int a = 0; a < m; ++a) {
            const MatchPlayer* p = players[freePlayers[a]];
            const Vector3 from = formationPosition(p);
            for (int b = 0; b < m; ++b) {
                const SetPlayRow& row = s.rows[rowSide][freeRows[b]];
                const float dx = row.x - from.x, dy = row.y - from.y, dz = row.z - from.z;
                // A lower cost is better, so the attribute the row asks for is taken off the
                // distance. A distance of 400 with pace 60 costs 100; a distance of 250 would give
                // -50 and is raised to 0 below.
                float cost = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (row.participant->ability == 2)
                    cost -= 5.0f * static_cast<float>(PLAYER_getAttribute(p, ATTR_PACE, false));
                else if (row.participant->ability == 3)
                    cost -= 5.0f * static_cast<float>(PLAYER_getAttribute(p, ATTR_STRENGTH, false));
                int32_t c = static_cast<int32_t>(cost);
                if (c < 0) c = 0;
                // Added after the clamp, so that a strong attribute cannot absorb it: a cost of 0
                // becomes 2000.
                if (isSecondKicker(row) && (p == designated2 || p == designated9))
                    c += kSecondKickerPenalty;
                costs[a * m + b] = c;
            }
        }
        int32_t column[SETPLAY_ROWS] = {};
        ASSIGN_solveMinCost(costs, m, column, kAssignBudget);
        // The solver answers in positions within freeRows, not in row numbers. If a fixed taker
        // holds row 0, column 0 stands for row 1.
        for (int a = 0; a < m; ++a)
            s.pairs[team][s.pairCount[team]++] = {players[freePlayers[a]], freeRows[column[a]]};
    }

    // 4. Pairs in team order.
    auto teamOrder = [&rec](const SetPlayPair& x) {
        for (int i = 0; i < rec.count; ++i)
            if (rec.players[i] == x.player) return i;
        return rec.count;
    };
    // Fixed takers were appended first, so the list is put back into team order, the order in
    // which SETPLAY_start goes through it.
    std::stable_sort(
        s.pairs[team], s.pairs[team] + s.pairCount[team],
        [&](const SetPlayPair& x, const SetPlayPair& y) { return teamOrder(x) < teamOrder(y); });
}

} // namespace set_play_roles_detail

namespace AI {

namespace sprd = set_play_roles_detail;

void SETPLAY_assignRoles(int attackingSide) {
    SetPlayState& s = SETPLAY_state();
    // Any value other than 1 is stored as side 0, so the side can index the per-team arrays.
    s.attackingSide = attackingSide == 1 ? 1 : 0;
    for (int team = 0; team < 2; ++team)
        sprd::assignTeam(team, s.attackingSide);
}

void SETPLAY_start() {
    SetPlayState& s = SETPLAY_state();
    MatchState& ms = MATCH_state();
    const int attacker = s.attackingSide;
    // Sets the restart taker before any player is started. Should several first kickers be paired,
    // the last one in team order stays; without one the previous taker is left as he was.
    for (int i = 0; i < s.pairCount[attacker]; ++i) {
        const SetPlayRow& row = s.rows[0][s.pairs[attacker][i].row];
        if (sprd::isKickRow(row) && !sprd::isSecondKicker(row))
            ms.restartTaker = s.pairs[attacker][i].player;
    }
    for (int team = 0; team < 2; ++team) {
        const int rowSide = team == attacker ? 0 : 1;
        for (int i = 0; i < s.pairCount[team]; ++i) {
            MatchPlayer* p = s.pairs[team][i].player;
            const SetPlayRow& row = s.rows[rowSide][s.pairs[team][i].row];
            if (row.group->kind == SETPLAY_GROUP_WALL) {
                SETPLAY_startWall(p);
            } else if (row.group->kind == SETPLAY_GROUP_KICK) {
                // Tested before the play's kind, so in a play of kind 1 only the first kicker
                // starts a direct free kick. Without a play he becomes an ordinary set-play taker.
                if (sprd::isSecondKicker(row))
                    SETPIECE_startSecondKicker(p);
                else if (s.play && s.play->kind == 1)
                    SETPIECE_startDirectFreeKick(p);
                else
                    SETPIECE_startSetPlayTaker(p);
            } else {
                SETPLAY_startRun(p, row.group->kind == SETPLAY_GROUP_GUARD);
            }
        }
    }
    // The wall's ends: the run targets of the wall with the smallest and the largest x.
    const MatchPlayer* lo = nullptr;
    const MatchPlayer* hi = nullptr;
    for (int team = 0; team < 2; ++team) {
        const TeamRecord& rec = MATCH_team(team);
        for (int i = 0; i < rec.count; ++i) {
            const MatchPlayer* p = rec.players[i];
            if (!p || p->state != 44) continue;
            if (!lo || p->body.moveTarget.x < lo->body.moveTarget.x) lo = p;
            if (!hi || p->body.moveTarget.x > hi->body.moveTarget.x) hi = p;
        }
    }
    // One player alone is both ends, and the middle then has his x and z. With nobody in the wall,
    // the ends, the middle and the flag keep their earlier values.
    if (lo && hi) {
        const Vector3 a = lo->body.moveTarget, b = hi->body.moveTarget;
        s.wallEnds[0][0] = a.x;
        s.wallEnds[0][1] = a.y;
        s.wallEnds[0][2] = a.z;
        s.wallEnds[1][0] = b.x;
        s.wallEnds[1][1] = b.y;
        s.wallEnds[1][2] = b.z;
        // Halfway between the ends in x and z, with height set to 0: ends at x 2 and 6 give 4.
        s.wallMid[0] = (a.x + b.x) * 0.5f;
        s.wallMid[1] = 0.0f;
        s.wallMid[2] = (a.z + b.z) * 0.5f;
        s.restartFlags |= SETPLAY_RF_WALL;
    }
}

} // namespace AI
