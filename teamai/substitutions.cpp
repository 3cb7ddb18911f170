/*
 * Changes who is on the pitch and keeps the player records, the team sheet and the set-piece
 * takers in step. A substitution is first queued, then announced at a stoppage by
 * ApplyPendingSubstitutions, and made only when TEAM_replacePlayer is called for it. The queue,
 * the substitutions left and the changes still awaited live in one shared record that SUBS_reset
 * must fill before a match. Removal from the pitch goes another way: it closes up the roster and
 * reapplies the formation.
 */
#include "teamai/substitutions.h"

#include <cmath>

#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/situation.h"
#include "teamai/cpu_team.h"
#include "teamai/role_assignment.h"
#include "teamai/team_records.h"

namespace substitutions_detail {

using AI::MatchPlayer;

struct Queue {
    AI::SubstitutionRow rows[AI::SUBS_QUEUE_ROWS];
    uint8_t pending;
    int32_t remaining[2];
    MatchPlayer* lastEntered;
    int32_t ticks[2][AI::STATS_SUBSTITUTIONS];
    int32_t tickCount[2];
    // Changes announced for the substitution sequence and not yet made: while any is left the
    // referee's substitutions-pending flag stays set (the players leave and come on).
    struct Change {
        int32_t side, leaving;
    } changing[AI::SUBS_QUEUE_ROWS];
    int32_t changingCount;
};
Queue g_queue;

// Brings the referee's hold flag into line with changingCount and leaves the other hold bits
// alone. Call it after changing that count.
void setChangingFlag() {
    uint32_t& flags = AI::MATCH_state().holdFlags;
    if (g_queue.changingCount > 0)
        flags |= AI::HOLD_SUBS_PENDING;
    else
        flags &= ~static_cast<uint32_t>(AI::HOLD_SUBS_PENDING);
}

// Any value but 1 selects team 0, so a wrong side is not caught here.
TeamSheetTeam& sheet(int side) {
    return TEAMSHEET_get()->teams[side == 1 ? 1 : 0];
}

void setPending(int side, int id, uint8_t value) {
    if (TeamSheetPlayer* slot = sheet(side).findSlotByIdOrNull(id))
        slot->substitutionPending = value;
}

} // namespace substitutions_detail

namespace AI {

namespace sd = substitutions_detail;

// The allowance is set after the clearing, which would otherwise leave both sides with no
// substitutions.
void SUBS_reset() {
    sd::g_queue = sd::Queue{};
    sd::g_queue.remaining[0] = sd::g_queue.remaining[1] = SUBS_PER_SIDE;
}

bool SUBS_isPending() {
    return sd::g_queue.pending != 0;
}

int SUBS_getRemaining(int side) {
    return side == 0 || side == 1 ? sd::g_queue.remaining[side] : 0;
}

// Free rows are returned too, so the caller has to test active; null means the index is out of
// range.
const SubstitutionRow* SUBS_getRow(int i) {
    return i >= 0 && i < SUBS_QUEUE_ROWS ? &sd::g_queue.rows[i] : nullptr;
}

// Whether the two ids are found on the pitch decides the outcome: both swap places at once, one
// queues a substitution, neither does nothing. A swap costs no substitution.
int QueueSubstitution(int side, int idA, int idB) {
    if (side != 0 && side != 1) return SUBS_NOTHING;
    MatchPlayer* pA = TEAM_findPlayerById(side, idA);
    MatchPlayer* pB = TEAM_findPlayerById(side, idB);
    if (idA == idB || (pA && pA == pB)) return SUBS_NOTHING;
    if (pA && pB) {
        // The sheet is written while the records still hold their old roles. With A in role 5 and
        // B in role 12, A's slot gets 12 and B's gets 5; after the exchange below, each would get
        // his old role back.
        if (TeamSheetPlayer* a = sd::sheet(side).findSlotByIdOrNull(idA))
            a->inMatchPosition = pB->role;
        if (TeamSheetPlayer* b = sd::sheet(side).findSlotByIdOrNull(idB))
            b->inMatchPosition = pA->role;
        const int role = pA->role, slot = pA->formationSlot;
        pA->role = pB->role;
        pA->formationSlot = pB->formationSlot;
        pB->role = role;
        pB->formationSlot = slot;
        return SUBS_SWAPPED;
    }
    if (!pA && !pB) return SUBS_NOTHING;
    // A full queue or a side without substitutions left refuses the request rather than
    // overwriting a waiting one.
    if (sd::g_queue.remaining[side] <= 0) return SUBS_NONE_LEFT;
    SubstitutionRow* row = nullptr;
    for (SubstitutionRow& r : sd::g_queue.rows)
        if (!r.active) {
            row = &r;
            break;
        }
    if (!row) return SUBS_QUEUE_FULL;
    row->active = 1;
    row->side = side;
    // Whoever is on the pitch leaves, so the order of the two ids does not matter.
    row->leaving = pA ? idA : idB;
    row->entering = pA ? idB : idA;
    // The substitution is counted when it is queued, not when it is made: 3 becomes 2 here, and
    // SUBS_cancel brings it back to 3.
    --sd::g_queue.remaining[side];
    sd::g_queue.pending = 1;
    sd::setPending(side, idA, 1);
    sd::setPending(side, idB, 1);
    return SUBS_QUEUED;
}

// Frees the first waiting row for this player and gives the substitution back. Without such a row
// nothing changes, so it can be called for a player who has none.
void SUBS_cancel(int side, int leavingId) {
    for (SubstitutionRow& r : sd::g_queue.rows) {
        if (!r.active || r.side != side || r.leaving != leavingId) continue;
        sd::setPending(side, r.leaving, 0);
        sd::setPending(side, r.entering, 0);
        r = SubstitutionRow{};
        ++sd::g_queue.remaining[side];
        return;
    }
}

// Looks only at waiting rows: once ApplyPendingSubstitutions has handled a row, this is false even
// if the player has not left yet.
bool SUBS_isPlayerLeaving(const MatchPlayer* player) {
    if (!player) return false;
    for (const SubstitutionRow& r : sd::g_queue.rows)
        if (r.active && r.side == player->side && r.leaving == player->playerId) return true;
    return false;
}

// Goes by row order, not by side number; 2 means that no waiting row belongs to a side without
// human players.
int SUBS_getFirstCpuSide() {
    for (const SubstitutionRow& r : sd::g_queue.rows)
        if (r.active && MATCH_team(r.side).humanCount == 0) return r.side;
    return 2;
}

// Announces the waiting rows and empties the queue, but exchanges no players itself. For reason 2
// it also notes each announced change, which holds the referee until TEAM_replacePlayer strikes it
// off.
void ApplyPendingSubstitutions(int reason) {
    // Outside a throw-in or corner award the stoppage's sequence is over (the restart is being
    // set up): a change it never made is not waited for.
    if (reason != 2) {
        sd::g_queue.changingCount = 0;
        sd::setChangingFlag();
    }
    if (!sd::g_queue.pending) return;
    // The reason stays 0 unless a computer side has a row waiting.
    SubsAnnouncePayload announce{0};
    const int s = SUBS_getFirstCpuSide();
    if (s != 2) announce.reason = CPUSUB_getReason(s);
    MatchEventBus::Fire(EV_SUBS_ANNOUNCE, &announce);
    bool shown = false;
    MatchPlayer* subject = nullptr;
    const int decision = REFEREE_getDecision(&subject);
    for (SubstitutionRow& r : sd::g_queue.rows) {
        if (!r.active) continue;
        MatchPlayer* p = TEAM_findPlayerById(r.side, r.leaving);
        if (p) {
            // When the referee's decision 2 concerns the very player who should leave, his
            // substitution is given back instead of announced.
            if (decision == 2 && subject == p) {
                SUBS_cancel(r.side, r.leaving);
            } else {
                SubsShowPayload show{r.side, r.leaving, r.entering, uint8_t(reason == 2 ? 1 : 0)};
                // Noted before the event is fired, so that a listener making the change at once
                // finds the entry to strike off.
                if (reason == 2 && sd::g_queue.changingCount < SUBS_QUEUE_ROWS) {
                    sd::g_queue.changing[sd::g_queue.changingCount++] = {r.side, r.leaving};
                    sd::setChangingFlag();
                }
                MatchEventBus::Fire(EV_SUBS_SHOW, &show);
                shown = true;
            }
        }
        r.active = 0;
    }
    sd::g_queue.pending = 0;
    if (shown) MatchEventBus::Fire(EV_SUBS_SHOWN_ALL, &announce);
}

// The entering player takes over the record of the one leaving, and with it his role, formation
// slot and roster place. Nothing happens unless the one is on the pitch and the other on the
// sheet.
void TEAM_replacePlayer(int side, int leavingId, int enteringId) {
    MatchPlayer* p = TEAM_findPlayerById(side, leavingId);
    TeamSheetTeam& team = sd::sheet(side);
    TeamSheetPlayer* entering = team.findSlotByIdOrNull(enteringId);
    if (!p || !entering) return;
    // The handle numbers the records of both sides in one run: side 1, roster index 3 gives 14.
    SubsPlayerPayload changing{p->side * 11 + p->rosterIndex};
    MatchEventBus::Fire(EV_SUBS_PLAYER_CHANGING, &changing);
    for (int i = 0; i < sd::g_queue.changingCount; ++i) {
        const sd::Queue::Change c = sd::g_queue.changing[i];
        if (c.side != side || c.leaving != leavingId) continue;
        // The last entry fills the gap. Order is lost, but entries are found by side and id, not
        // by place.
        sd::g_queue.changing[i] = sd::g_queue.changing[--sd::g_queue.changingCount];
        sd::setChangingFlag();
        break;
    }
    TeamSheetPlayer* leaving = team.findSlotByIdOrNull(leavingId);
    // The new identity goes in first, because the calls below are given only the record.
    p->playerId = enteringId;
    p->index = team.findSlotIndexById(enteringId);
    p->injured = 0;
    p->substitutionRequested = 0;
    PLAYER_reapplyAttributes(p);
    PLAYER_resetAt(p, nullptr, 8, true);
    PLAYER_reloadFitness(p);
    entering->substitutionPending = 0;
    entering->inMatchPosition = p->role;
    if (leaving) {
        leaving->inMatchPosition = TEAMSHEET_POSITION_BENCH;
        leaving->substitutionPending = 0;
    }
    STATS_logSubstitution(side, leavingId, enteringId);
    if (sd::g_queue.tickCount[side] < STATS_SUBSTITUTIONS)
        sd::g_queue.ticks[side][sd::g_queue.tickCount[side]++] = MATCH_state().tick;
    // Comes after the sheet update, since it judges the takers by their sheet slots.
    TEAM_checkDesignatedPlayers(side);
    sd::g_queue.lastEntered = p;
    SubsDonePayload done{side, leavingId, enteringId};
    MatchEventBus::Fire(EV_SUBS_DONE, &done);
    if (MATCH_team(side).humanCount == 0) CPUTEAM_reapplyFormation(side);
}

// False means either that nobody was removed or that the side has fallen below seven; in the
// second case the roster has already changed, but sheet and formation are left as they were.
bool TEAM_removePlayerFromPitch(int side, int id) {
    if (side != 0 && side != 1) return false;
    TeamRecord& team = MATCH_team(side);
    int i = -1;
    for (int k = 0; k < team.count; ++k)
        if (team.players[k]->playerId == id) i = k;
    // Nobody of that id on the pitch: nothing to remove.
    if (i < 0) return false;
    // The player who leaves is the one taken out of the roster, even when the side falls below
    // seven and forfeits (false): the others stay on in their order.
    MatchPlayer* removed = team.players[i];
    // A substitution waiting for him can no longer happen, so the side gets it back.
    SUBS_cancel(side, id);
    // Everyone behind him moves up one and rosterIndex follows the array: after removing index 4,
    // the old 5 becomes 4. His own record goes to the last place, so no pointer is lost.
    for (int k = i; k < TEAM_MAX_PLAYERS - 1; ++k) {
        team.players[k] = team.players[k + 1];
        team.players[k]->rosterIndex = k;
    }
    team.players[TEAM_MAX_PLAYERS - 1] = removed;
    removed->rosterIndex = TEAM_MAX_PLAYERS - 1;
    removed->offPitch = 1;
    team.count -= 1;
    if (team.count < 7) return false;
    if (TeamSheetPlayer* slot = sd::sheet(side).findSlotByIdOrNull(id))
        slot->position = TEAMSHEET_POSITION_NONE;
    ApplyFormationRoles(side, FORMATION_getByListIndex(sd::sheet(side).formationId));
    if (SituationMode* s = SITUATION_getActive()) SITUATION_updateFutureInjuries(s, side);
    TEAM_checkDesignatedPlayers(side);
    return true;
}

void TEAM_removeUnlistedPlayers() {
    // Seven a side: each side keeps its goalkeeper and six players drawn from the situation's
    // lists (one of the forwards, two midfielders, three defenders; gaps filled from the others).
    static const SituationRequest kKeep[6] = {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}};
    SITUATION_rebuildBands();
    for (int side = 0; side < 2; ++side) {
        MatchPlayer* keep[6] = {};
        SITUATION_selectPlayers(kKeep, 6, side, keep, true);
        MatchPlayer* leaving[TEAM_MAX_PLAYERS] = {};
        int n = 0;
        // The leavers are collected first and removed afterwards, because each removal shifts the
        // roster this loop walks through.
        for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i) {
            if (p->role == 0) continue;
            bool kept = false;
            for (MatchPlayer* k : keep)
                kept = kept || k == p;
            if (!kept) leaving[n++] = p;
        }
        for (int i = 0; i < n; ++i) {
            // This mark keeps him from being chosen later by TEAM_findSheetPlayerForRole.
            if (TeamSheetPlayer* slot = sd::sheet(side).findSlotByIdOrNull(leaving[i]->playerId))
                slot->leftThePitch = 1;
            TEAM_removePlayerFromPitch(side, leaving[i]->playerId);
        }
    }
    SITUATION_rebuildBands();
}

// Returns the id of the cheapest fit, or -1 when nobody qualifies. With benchOnly it searches the
// bench alone, otherwise everyone but the bench. On equal cost the earlier sheet slot wins.
int TEAM_findSheetPlayerForRole(int side, int role, bool benchOnly) {
    if (side != 0 && side != 1) return -1;
    TeamSheetTeam& team = sd::sheet(side);
    float best = 100000.0f;
    int found = -1;
    for (const TeamSheetPlayer& slot : team.players) {
        if (slot.playerId == 0 || slot.substitutionPending || slot.leftThePitch) continue;
        const int code = slot.effectivePosition();
        if (code == TEAMSHEET_POSITION_NONE || slot.preferredPosition == 0) continue;
        if (benchOnly ? code != TEAMSHEET_POSITION_BENCH : code == TEAMSHEET_POSITION_BENCH)
            continue;
        const int nat = slot.preferredPosition;
        // One line away costs 4, more than three lanes within the right line. The attribute only
        // separates near-equal fits: a value of 80 takes off 0.08.
        const float cost = float(4 * std::abs(ROLE_line(nat) - ROLE_line(role)) +
                                 std::abs(ROLE_lane(nat) - ROLE_lane(role))) -
                           0.001f * float(slot.attributes[0]);
        if (cost < best) {
            best = cost;
            found = slot.playerId;
        }
    }
    return found;
}

int TEAM_findBenchPlayerForRole(int side, int role) {
    return TEAM_findSheetPlayerForRole(side, role, true);
}

// Replaces takers who are no longer playing. The substitute is searched for once, on the first
// gap, and fills all gaps found in this call.
void TEAM_checkDesignatedPlayers(int side) {
    if (side != 0 && side != 1) return;
    TeamSheetTeam& team = sd::sheet(side);
    int striker = 0;
    bool looked = false;
    for (int e = 0; e < TEAMSHEET_DESIGNATED; ++e) {
        const TeamSheetPlayer* slot = team.findSlotByIdOrNull(team.designated[e]);
        if (slot && slot->effectivePosition() < 32 && !slot->leftThePitch) continue;
        if (!looked) {
            striker = TEAM_findSheetPlayerForRole(side, 30, false);
            looked = true;
        }
        team.setSlotValue(e, striker);
    }
}

// Falls back from the named taker to the last uninjured player of the roster, so a side with
// anyone on the pitch gets a player.
MatchPlayer* TEAM_getDesignatedPlayer(int side, int entry) {
    if (side != 0 && side != 1) return nullptr;
    const TeamRecord& team = MATCH_team(side);
    if (team.count == 0) return nullptr;
    const int id =
        entry >= 0 && entry < TEAMSHEET_DESIGNATED ? sd::sheet(side).designated[entry] : 0;
    if (MatchPlayer* p = TEAM_findPlayerById(side, id))
        if (!p->injured) return p;
    for (int i = team.count - 1; i >= 0; --i)
        if (!team.players[i]->injured) return team.players[i];
    // Everyone injured: the first player of the roster takes it.
    return team.players[0];
}

MatchPlayer* SUBS_lastEntered() {
    return sd::g_queue.lastEntered;
}

// Returns how many ticks were written, at most capacity, oldest first.
int SUBS_ticksOf(int side, int* out, int capacity) {
    if (side != 0 && side != 1) return 0;
    int n = 0;
    for (; n < sd::g_queue.tickCount[side] && n < capacity; ++n)
        out[n] = sd::g_queue.ticks[side][n];
    return n;
}

} // namespace AI
