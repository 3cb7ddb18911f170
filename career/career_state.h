// The season story's process-wide state: the season database of the story's league, the story's
// state record (event, user team, league, difficulty, manager), the block of the story match in
// hand (teams, game type, captured result, objectives), the difficulty levels and the calendar.
#pragma once
#include <memory>
#include <vector>

#include "gamedb/record_helpers.h" // GameDate
#include "system/string.h"

namespace REDUX {
class Database;
}
namespace DB {
class CachedTable;
}

// The database of one league's season ("data/cmn/Seas_" + league code + ".db"). Selecting a
// league names the file; loading is the story start's job.
class SeasonDatabase {
  public:
    SeasonDatabase();
    ~SeasonDatabase();
    void selectLeague(int leagueId);
    const char* code() const { return code_.c_str(); }
    const char* path() const { return path_.c_str(); }
    // Loads the selected file whole (chunk 512 KB); false when it is missing or bad.
    bool load();
    void unload();
    REDUX::Database* database() const { return db_.get(); }
    bool isLoaded() const;
    // The story's own copy of the season's "storyteams" rows, editable while the story runs;
    // made by the story start, dropped with the database.
    bool makeStoryTeams();
    void dropStoryTeams();
    DB::CachedTable* storyTeams() const { return storyTeams_; }
    int storyTeamCount() const { return storyTeamCount_; }

  private:
    SYSTEM::STRING code_;
    SYSTEM::STRING path_;
    std::unique_ptr<REDUX::Database> db_;
    DB::CachedTable* storyTeams_ = nullptr; // one reference while set
    int storyTeamCount_ = 0;
};

// The three-letter code of a story league: 13 "eng", 16 "fra", 19 "ger", 31 "ita", 53 "spa",
// any other "fra".
const char* SEASON_leagueCode(int leagueId);
SeasonDatabase* SEASON_getDatabase();
REDUX::Database* STORY_getStoryDatabase();

struct ManagerProfile {
    int id = 0;
    SYSTEM::STRING surname;
    SYSTEM::STRING firstName = "Manager";
    SYSTEM::STRING text3;
    SYSTEM::STRING text4;
    int values[4] = {0, 0, 0, 0};
};

struct StoryState {
    int currentEvent = 0;
    float difficulty = 0.0f;
    ManagerProfile manager;
    SYSTEM::STRING ownerName = "Owner";
    SYSTEM::STRING secondName = "vict1";
    int userTeam = 0;
    int league = 0;
    int startStamp = 0;
    bool movedOn = false;
    int previousEvent = -1;
};

enum : int { STORY_OBJECTIVE_ROWS = 10 };

struct StoryObjectiveRow {
    int objectiveId, interferenceId, playerId, bonusObjectiveId;
};

// The story match in hand, zeroed at a new story and when an event is replayed.
struct StoryGame {
    int homeTeam = 0, awayTeam = 0;
    int finalHomeGoals = 0, finalAwayGoals = 0;
    int userShotAttempts = 0, userCorners = 0, userYellowCards = 0, userRedCards = 0;
    int userFouls = 0, userSaves = 0;
    int matchUnfinished = 0;
    StoryObjectiveRow objectives[STORY_OBJECTIVE_ROWS] = {};
    int objectiveCount = 0;
    int managerBank = 0;
    int gameType = 0;
    int radioEvent = 0;
    bool doNotCarryOverCards = false;
};

// The story engine's picture of the situation of the story: mode, the group table of four rows,
// the user's row in it and twelve further rows (filled by the story engine).
struct StorySituation {
    int mode = 0;
    int value = -1;
    bool firstFlag = false;
    int values[3] = {-1, -1, -1};
    bool firedCondition = false;
    int group[4][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    int userRow = -1;
    int next = -1;
    int rows[12][3] = {};
    StorySituation();
};

StoryState& STORY_state();
StorySituation& STORY_situation();
bool STORY_isLoaded();
// A new story in a league with the user's club: current event 10, the owner's name, the start
// stamp, the half length kept, then the story start (the season database of the league loaded,
// "OPTIONS/MYTEAM" and "OPTIONS/DIFFICULTY_LEVEL" set, the story match cleared). False, with the
// reason on the standard error, when the league's season database cannot be loaded; nothing of
// the story is started then.
bool STORY_startNewStory(int leagueId, int userTeam, float difficulty, int startStamp);
// Leaves the story: the season database unloaded, the game database's changed tables back to
// their files, the situation cleared, no detour, and every "SITUATION" setting 0.
void STORY_resetStory();
StoryGame& STORY_game();
// Loads the current event into the story match: its home and away team (the season's
// "storygames" row of the event, its team indexes through "storyteams") and its settings (game
// type, radio event, manager bank, carry-over of cards, from "storyevents"). Missing rows leave
// those fields 0.
void STORY_loadCurrentEvent();
// The two halves of it: the story game's teams, then the event's settings.
void STORY_loadStoryGameTeams();
void STORY_loadEventSettings();
// Both records back to their initial values (tests, leaving the story).
void STORY_resetState();

int STORY_getLeagueId();
ManagerProfile STORY_getManagerProfile();
void STORY_setManagerProfile(const ManagerProfile& profile);
int STORY_getRadioEvent();
int STORY_getManagerBank();
bool STORY_getDoNotCarryOverCards();
bool STORY_isLeagueGameType(int gameType);
// The user's side index: 0 for game type 1 or when the home team is the user's club, else 1.
int STORY_userSide();
bool STORY_isUserTeamAway();
int STORY_getOpponentTeamId();
bool STORY_didUserWinFinalResult();
// The user's club was the away side of the event's first "storydata" row (never for game type 1).
bool STORY_wasUserAwayInEvent(int eventId);
// The user's result in the event's first "storydata" row: 0 win, 1 draw (also without a row),
// 2 defeat.
int STORY_getStoredOutcome(int eventId);
// The running score of the match in progress, seen from the user's side.
int STORY_getUserGoals();
int STORY_getOpponentGoals();
// The match rules' winner is the user's side.
bool STORY_didUserWin();
// The presentation's end-of-match win: the event has a fired condition, or it is a game of type
// 11, or this match's points (3 win, 1 draw) and the user's group points reach 8.
bool STORY_isPresentationWinFlag();
int STORY_getFinalHomeGoals();
int STORY_getFinalAwayGoals();
// Takes the finished team sheet's result (a shoot-out adds one goal to its winner unless the
// setting "TIEMODE" is set) and the user's team statistics; returns the match-unfinished flag.
int STORY_captureFinalResult(int matchUnfinished);
// The chosen players of the objectives of kind 300, appended to the list.
void STORY_getPlayerIdsOfObjective300(std::vector<int>* ids);
bool STORY_hasFormationObjective();
int STORY_getFormationObjective();
// Minutes played 90 for every slot of the team-sheet team whose effective position is below 32.
void STORY_creditFullMatch(int teamIndex);

// The difficulty value of "OPTIONS/DIFFICULTY_LEVEL" (0 amateur .. 3 world class) and back.
float SEASON_getDifficultyValue();
int SEASON_getDifficultyLevel(float value);
