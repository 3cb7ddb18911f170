/*
 * Runs the simulator on the two teams of a match team sheet. Each sheet team is first copied into
 * the simulator's own input, the match is played on those copies, and the finished record is then
 * written back over the sheet's clock, statistics and facts log. Players go in by slot but come
 * back by id, so the id ties a line of statistics to its man. The statistics are assigned rather
 * than added, so a result replaces what an earlier one left in the same fields.
 */
#include "career/resultsim/team_sheet_sim.h"

#include "career/career_helpers.h"
#include "career/resultsim/result_simulator.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"

using AI::ATTR_AGGRESSION;
using AI::ATTR_OVERALL;
using AI::ATTR_PASSING;
using AI::ATTR_TACKLING;

namespace ResultSim {

// An id of 0 marks an empty slot. Its other fields are still copied, so a reader of the input has
// to test present before using them.
TeamInput teamInputFromSheet(const TeamSheetTeam& team) {
    TeamInput in;
    for (int s = 0; s < SLOTS; ++s) {
        const TeamSheetPlayer& p = team.players[s];
        SlotInput& slot = in.slots[s];
        slot.present = p.playerId != 0;
        slot.playerId = p.playerId;
        slot.matchPosition = p.inMatchPosition;
        slot.formationPosition = p.position;
        slot.preferredPosition = p.preferredPosition;
        slot.overall = p.attributes[ATTR_OVERALL];
        slot.passing = p.attributes[ATTR_PASSING];
        slot.tackling = p.attributes[ATTR_TACKLING];
        slot.aggression = p.attributes[ATTR_AGGRESSION];
        slot.fatigue = p.stats.fatigue;
    }
    in.penaltyTakerId = team.designated[3];
    in.shortSquad = team.shortOfPlayers != 0;
    return in;
}

void writeResultToSheet(const MatchResult& result, TeamSheet* sheet) {
    sheet->halfLength = result.halfLength;
    sheet->gameTime = result.gameTime;
    sheet->endFlagA = 0;
    sheet->endFlagB = 0;
    for (int t = 0; t < 2; ++t) {
        const TeamResult& r = result.teams[t];
        TeamSheetTeam& team = sheet->teams[t];
        TeamSheetTeamStats& s = team.stats;
        s.corners = r.corners;
        s.offsides = r.offsides;
        s.result = r.resultCode;
        s.shotAttempts = r.shotAttempts;
        s.shotsOnGoal = r.shotsOnGoal;
        s.goals = r.goals;
        s.passAttempts = r.passAttempts;
        s.passes = r.passes;
        s.fouls = r.fouls;
        s.yellowCards = r.yellowCards;
        s.redCards = r.redCards;
        s.tackleAttempts = r.tackleAttempts;
        s.tackles = r.tackles;
        s.saves = r.saves;
        s.goalsConceded = r.goalsConceded;
        // Both words take the shoot-out score, 0 when there was none. The field of the same name
        // in the player statistics below is filled from the player's own penalty goals instead.
        s.penaltyGoals = r.shootOut;
        s.simulatorWord = r.shootOut;
        s.possessionPercent = r.possession;
        for (const PlayerStats& p : r.players) {
            // Empty slots of the sheet carry id 0 too, so a lookup by 0 would not name a player.
            if (p.playerId == 0) continue;
            // A player the sheet does not hold is skipped rather than written over slot 0.
            TeamSheetPlayer* slot = team.findSlotByIdOrNull(p.playerId);
            if (!slot) continue;
            TeamSheetPlayerStats& ps = slot->stats;
            ps.minutesPlayed = p.minutesPlayed;
            // A man who stayed on the bench keeps the fatigue he brought. For the others the
            // result replaces the old value, so it has to hold the total and not just the gain.
            if (p.minutesPlayed > 0) ps.fatigue = p.fatigue;
            ps.shotAttempts = p.shotAttempts;
            ps.shotsOnGoal = p.shotsOnGoal;
            ps.goals = p.goals;
            ps.penaltyGoals = p.penaltyGoals;
            ps.passAttempts = p.passAttempts;
            ps.passes = p.passes;
            ps.fouls = p.fouls;
            ps.yellowCards = p.yellowCards;
            ps.redCards = p.redCards;
            ps.tackleAttempts = p.tackleAttempts;
            ps.tackles = p.tackles;
            ps.saves = p.saves;
            ps.goalsConceded = p.goalsConceded;
            ps.starter = p.starter;
            ps.injured = p.injured;
            ps.injuryKind = p.injurySeverity;
        }
        // The match-facts log of the match, as the after-match screens read a played one; the
        // log takes 16 entries and drops the rest.
        team.eventCount = 0;
        // Entries are added in the order the simulator logged them, onto a log emptied just above,
        // so nothing from an earlier match stays in front.
        for (const FactEntry& e : result.facts[t]) {
            switch (e.kind) {
            case FactEntry::GOAL:
                FACTLOG_addGoal(&team, e.time, e.playerId, e.flag);
                break;
            case FactEntry::CARD:
                FACTLOG_addCard(&team, e.time, e.playerId, e.flag);
                break;
            case FactEntry::SUBSTITUTION:
                FACTLOG_addSubstitution(&team, e.time, e.playerId, e.otherId, e.flag);
                break;
            }
        }
    }
}

MatchResult playTeamSheet(TeamSheet* sheet, ResultSimulator& sim, int mode, int tieKind,
                          int firstLegGoals0, int firstLegGoals1, const SimStart* start) {
    // Both inputs are built before the sheet is written, so the match starts from the fatigue the
    // sheet held. A second run on the same sheet would start from the fatigue the first one wrote.
    MatchResult r =
        sim.play(teamInputFromSheet(sheet->teams[0]), teamInputFromSheet(sheet->teams[1]), mode,
                 tieKind, firstLegGoals0, firstLegGoals1, start);
    writeResultToSheet(r, sheet);
    return r;
}

} // namespace ResultSim
