/*
 * Steers each side's tactics during a match: mentality, style, behaviour without the ball, run
 * mode, formation and substitutions. CPUTEAM_init fills a side's state from the team sheet and
 * must run for both sides first, because the strength ratio compares the two. CPUTEAM_tick then
 * drives everything: a human side follows its sheet and the in-game menu, while a CPU side
 * replaces injured players, reconsiders its mentality, rolls the other values and sets its
 * difficulty blend. Mentality changes lead through SetMentalityFormation to new roles and may
 * trigger a substitution. All state lives in g_sides and g_subs, indexed by side.
 */
#include "teamai/cpu_team.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/difficulty.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/match_setup.h"
#include "match/match_stats.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/formation_index.h"
#include "teamai/human_control_services.h"
#include "teamai/role_assignment.h"
#include "teamai/substitutions.h"
#include "teamai/team_records.h"

namespace cpu_team_detail {

using AI::MatchPlayer;

// Mentality runs from 0 (5_4_1N, protect the lead) to 4 (3_4_3A, all-out attack), with 2 as the
// middle. Style and withoutBall run from 0 to 2 in this code's own order, which differs from the
// sheet's.
struct Side {
    int mentality;
    int style;
    int withoutBall;
    int runMode;
    int strength;
    // Formation name at kickoff, kept as a fallback when the current formation has no variant for
    // the wanted mentality.
    char savedFormationName[16];
    int menuRow;
    int lastVertical;
    int lastHorizontal;
    // Cursor into the booking list: entries below it have already been examined.
    int bookingsSeen;
    int sentOffTick; // tick a sending-off of this side was first seen; -100000 for none
};
Side g_sides[2];
AI::CpuSubRecord g_subs[2];

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

TeamSheetTeam& sheet(int side) {
    return TEAMSHEET_get()->teams[side == 1 ? 1 : 0];
}

// One human is enough to make the whole side human, and the CPU decisions then leave it alone.
bool human(int side) {
    return AI::MATCH_team(side).humanCount > 0;
}

int roll100() {
    return int(GAMERAND_range(0, 100));
}

int goalDiff(int side) {
    const AI::MatchState& ms = AI::MATCH_state();
    return ms.goals[side] - ms.goals[1 - side];
}

// Swaps 0 and 1 and turns everything else into 2, so the result can index a three-row table
// whatever the sheet holds.
int styleOfSheet(int attack) {
    return attack == 0 ? 1 : (attack == 1 ? 0 : 2);
}
int withoutBallOfSheet(int value) {
    return value == 0 ? 1 : (value == 1 ? 0 : 2);
}
// Variant 1 gives the attacking mentality 3, variant 2 the defensive 1, and others the balanced 2.
// The extremes 0 and 4 never come from a sheet.
int mentalityOfVariant(int variant) {
    return variant == 1 ? 3 : (variant == 2 ? 1 : 2);
}

// A goal is coming within one or two ticks on the predicted path.
bool goalImminent() {
    const AI::BallState& ball = AI::BALL_get();
    const int step = ball.path.events[AI::BPE_GOAL];
    int offset = 0;
    if (step < 0 || !AI::BALL_getPathEvent(step, nullptr, &offset, nullptr)) return false;
    return offset + 1 >= 1 && offset + 1 <= 2;
}

// Notes a sending-off of each side when it first appears in the booking list.
void watchSendingsOff() {
    const AI::MatchStatsBlock& stats = AI::STATS_get();
    for (int side = 0; side < 2; ++side) {
        Side& s = g_sides[side];
        // The cursor stays in the side's state, so calling this several times in a tick counts
        // nothing twice. It also stops at the list's capacity, even if the booking count runs past
        // it.
        for (; s.bookingsSeen < stats.bookingCount && s.bookingsSeen < AI::STATS_BOOKING_LIST;
             ++s.bookingsSeen) {
            const AI::StatsBookingEntry& e = stats.bookingList[s.bookingsSeen];
            // Bit 0x01 holds the side and 0x02 marks a sending-off. The tick stored is the one at
            // which the entry was noticed.
            if ((e.flags & 0x02) && (e.flags & 0x01) == side)
                s.sentOffTick = AI::MATCH_state().tick;
        }
    }
}

// The candidates of a change: players[1..count-1] not asked to come off and not excluded.
template <class Visit> void candidates(int side, Visit visit) {
    AI::TeamRecord& team = AI::MATCH_team(side);
    for (int i = 1; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        if (p->substitutionRequested) continue;
        visit(p);
    }
}

// The visitor cannot stop the loop, so the test on found is what keeps the first match in team
// order.
MatchPlayer* firstOfLine(int side, int line) {
    MatchPlayer* found = nullptr;
    candidates(side, [&](MatchPlayer* p) {
        if (!found && AI::ROLE_line(p->role) == line) found = p;
    });
    return found;
}

// Callers must handle a null row; they count its figures as zero.
const AI::MatchStatsPlayerRow* rowOf(const MatchPlayer* p) {
    return AI::STATS_rowOf(p->side, p->playerId);
}

// Each kind of change happens at most once per side until CPUSUB_reset. Two players are needed
// because the candidates start at index 1.
bool mayChange(int side, int kind) {
    return !g_subs[side].done[kind] && AI::SUBS_getRemaining(side) > 0 &&
           AI::MATCH_team(side).count >= 2;
}

// The common ending of every change.
void finishChange(int side, int kind, MatchPlayer* leaving, int bench, int noteA, int noteB) {
    // Leaving before anything is marked keeps this kind of change open for a later attempt when
    // the bench has nobody suitable.
    if (!leaving || bench < 0) return;
    AI::QueueSubstitution(side, leaving->playerId, bench);
    // Takes him out of the candidates, so another kind of change cannot pick the same player.
    leaving->substitutionRequested = 1;
    AI::CpuSubRecord& r = g_subs[side];
    r.done[kind] = 1;
    const int tick = AI::MATCH_state().tick;
    for (int note : {noteA, noteB})
        if (note >= 0) {
            r.note[note] = 1;
            r.noteTick[note] = tick;
        }
    // Must come before the reason is picked: it adds the booking and tiredness notes, and
    // CPUSUB_pickReason chooses among the notes and then wipes them.
    AI::CPUSUB_noteLeaving(leaving);
    AI::CPUSUB_pickReason(side);
}

} // namespace cpu_team_detail

namespace AI {

namespace ctd = cpu_team_detail;

// Share of the two regular halves already played: with 2700-second halves, 4752 elapsed seconds
// give 0.88. It is not capped, so it can pass 1, and it is 0 when the period table has no length.
float CPUTEAM_matchFraction() {
    const MatchState& ms = MATCH_state();
    const int half = MATCH_periodTable().rows[0].seconds;
    if (half <= 0) return 0.0f;
    const int elapsed = ms.gameSeconds + ms.periodSeconds;
    return float(elapsed) / float(2 * half);
}

void CPUTEAM_init(int side) {
    if (side != 0 && side != 1) return;
    ctd::Side& s = ctd::g_sides[side];
    s = ctd::Side{};
    // Far enough back that the 250-tick test for a recent sending-off fails from tick 0 on.
    s.sentOffTick = -100000;
    // Starts behind the bookings already listed, so old entries are not taken for new
    // sendings-off.
    s.bookingsSeen = STATS_get().bookingCount;
    TeamRecord& team = MATCH_team(side);
    TeamSheetTeam& sheet = ctd::sheet(side);
    // Sums six attributes of every player except index 0. The total has no meaning alone; it is
    // used as a ratio to the other side's.
    for (int i = 1; i < team.count; ++i)
        for (int id : {int(ATTR_PASSING), int(ATTR_BALL_CONTROL), int(ATTR_PACE),
                       int(ATTR_TACKLING), int(ATTR_MARKING), 3})
            s.strength += PLAYER_getAttribute(team.players[i], id, false);
    s.strength += 400 * sheet.strength;
    s.mentality = ctd::mentalityOfVariant(FORMATION_getListVariant(sheet.formationId));
    s.withoutBall = ctd::withoutBallOfSheet(sheet.tactics[0]);
    s.style = ctd::styleOfSheet(sheet.tactics[1]);
    s.runMode = 1;
    if (ctd::db().GetInt("TEST_442") != 0)
        ApplyFormationRoles(side, FORMATION_findByName("4_4_2N"));
    const FormationRecord* record = FORMATION_getByListIndex(sheet.formationId);
    // A name too long for the record is kept as none: a cut name would match no formation.
    const char* saved = record ? FORMATION_name(record) : "";
    const size_t savedLength = std::strlen(saved);
    // A 15-character name still fits with its terminator; one of 16 or more is stored as empty.
    const size_t kept = savedLength < sizeof s.savedFormationName ? savedLength : 0;
    std::memcpy(s.savedFormationName, saved, kept);
    s.savedFormationName[kept] = 0;
    // Clears the substitution records of both sides, whichever one is being initialised.
    CPUSUB_reset();
}

// Like the other getters, reads side 0 for any value other than 1, so a bad side cannot index
// outside the array.
int CPUTEAM_getMentality(int side) {
    return ctd::g_sides[side == 1 ? 1 : 0].mentality;
}
int CPUTEAM_getWithoutBall(int side) {
    return ctd::g_sides[side == 1 ? 1 : 0].withoutBall;
}
int CPUTEAM_getStyle(int side) {
    return ctd::g_sides[side == 1 ? 1 : 0].style;
}
int CPUTEAM_getRunMode(int side) {
    return ctd::g_sides[side == 1 ? 1 : 0].runMode;
}
int CPUTEAM_getStrength(int side) {
    return ctd::g_sides[side == 1 ? 1 : 0].strength;
}
float CPUTEAM_getStrengthRatio(int side, int other) {
    const int below = ctd::g_sides[other == 1 ? 1 : 0].strength;
    // A side without strength would divide by zero, so the two then count as equal.
    return below != 0 ? float(ctd::g_sides[side == 1 ? 1 : 0].strength) / float(below) : 1.0f;
}

// Stores the values unchecked and leaves the formation as it is; CPUTEAM_reapplyFormation makes
// the shape follow.
void CPUTEAM_setValues(int side, int mentality, int style, int withoutBall, int runMode) {
    ctd::Side& s = ctd::g_sides[side == 1 ? 1 : 0];
    s.mentality = mentality;
    s.style = style;
    s.withoutBall = withoutBall;
    s.runMode = runMode;
}

// A null player gives false unless the test setting is on. Otherwise it takes both mentality 0 and
// more than 88% of the match played.
bool CPUTEAM_isSafeForced(const MatchPlayer* player) {
    if (ctd::db().GetInt("TEST_SAFE_EGT") != 0) return true;
    return player && CPUTEAM_getMentality(player->side) == 0 && CPUTEAM_matchFraction() > 0.88f;
}

void CPUTEAM_tick() {
    ctd::watchSendingsOff();
    for (int side = 0; side < 2; ++side) {
        TeamRecord& team = MATCH_team(side);
        TeamSheetTeam& sheet = ctd::sheet(side);
        if (ctd::human(side)) {
            for (int i = 0; i < team.count; ++i) {
                const MatchPlayer* p = team.players[i];
                if (!p->injured) continue;
                // Passes on each designated duty still held by an injured player. If no
                // replacement is found the slot keeps its value.
                for (int e = 0; e < TEAMSHEET_DESIGNATED; ++e)
                    if (sheet.designated[e] == p->playerId)
                        if (MatchPlayer* d = TEAM_getDesignatedPlayer(side, e))
                            sheet.setSlotValue(e, d->playerId);
            }
            CPUTEAM_applySheetTactics(side);
            continue;
        }
        for (int i = 0; i < team.count; ++i) {
            MatchPlayer* p = team.players[i];
            if (!p->injured || p->substitutionRequested || SUBS_getRemaining(side) <= 0) continue;
            const int bench = TEAM_findBenchPlayerForRole(side, p->role);
            if (bench < 0) continue;
            // The request flag is set only once the change is really queued, so a refused one is
            // tried again next tick. Injury changes do not go through finishChange and so use up
            // none of the tactical kinds.
            if (QueueSubstitution(side, p->playerId, bench) != SUBS_QUEUED) continue;
            p->substitutionRequested = 1;
            CPUSUB_setReason(side, 4);
        }
        // Runs before the rolls, because their odds depend on the mentality chosen here.
        UpdateCpuMentality(side);
        CPUTEAM_periodicRolls(side);
        CPUTEAM_updateDifficultyBlend(side);
    }
}

// Works in two parts. Substitutions are considered on every call, while the mentality is
// reconsidered only when a goal is imminent or at one fixed tick, and only for a side of eleven.
void UpdateCpuMentality(int side) {
    if (ctd::human(side)) return;
    ctd::Side& s = ctd::g_sides[side];
    const MatchState& ms = MATCH_state();
    const TeamRecord& team = MATCH_team(side);
    const int diff = ctd::goalDiff(side);
    const float t = CPUTEAM_matchFraction();
    const int old = s.mentality;
    static CachedIntSetting doCpuSub("DO_CPU_SUB");
    const bool doSubs = doCpuSub.Get() != 0;
    if (doSubs) {
        // Tactical changes are tried every 1200 ticks, or every 400 after a recent change by a
        // human opponent. That change is also noted as a possible reason.
        int period = 1200;
        if (CPUSUB_opponentSubbedRecently(side)) {
            period = 400;
            ctd::g_subs[side].note[3] = 1;
            ctd::g_subs[side].noteTick[3] = ms.tick;
        }
        if (ms.tick % period == 0) {
            if (s.mentality == 3 && t > 0.6f) CPUSUB_attackingChange(side, diff);
            if (s.mentality == 2 && t > 0.7f && t < 0.8f) CPUSUB_midfieldChange(side, diff, 2);
        }
        // True for 250 ticks after a sending-off, so this is entered repeatedly; the record of
        // changes made lets only one defensive change through. The reason is set afterwards
        // because the change picks one of its own.
        if (diff >= 0 && CPUSUB_wasPlayerSentOffRecently(side)) {
            CpuSubstitution(side, diff);
            CPUSUB_setReason(side, 2);
        }
    }
    const int half = MATCH_periodTable().rows[0].seconds;
    const bool goal = ctd::goalImminent();
    if (team.count != 11 || !(goal || ms.tick == 98 * half)) return;
    const MatchPlayer* previous = BALL_get().previousOwner;
    if (SUBS_isPending() && goal && previous && previous->side == side)
        SUBS_cancel(side, previous->playerId);
    int next;
    // When level, an all-out attack steps down only to 3; every other mentality returns to 2.
    if (diff == 0) {
        next = old == 4 ? 3 : 2;
    } else if (diff < 0) {
        // Behind, the side stays balanced until 0.3 of the match and attacks until 0.75. After
        // that a roll decides between 3 and 4.
        next = t < 0.3f ? 2 : (t < 0.75f ? 3 : (CPUTEAM_rollDesperate(side, diff, t) ? 4 : 3));
    } else {
        // Ahead at 0.8 of the match, a one-goal lead gives 1 and a three-goal lead stays at 2.
        // From 0.88 a roll decides between 0 and 1.
        if (t < 0.75f)
            next = 2;
        else if (t < 0.88f)
            next = diff >= 3 ? 2 : 1;
        else
            next = CPUTEAM_rollSafe(side, diff, t) ? 0 : 1;
    }
    // Test overrides; with both set and the match far enough on, the later line wins and gives 4.
    if (ctd::db().GetInt("TEST_SAFE_EGT") != 0 && t > 0.02f) next = 0;
    if (ctd::db().GetInt("TEST_DESPERATE_EGT") != 0 && t > 0.05f) next = 4;
    // Without a change of mentality there is no new formation, commentary cue or substitution.
    if (next == old) return;
    s.mentality = next;
    SetMentalityFormation(side, next, s.style);
    const int32_t object = team.count > 0 ? side * 11 + team.players[0]->rosterIndex : -1;
    if (old == 2 && (next == 3 || next == 1))
        MatchEventBus::FireCommentaryCue(next == 3 ? 17 : 18, object, 0);
    if (next == 0) MatchEventBus::FireCommentaryCue(22, object, 0);
    if (doSubs) {
        if (next == 4) CPUSUB_allOutAttackChange(side, diff);
        if (next == 0) CpuSubstitution(side, diff);
    }
}

// Mentalities 0 and 4 use fixed formations whatever the style. For 1 to 3, styles 0 and 1 look for
// a variant of the current formation, and style 2 uses a formation from the Win_ family. If
// nothing is found the present roles stay.
void SetMentalityFormation(int side, int m, int k) {
    if (side != 0 && side != 1) return;
    TeamSheetTeam& sheet = ctd::sheet(side);
    const ctd::Side& s = ctd::g_sides[side];
    FormationRecord* record = nullptr;
    if (m == 4 || m == 0) {
        record = FORMATION_findByName(m == 4 ? "3_4_3A" : "5_4_1N");
        if (!record) return;
        sheet.formationId = FORMATION_getListIndexOfRecord(record);
        // The sheet's index now names this record: the step must not apply it a second time.
        MATCH_team(side).formationId = sheet.formationId;
    } else if (m >= 1 && m <= 3 && (k == 0 || k == 1)) {
        // Mentalities 1, 2 and 3 become search variants 0, 1 and 2. The current formation is tried
        // first, then the one saved at kickoff.
        const int v = m == 1 ? 0 : (m == 2 ? 1 : 2);
        const FormationRecord* current = FORMATION_getByListIndex(sheet.formationId);
        char base[16] = "";
        if (current)
            std::snprintf(base, sizeof base, "%s",
                          FORMATION_getIndexName(FORMATION_indexPosition(current)));
        record = FORMATION_find(base, v, 0, 10);
        if (!record) record = FORMATION_find(s.savedFormationName, v, 0, 10);
        // The saved name is a full record name: try its base as well.
        if (!record && s.savedFormationName[0]) {
            char saved[16];
            std::snprintf(saved, sizeof saved, "%s", s.savedFormationName);
            const size_t n = std::strlen(saved);
            // Drops the last character, so 4_4_2N is searched as 4_4_2.
            if (n > 0) saved[n - 1] = 0;
            record = FORMATION_find(saved, v, 0, 10);
        }
        // Only the defensive and attacking mentalities have a last resort; a balanced side without
        // a match keeps its roles.
        if (!record && m == 1) record = FORMATION_findByName("4_4_1_1D");
        if (!record && m == 3) record = FORMATION_findByName("4_4_2A");
    } else if (m >= 1 && m <= 3 && k == 2) {
        char name[16];
        // Built from the first character of the saved name, or 4 if none was saved: 3_5_2N with
        // mentality 3 asks for Win_3A.
        std::snprintf(name, sizeof name, "Win_%c%c",
                      s.savedFormationName[0] ? s.savedFormationName[0] : '4',
                      m == 2 ? 'N' : (m == 3 ? 'A' : 'D'));
        record = FORMATION_findByName(name);
    }
    if (record) ApplyFormationRoles(side, record);
}

void CPUTEAM_reapplyFormation(int side) {
    SetMentalityFormation(side, CPUTEAM_getMentality(side), CPUTEAM_getStyle(side));
}

// The stronger the side, the likelier it goes all out: equal strength gives a threshold of 55, a
// ratio above 1.25 gives 65. Three goals down or more it never does. The time argument is not
// used.
bool CPUTEAM_rollDesperate(int side, int diff, float) {
    if (ctd::human(side) || diff <= -3) return false;
    const float r = CPUTEAM_getStrengthRatio(side, 1 - side);
    const int g = r > 1.25f ? 65 : (r > 0.95f ? 55 : (r > 0.8f ? 40 : 25));
    return ctd::roll100() < g;
}

// Here the weaker side is the likelier to shut the game down: equal strength and a one-goal lead
// give a threshold of 55. A lead of two or more is certain to do so past 0.88 of the match.
bool CPUTEAM_rollSafe(int side, int diff, float t) {
    if (ctd::human(side)) return false;
    const float r = CPUTEAM_getStrengthRatio(side, 1 - side);
    int g = r > 1.5f ? 25 : (r > 1.2f ? 40 : (r > 0.8f ? 55 : 65));
    if (diff >= 2) {
        g += 15;
        if (t > 0.88f) return true;
    }
    return ctd::roll100() < g;
}

void CPUTEAM_periodicRolls(int side) {
    if (ctd::human(side)) return;
    const int tick = MATCH_state().tick;
    // The style roll only stores its result, so an imminent goal in the first 250 ticks of each
    // 2000-tick cycle is used to bring the formation into line with it.
    if (ctd::goalImminent() && tick % 2000 < 250) CPUTEAM_reapplyFormation(side);
    if (tick % 2000 == 0) {
        CPUTEAM_rollWithoutBall(side);
        CPUTEAM_rollStyle(side);
        CPUTEAM_rollRunMode(side);
    }
}

void CPUTEAM_rollStyle(int side) {
    ctd::Side& s = ctd::g_sides[side == 1 ? 1 : 0];
    const int base = ctd::styleOfSheet(ctd::sheet(side).tactics[1]);
    // One row per sheet style, holding the shares of styles 0 and 1; style 2 gets the rest. With
    // sheet style 1, a roll of 10 gives 0, 40 gives 1 and 80 gives 2.
    static const int kWeights[3][2] = {{50, 20}, {15, 55}, {15, 25}};
    const int r = ctd::roll100();
    const int w0 = kWeights[base][0], w1 = kWeights[base][1];
    s.style = r < w0 ? 0 : (r < w0 + w1 ? 1 : 2);
    // The extreme mentalities override the roll, and the test settings below override both.
    if (s.mentality == 4) s.style = 0;
    if (s.mentality == 0) s.style = 2;
    if (ctd::db().GetInt("TEST_TACTIC_LONGBALL") != 0) s.style = 0;
    if (ctd::db().GetInt("TEST_TACTIC_POSSESS") != 0) s.style = 1;
    if (ctd::db().GetInt("TEST_TACTIC_WINGPLAY") != 0) s.style = 2;
}

void CPUTEAM_rollWithoutBall(int side) {
    ctd::Side& s = ctd::g_sides[side == 1 ? 1 : 0];
    // One row per mentality, with the share of value 2 first and of value 0 second; value 1 takes
    // the rest. At mentality 3 a roll of 30 gives 2 and 50 gives 1.
    static const int kThresholds[5][2] = {{0, 50}, {10, 20}, {20, 5}, {40, 0}, {60, 0}};
    const int m = std::clamp(s.mentality, 0, 4);
    const int b = kThresholds[m][0], c = kThresholds[m][1];
    const int r = ctd::roll100();
    s.withoutBall = r < b ? 2 : (r < b + c ? 0 : 1);
}

void CPUTEAM_rollRunMode(int side) {
    ctd::Side& s = ctd::g_sides[side == 1 ? 1 : 0];
    static const int kThresholds[5][2] = {{5, 10}, {10, 20}, {30, 30}, {40, 40}, {60, 30}};
    const int m = std::clamp(s.mentality, 0, 4);
    const int b = kThresholds[m][0], c = kThresholds[m][1];
    const int r = ctd::roll100();
    // A roll beyond both shares keeps the present mode. At mentality 2, below 30 gives 0, 30 to 59
    // gives 1, and from 60 nothing changes.
    if (r < b)
        s.runMode = 0;
    else if (r < b + c)
        s.runMode = 1;
}

void CPUTEAM_updateDifficultyBlend(int side) {
    if (ctd::human(side)) return;
    // Maps a strength ratio of 0 to 4 onto 0 to 1, so equal sides start at 0.25, or 0.2 for side
    // 1.
    float g = std::min(CPUTEAM_getStrengthRatio(side, 1 - side), 4.0f) * 0.25f;
    if (side == 1) g *= 0.8f;
    // Weighs a deficit more heavily early on. Three goals down at half-time gives 3 / 1.0 = 3,
    // which raises the blend by a quarter; the boost ends at one half. A leading side gets a
    // negative value and no boost.
    const float q = float(-ctd::goalDiff(side)) / (CPUTEAM_matchFraction() + 0.5f);
    if (q > 2.0f) g *= 1.0f + 0.25f * (std::min(q, 4.0f) - 2.0f);
    DIFFICULTY_setBlend(side, std::clamp(g, 0.0f, 1.0f));
}

void CPUTEAM_applySheetTactics(int side) {
    TeamRecord& team = MATCH_team(side);
    if (!TEAM_findHumanControlled(team)) return;
    ctd::Side& s = ctd::g_sides[side];
    TeamSheetTeam& sheet = ctd::sheet(side);
    s.withoutBall = ctd::withoutBallOfSheet(sheet.tactics[0]);
    const int style = ctd::styleOfSheet(sheet.tactics[1]);
    const int mentality = ctd::mentalityOfVariant(FORMATION_getListVariant(sheet.formationId));
    // Reapplies the formation only on a difference, as this runs every tick.
    if (style != s.style || mentality != s.mentality) {
        s.style = style;
        s.mentality = mentality;
        SetMentalityFormation(side, mentality, style);
    }
    MatchPlayer* player = TEAM_findHumanControlled(team);
    // The menu: the vertical axis picks the row on a new press, the horizontal one its value.
    const int vertical = CONTROL_getComboAxis(player, false);
    // Acts only when the axis was at rest on the previous call, so holding it moves one row. The
    // ends do not wrap.
    if (vertical != 0 && s.lastVertical == 0)
        s.menuRow = std::clamp(s.menuRow + (vertical < 0 ? 1 : -1), 0, 2);
    const int horizontal = CONTROL_getComboAxis(player, true);
    if (horizontal != 0 && s.lastHorizontal == 0) {
        const int step = horizontal > 0 ? -1 : 1;
        if (s.menuRow == 0) {
            s.style = std::clamp(s.style + step, 0, 2);
            SetMentalityFormation(side, s.mentality, s.style);
        } else if (s.menuRow == 1) {
            s.withoutBall = std::clamp(s.withoutBall + step, 0, 2);
        } else {
            // The menu cannot reach 0 or 4, which are left to the CPU's choices.
            s.mentality = std::clamp(s.mentality + step, 1, 3);
            SetMentalityFormation(side, s.mentality, s.style);
        }
    }
    if (CONTROL_isManagementCombo(player)) {
        // Needed before the table lookup below, and keeps the displayed value within 1 to 3. Style
        // and withoutBall start at 0 and are shown one higher.
        s.mentality = std::clamp(s.mentality, 1, 3);
        // The indicator of the end the side defends.
        const int key = team.direction == END_POS_Z ? 0x20 : 0x21;
        const int value =
            s.menuRow == 0 ? s.style + 1 : (s.menuRow == 1 ? s.withoutBall + 1 : s.mentality);
        HUDFEED_removeIndicator(player, key);
        HUDFEED_addIndicator(player, key, 10, float(s.menuRow + 1), float(std::clamp(value, 1, 3)),
                             0.0f, 0.0f);
        // Back to the sheet in its own coding.
        static const int kSheetOfStyle[3] = {1, 0, 2};
        // These tables undo the sheet conversions at the top. The first entry of the mentality
        // table is filler, since the clamp excludes 0.
        static const int kSheetOfWithoutBall[3] = {1, 0, 2};
        static const int kVariantOfMentality[4] = {0, 2, 0, 1};
        // The next call reads both tactics from the sheet again, so a menu choice has to be
        // written back to last.
        sheet.tactics[1] = kSheetOfStyle[s.style];
        sheet.tactics[0] = kSheetOfWithoutBall[s.withoutBall];
        sheet.formationVariant = kVariantOfMentality[s.mentality];
    }
    // Stored after the presses are handled, since the tests above compare against the previous
    // call.
    s.lastVertical = vertical;
    s.lastHorizontal = horizontal;
}

const CpuSubRecord& CPUSUB_record(int side) {
    return ctd::g_subs[side == 1 ? 1 : 0];
}

void CPUSUB_reset() {
    ctd::g_subs[0] = CpuSubRecord{};
    ctd::g_subs[1] = CpuSubRecord{};
}

int CPUSUB_getReason(int side) {
    return ctd::g_subs[side == 1 ? 1 : 0].reason;
}

void CPUSUB_setReason(int side, int value) {
    ctd::g_subs[side == 1 ? 1 : 0].reason = value;
}

// The lowest score leaves. For example, 20 passes, 2 tackles and a goal make 28, one attribute of
// class 3 adds 8 and stamina 0.5 adds 3, giving 39 before the small random part; a booking takes
// off 16. The random part makes repeated calls differ.
int CPUSUB_removalScore(int side, const MatchPlayer* player) {
    (void)side;
    const MatchStatsPlayerRow* row = ctd::rowOf(player);
    int k = 0;
    for (int id :
         {ATTR_DRIBBLING, ATTR_PASSING, ATTR_SHOT_ACCURACY, ATTR_SHOT_POWER, ATTR_LONG_BALLS})
        if (PLAYER_getAttributeClass(player, id) == 3) ++k;
    const int assists = 0; // the statistics rows keep no assists
    int score = 0;
    if (row) score = row->passesCompleted + 2 * row->tackles + 4 * row->goals;
    score += 8 * (k + 125 * assists) + int(6.0f * player->stamina) + int(GAMERAND_range(0, 5));
    if (STATS_isPlayerBooked(player->side, player->playerId)) score -= 16;
    return score;
}

// Swaps the lowest scorer of a line for a bench player of the same role. A line of -1 considers
// every line.
void CPUSUB_midfieldChange(int side, int diff, int line) {
    (void)diff;
    if (!ctd::mayChange(side, CPUSUB_MIDFIELD)) return;
    // With fewer than three changes left the chance drops sharply, which saves them for later.
    const int limit = SUBS_getRemaining(side) < 3 ? 2 : 8;
    if (ctd::roll100() > limit) return;
    MatchPlayer* leaving = nullptr;
    int best = 0;
    ctd::candidates(side, [&](MatchPlayer* p) {
        if (line != -1 && ROLE_line(p->role) != line) return;
        const int score = CPUSUB_removalScore(side, p);
        if (!leaving || score < best) {
            leaving = p;
            best = score;
        }
    });
    if (!leaving) return;
    ctd::finishChange(side, CPUSUB_MIDFIELD, leaving,
                      TEAM_findBenchPlayerForRole(side, leaving->role), 6, -1);
}

void CPUSUB_attackingChange(int side, int diff) {
    if (!ctd::mayChange(side, CPUSUB_ATTACKING)) return;
    MatchPlayer* leaving = nullptr;
    int best = 0;
    ctd::candidates(side, [&](MatchPlayer* p) {
        if (ROLE_line(p->role) != 2) return;
        const int score = CPUSUB_removalScore(side, p);
        if (!leaving || score < best) {
            leaving = p;
            best = score;
        }
    });
    // This player stays on the pitch; only his role is used to search the bench.
    MatchPlayer* attacker = ctd::firstOfLine(side, 3);
    if (!leaving || !attacker) return;
    if (diff > 1 || ctd::roll100() > 59)
        ctd::finishChange(side, CPUSUB_ATTACKING, leaving,
                          TEAM_findBenchPlayerForRole(side, attacker->role), 7, -1);
    else
        ctd::finishChange(side, CPUSUB_ATTACKING, leaving,
                          TEAM_findBenchPlayerForRole(side, leaving->role), 6, -1);
}

// Trades the attacker with the fewest goals for a defender. On equal goals the earlier one in the
// team goes, and the defender found below only lends his role.
void CpuSubstitution(int side, int diff) {
    (void)diff;
    if (!ctd::mayChange(side, CPUSUB_DEFENSIVE)) return;
    MatchPlayer* leaving = nullptr;
    int fewest = 1000;
    ctd::candidates(side, [&](MatchPlayer* p) {
        if (ROLE_line(p->role) != 3) return; // attackers without assists (none are counted)
        const MatchStatsPlayerRow* row = ctd::rowOf(p);
        const int goals = row ? row->goals : 0;
        if (goals < fewest) {
            fewest = goals;
            leaving = p;
        }
    });
    MatchPlayer* defender = ctd::firstOfLine(side, 1);
    if (!leaving || !defender) return;
    ctd::finishChange(side, CPUSUB_DEFENSIVE, leaving,
                      TEAM_findBenchPlayerForRole(side, defender->role), 9, 10);
}

// The reverse trade: the defender with the fewest tackles makes way for an attacker.
void CPUSUB_allOutAttackChange(int side, int diff) {
    (void)diff;
    if (!ctd::mayChange(side, CPUSUB_ALL_OUT)) return;
    MatchPlayer* leaving = nullptr;
    int fewest = 1000;
    ctd::candidates(side, [&](MatchPlayer* p) {
        if (ROLE_line(p->role) != 1) return;
        const MatchStatsPlayerRow* row = ctd::rowOf(p);
        const int tackles = row ? row->tackles : 0;
        if (tackles < fewest) {
            fewest = tackles;
            leaving = p;
        }
    });
    MatchPlayer* attacker = ctd::firstOfLine(side, 3);
    if (!leaving || !attacker) return;
    ctd::finishChange(side, CPUSUB_ALL_OUT, leaving,
                      TEAM_findBenchPlayerForRole(side, attacker->role), 7, 8);
}

// Records facts about the leaving player that could explain the change: note 1 for a booking, note
// 5 for stamina below a half.
void CPUSUB_noteLeaving(const MatchPlayer* player) {
    CpuSubRecord& r = ctd::g_subs[player->side == 1 ? 1 : 0];
    const int tick = MATCH_state().tick;
    if (STATS_isPlayerBooked(player->side, player->playerId)) {
        r.note[1] = 1;
        r.noteTick[1] = tick;
    }
    if (player->stamina < 0.5f) {
        r.note[5] = 1;
        r.noteTick[5] = tick;
    }
}

void CPUSUB_pickReason(int side) {
    CpuSubRecord& r = ctd::g_subs[side == 1 ? 1 : 0];
    const int tick = MATCH_state().tick;
    // A random starting point varies the reason when several notes are fresh, meaning under 250
    // ticks old. If none is, the reason stays 0.
    const int start = int(GAMERAND_range(0, 10));
    r.reason = 0;
    for (int k = 0; k < CPUSUB_NOTES; ++k) {
        const int i = (start + k) % CPUSUB_NOTES;
        if (r.note[i] && tick - r.noteTick[i] < 250) {
            r.reason = i;
            break;
        }
    }
    // Wiped so that the notes of this change cannot explain the next one.
    std::memset(r.note, 0, sizeof r.note);
    std::memset(r.noteTick, 0, sizeof r.noteTick);
}

bool CPUSUB_opponentSubbedRecently(int side) {
    const int other = 1 - (side == 1 ? 1 : 0);
    // Changes by a CPU opponent do not count, so two CPU sides cannot speed up each other's
    // substitutions.
    if (!ctd::human(other)) return false;
    // Substitution times are kept as ticks, so the bound compares ticks with ticks.
    int ticks[STATS_SUBSTITUTIONS];
    const int n = SUBS_ticksOf(other, ticks, STATS_SUBSTITUTIONS);
    const int now = MATCH_state().tick;
    for (int i = 0; i < n; ++i)
        if (now - ticks[i] < 2000) return true;
    return false;
}

bool CPUSUB_wasPlayerSentOffRecently(int side) {
    // Brings the booking cursor up to date first, so the answer does not depend on CPUTEAM_tick
    // having run.
    ctd::watchSendingsOff();
    return MATCH_state().tick - ctd::g_sides[side == 1 ? 1 : 0].sentOffTick < 250;
}

} // namespace AI
