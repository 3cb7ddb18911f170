// The team sheet: the one process-wide record of the two teams of the match about to be played or
// just played. It is filled from the game database before a match, read by every match subsystem,
// written by the match at full time and then committed back to the database.
//
// Position codes: 0 goalkeeper, 1-31 outfield (1-8 defence, 9-25 midfield, 26-31 attack), 32 on
// the bench, 33 no position.
#pragma once
#include <cstdint>

#include "system/string.h"

enum : int {
    TEAMSHEET_SLOTS = 18,
    TEAMSHEET_STARTERS = 11,
    TEAMSHEET_EVENTS = 16,
    TEAMSHEET_ATTRIBUTES = 33,
    TEAMSHEET_DESIGNATED = 10,
    TEAMSHEET_POSITION_BENCH = 32,
    TEAMSHEET_POSITION_NONE = 33,
    TEAMSHEET_DEFAULT_CAPACITY = 25897,
};

enum TeamSheetState : int {
    TEAMSHEET_STATE_EMPTY = 0,
    TEAMSHEET_STATE_SET_UP = 1,
    TEAMSHEET_STATE_FINISHED = 2,
};

enum TeamSheetEventKind : int {
    TEAMSHEET_EVENT_SUBSTITUTION = 0,
    TEAMSHEET_EVENT_GOAL = 1,
    TEAMSHEET_EVENT_BOOKING = 2,
};

enum TeamSheetResult : int {
    TEAMSHEET_RESULT_WON = 0,
    TEAMSHEET_RESULT_LOST = 1,
    TEAMSHEET_RESULT_DRAW = 2,
};

// A pre-set match event, replayed into a match started part-way.
struct TeamSheetEvent {
    int time; // seconds
    int playerId;
    int secondPlayerId; // the player coming on
    int redCard;
    int kind; // TeamSheetEventKind
    uint8_t injurySubstitution;
    uint8_t goalFlag;
};

struct TeamSheetTeamStats {
    int corners, offsides, shotAttempts, shotsOnGoal, goals, passAttempts, passes, fouls;
    int yellowCards, redCards, tackleAttempts, tackles, penaltyGoals, saves, goalsConceded;
    int simulatorWord; // written only by the result simulator
    int possessionPercent;
    int result; // TeamSheetResult; TEAMSHEET_RESULT_LOST after a reset

    void reset();
};

struct TeamSheetPlayerStats {
    int minutesPlayed, fatigue, shotAttempts, shotsOnGoal, goals, penaltyGoals, passAttempts;
    int passes, fouls, yellowCards, redCards, tackleAttempts, tackles, saves, goalsConceded;
    int exportCounters[2];
    uint8_t starter;
    uint8_t injured;
    int morale;
    int injuryKind;
    int injuryWords[3];
    int fatigueAtStart, moraleAtStart, redCardsAtStart;
    uint8_t injuredAtStart;
};

struct TeamSheetPlayer {
    int playerId; // 0 in an empty slot
    int assetId;
    SYSTEM::STRING shortName, fullName, surname, dna;
    uint8_t starHeadDisabled;
    int jerseyNumber;
    int hasSpecificFace;
    int appearance[12];
    int legType;
    int shoeColour, sleeveLength, weight, height, age;
    int face, hair, lowDetailHair, hairColour, facialHair;
    uint8_t leftFooted;
    uint8_t suspended;
    uint8_t substitutionPending;
    uint8_t leftThePitch;
    TeamSheetPlayerStats stats;
    uint8_t attributes[TEAMSHEET_ATTRIBUTES];
    int position;
    int savedPosition;
    int preferredPosition;
    int inMatchPosition;
    int savedInMatchPosition;

    // The in-match position when it is 32 or less, else the position.
    int effectivePosition() const;
    // The slot's attribute byte, unadjusted.
    int getAttribute(int attributeId) const;
    // Form band 1..10 of the match just played: the goalkeeper rule for position 0, else the
    // outfield rule.
    int getMatchRating() const;
    // +1 when the player's team won, -1 when it lost, 0 for a draw or a player in neither team.
    int getTeamResult() const;
    // Rating points of the match (at least 1) by the outfield and by the goalkeeper rule.
    int getOutfieldRatingPoints() const;
    int getKeeperRatingPoints() const;
    // Band 1..10: the first of the nine threshold keys of the rule that reaches the points.
    static int getFormBand(int points, bool goalkeeper);
    // An empty slot: no player, statistics reset, positions 33.
    void clear();
    // Forgets the slot's career state of the match: the injury record, the start copies and the
    // injured flag, then every match counter.
    void resetAll();
};

// Copies the start values (fatigue, morale, injured) back into the running fields and zeroes the
// match counters of the slot.
void TEAMSHEET_resetPlayerStats(TeamSheetPlayer* slot);

struct TeamSheetTeam {
    int eventCount;
    TeamSheetEvent events[TEAMSHEET_EVENTS];
    TeamSheetPlayer players[TEAMSHEET_SLOTS];
    TeamSheetPlayer* captain;
    TeamSheetTeamStats stats;
    int leagueId;
    int teamId;
    int assetId;
    SYSTEM::STRING name;      // 15-character name
    SYSTEM::STRING shortName; // 5-character name
    SYSTEM::STRING wholeName; // the whole name, for the screens that have room for it
    int injuredCount;
    int suspendedCount;
    int speechCountryId;
    int genericKitId;
    uint8_t ownBanner;
    uint8_t wetKit;
    int ballType;
    uint8_t firstGameOfStage;
    uint8_t shortOfPlayers;
    int strength;
    uint8_t userTeam;
    int formationId;
    int formationVariant;
    int tactics[3]; // without ball, attack, offside trap
    int designated[TEAMSHEET_DESIGNATED];
    int savedFormationId;
    int savedFormationVariant;
    int savedTactics[3];
    int savedDesignated[TEAMSHEET_DESIGNATED];
    int points;
    int place;
    int teamsInGroup;
    int gamesPlayed;
    int bestPlace[3];  // zero-based, after a win, a draw, a loss
    int worstPlace[3]; // zero-based, after a win, a draw, a loss
    int firstLegGoals;

    // Empties every slot and clears the team's fields and statistics.
    void reset();
    TeamSheetPlayer* getPlayerSlot(int slot);
    int findSlotIndexById(int playerId) const;   // 0 when none
    TeamSheetPlayer* findSlotById(int playerId); // slot 0 when none
    TeamSheetPlayer* findSlotByIdOrNull(int playerId);
    bool isPlayerIdAt(int playerId) const; // the captain's id
    // Exchanges two players' slots (an id in no slot stands for slot 0); each slot keeps its
    // place in the line-up: the position it had becomes its match position.
    void swapPlayers(int playerA, int playerB);
    // Fills slot `slot` with the club's player of that id from the database (display data too
    // unless statsOnly); false, with the slot as it was, when the club has no such player.
    bool loadPlayer(int slot, int playerId, bool statsOnly);
    // The team's match statistics back to the start of a match (result: lost).
    void resetMatchStats();
    void setSlotValue(int index, int playerId); // designated player index
    // Adds a pre-set event; entries beyond 16 are dropped (false).
    bool addEvent(const TeamSheetEvent& event);
    void saveState();
    void restoreState();
    // End-of-match step of the team.
    void finishMatch();
};

struct TeamSheet {
    int adboardId;
    int ballType;
    uint8_t smallStadium;
    int stadiumCapacity;
    uint8_t nonTournament;
    uint8_t bigMatch;
    uint8_t rivals;
    uint8_t knockout;
    uint8_t final;
    uint8_t callerInputsPresent;
    uint8_t inputNonTournament;
    uint8_t inputBigMatch;
    uint8_t inputRivals;
    int inputLegs;
    int inputHomeFirstLegGoals;
    int inputAwayFirstLegGoals;
    uint8_t firstOfTwoLegs;
    int legs;
    int meetingNumber;
    SYSTEM::STRING competitionName;
    int halfLength;
    int gameTime;
    uint8_t endFlagA;
    uint8_t endFlagB;
    uint8_t international;
    int state; // TeamSheetState
    TeamSheetTeam teams[2];

    TeamSheet();
    // Player id of the man of the match.
    int getManOfTheMatch() const;
    // A copy of the competition name, owned by the caller.
    SYSTEM::STRING* getCompetitionName() const;
};

TeamSheet* TEAMSHEET_get();
bool TEAMSHEET_isSetUp();
bool TEAMSHEET_isActive();
void TEAMSHEET_setHalfLength(int seconds);
void TEAMSHEET_setGameTime(int seconds);
void TEAMSHEET_setEndFlagA(uint8_t value);
void TEAMSHEET_setEndFlagB(uint8_t value);
// Fills the sheet from the game database for the two teams; state becomes 1. Reuse players skips
// the display data (names, appearance, kits).
void TEAMSHEET_setupFixture(int homeTeamId, int awayTeamId, int stadiumId, int knockout,
                            int reusePlayers);
// The fixture of the settings "HOME_TEAM", "AWAY_TEAM" and "STADIUM" (0 when absent).
void TEAMSHEET_setupFromSettings();
// The soak run's choice of teams, written to "HOME_TEAM" and "AWAY_TEAM" before the fixture is
// set up: "SUPER_SOAK_ALL_TEAMS_STADIUMS" walks every league team (teamid order, the walk kept in
// "SUPER_SOAK_HOME_TEAM_INDEX") at home against a random one, "SUPER_SOAK_RANDOM_TEAMS" draws
// both, and a nonzero "SUPER_SOAK_HOME_TEAM" / "SUPER_SOAK_AWAY_TEAM" names a side outright.
void TEAMSHEET_chooseSoakTeams();
void TEAMSHEET_finish();
void TEAMSHEET_markFinished();
void TEAMSHEET_writeStats();
// Writes the match report "gamestats.csv" into the working folder; 1 when it was written and
// closed, 0 when it could not be created or written.
int TEAMSHEET_writeReport();
int TEAMSHEET_writeReportTo(const char* path);
// Drops the singleton so that the next use builds a fresh sheet.
void TEAMSHEET_resetForTests();

// The career's part of the end of a match, installed by career code: the end-of-match step of a
// team (after-match morale) and the write of its statistics into the database. Null hooks do
// nothing.
struct TeamSheetCareerHooks {
    void (*finishTeam)(TeamSheetTeam* team);
    void (*writeTeamStats)(TeamSheetTeam* team);
    // The team's place in the active tournament's group and the places it can still reach;
    // null (or outside tournament play) leaves the standings values 0.
    void (*loadStandings)(TeamSheetTeam* team);
};
void TEAMSHEET_setCareerHooks(const TeamSheetCareerHooks& hooks);

// What the loader asks of the team AI for a team just loaded into the sheet (side 0 home, 1
// away), installed by team AI at start-up; null entries do nothing (and no captain is found).
struct TeamSheetTeamAiHooks {
    // Gives every designated role whose player is not on the pitch to the sheet's best striker.
    void (*checkDesignatedPlayers)(int side);
    // The player id that best fits a role on the pitch, -1 when none.
    int (*findPlayerForRole)(int side, int role);
    // Lays the side's line-up out in the sheet's formation.
    void (*applySheetFormation)(int side);
};
void TEAMSHEET_setTeamAiHooks(const TeamSheetTeamAiHooks& hooks);
const TeamSheetCareerHooks& TEAMSHEET_careerHooks();
const TeamSheetTeamAiHooks& TEAMSHEET_teamAiHooks();

// Fills one team from the game database (home flag 1 for the home team).
void LoadTeamFromDb(TeamSheetTeam* team, int homeFlag, int teamId, int reusePlayers);
