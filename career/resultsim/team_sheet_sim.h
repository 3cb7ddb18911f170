// The result simulator on the match team sheet: it reads the two teams set up for the fixture
// and writes back what a finished match writes (score, team and player statistics, fatigue,
// injuries and the clock), so that the code handling a finished match reads the sheet unchanged.
#pragma once

struct TeamSheet;
struct TeamSheetTeam;

namespace ResultSim {

class ResultSimulator;
struct MatchResult;
struct SimStart;
struct TeamInput;

TeamInput teamInputFromSheet(const TeamSheetTeam& team);
void writeResultToSheet(const MatchResult& result, TeamSheet* sheet);
// Simulates the sheet's fixture (team 0 at home) and writes the result into it.
MatchResult playTeamSheet(TeamSheet* sheet, ResultSimulator& sim, int mode, int tieKind,
                          int firstLegGoals0, int firstLegGoals1, const SimStart* start = nullptr);

} // namespace ResultSim
