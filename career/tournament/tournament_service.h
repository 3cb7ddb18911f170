// The one tournament of the process, as the front end's tournament screens and the game flow reach
// it, and what a team loaded for a tournament game learns of its group.
#pragma once

struct TeamSheetTeam;

namespace Tournaments {
class Tournament;
class TournamentTables;
} // namespace Tournaments

namespace GUI {
// Built on first use over the process's tournament tables. While the game database is loaded
// and holds tournament tables, each call first writes what the tournament changed since the
// last call into the database and then reads every row from it again.
Tournaments::Tournament* getTournament();
} // namespace GUI

// The process's tournament as it stands, without writing to or reading the game database (which
// replaces every row and so every reference into the tables); synchronised as GUI::getTournament
// does only on first use. For work inside one operation that began with GUI::getTournament.
Tournaments::Tournament* TOURNAMENT_peek();

// The process's tournament when one has been built, else null; reads and writes nothing (the
// match asks it while the game database is not loaded).
const Tournaments::Tournament* TOURNAMENT_existing();

// Writes what the tournament changed since it last read or wrote the game database; false (the
// reason on the standard error) when a row cannot be written or the database is not there.
bool TOURNAMENT_commit();

// The "rtsg" row of a group of the process's tournament: its asset number and stage kind; false
// when the tournament has no such group.
bool TOURNAMENT_groupInfo(int code, int* assetId, int* stageIndex);
// The slots of a group whose team qualifies from a league or group stage of another group,
// counted in the upper and the lower half of the group's slots.
void TOURNAMENT_countQualifyingPlaces(int code, int* above, int* below);

// Forgets what the tournament changed since it last read or wrote the game database and reads
// every row again, as after the database's cached tables were reset; without tournament tables
// in a loaded database, the tables are emptied.
void TOURNAMENT_reload();

// The tables of the process's tournament.
Tournaments::TournamentTables* TOURNAMENT_tables();
// Back to no tournament at all (tests, leaving the tournament screens).
void TOURNAMENT_resetForTests();

// The result of the tournament's current game, played or simulated: the score, a level game's
// shoot-out and both sides' cards from the team sheet when it holds this game, the game recorded
// into the fixtures and standings, and then the players' match taken into their careers (the
// end-of-match step, then the statistics written to the game database), once per match.
void TOURNAMENT_setResult(int homeGoals, int awayGoals);

// The team's standings in the group of the tournament's current game: teams in the group, its
// points and place (zero-based, by ranking), games played before this one, and the best and worst
// places it can still reach after a win, a draw and a loss here. A team that is not in the group,
// or no current game, leaves them as they were.
void CAREER_loadTournamentStandings(TeamSheetTeam* team);
