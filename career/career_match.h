// What a finished match does to a career: after-match morale from each player's rating, form band,
// position, selection, result, fatigue, the team's run and injury, and the write of form,
// fatigue, injuries, awards, goals, appearances, clean sheets, cards and morale into the game
// database's "playerstats" rows.
#pragma once

struct TeamSheetPlayer;
struct TeamSheetTeam;

// Adds the int of the settings key (0 when absent) to the slot's morale; the new morale.
int CAREER_addMorale(TeamSheetPlayer* slot, const char* key);
// The morale update of one slot after the match, clamped to 0..99 at the end.
void CAREER_applyMatchMorale(TeamSheetPlayer* slot, int teamRun, const TeamSheetTeam& team);
// The team's run going into this match's update: in game mode 2 the consecutive wins (positive)
// or losses (negative) up to its latest match; 0 in every other mode.
int CAREER_getTeamRun(int teamId);
// Records a newly earned accomplishment: its key and "GUI/NEW_ACCOMP" become 1. False when it
// was earned before or the front-end crawler runs ("ENABLE_FECRAWLER").
bool CAREER_raiseAccomplishment(const char* key);
// Forgets every team's run (a new season, tests).
void CAREER_resetTeamRuns();
// The end-of-match step of one team: its run is brought up to date with this match (game mode
// 2), a user team's run of five or ten wins is an accomplishment, then every slot's morale is
// updated.
void CAREER_finishTeam(TeamSheetTeam* team);

// Serves the club's pending suspensions and writes the squad's statistics, in slot order.
void CAREER_writeTeamStats(TeamSheetTeam* team);
// The write of one slot; false when the player has no "playerstats" row and none could be
// inserted (reported on the standard error).
bool CAREER_writeCareerStats(const TeamSheetPlayer& slot, bool isManOfTheMatch);

// Installs the two steps above as the team sheet's career hooks.
void CAREER_installMatchHooks();
