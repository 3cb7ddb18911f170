/*
 * Holds the records of the running season story and answers questions about them. A new story
 * opens the league's season database, fills the state record and then reads the current event's
 * teams and settings into the match record; after the match the result is captured from the team
 * sheet into that same record. The match record's questions about sides, opponent and winner rest
 * on its teams and game type, so an event has to be loaded before they mean anything. Most records
 * are handed out by reference, and changes by a caller take effect at once.
 */
#include "career/career_state.h"

#include <cstdio>
#include <string>
#include <vector>

#include "career/story/story_db.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "system/settings_database.h"

namespace career_state_detail {

StoryState gState;
StoryGame gGame;
StorySituation gSituation;
// Raised by STORY_startNewStory once the season database is open, lowered by both reset functions.
bool gLoaded = false;

} // namespace career_state_detail

namespace csd = career_state_detail;

const char* SEASON_leagueCode(int leagueId) {
    switch (leagueId) {
    case 13:
        return "eng";
    case 19:
        return "ger";
    case 31:
        return "ita";
    case 53:
        return "spa";
    default:
        return "fra";
    }
}

SeasonDatabase::SeasonDatabase() : code_("spa"), path_("data/cmn/Seas_spa.db") {}
SeasonDatabase::~SeasonDatabase() {
    unload();
}

// Changes names and nothing else: a database that is already open stays open under the new path
// until load() replaces it. League 13 gives "data/cmn/Seas_eng.db".
void SeasonDatabase::selectLeague(int leagueId) {
    code_ = SEASON_leagueCode(leagueId);
    char path[64];
    std::snprintf(path, sizeof path, "data/cmn/Seas_%s.db", code_.c_str());
    path_ = path;
}

bool SeasonDatabase::load() {
    // The old database goes first, so after a failed load there is none at all, rather than the
    // previous league's.
    unload();
    db_ = std::make_unique<REDUX::Database>(path_.c_str(), 0);
    if (!db_->Load(0, 0x80000, -1)) {
        std::fprintf(stderr, "season database %s: %s\n", path_.c_str(), DB::lastError());
        db_.reset();
        return false;
    }
    return true;
}

void SeasonDatabase::unload() {
    // The copy lives in the database's memory: it goes first.
    dropStoryTeams();
    // Clearing the pointer as well makes a second call do nothing, which matters because load()
    // and the destructor both come through here.
    if (db_) db_->Unload();
    db_.reset();
}

// Needs a loaded database. An earlier copy is dropped first, so edits made to it are lost when
// this runs again.
bool SeasonDatabase::makeStoryTeams() {
    dropStoryTeams();
    DB::Interface* iface = db_ ? db_->getInterface() : nullptr;
    if (!iface) return false;
    // The two table lookups below name no database, so this one is made the current one before
    // they run.
    iface->makeCurrent();
    const int position = DB::tablePosition("storyteams");
    const DB::Handle file = DB::tableHandle("storyteams");
    if (position < 0 || file == DB::NO_ROW) {
        std::fprintf(stderr, "season database %s: no \"storyteams\" table\n", path_.c_str());
        return false;
    }
    // Copies of the file rows (which they hide), changed in place as the story assigns its
    // teams; a few more rows of room.
    storyTeams_ = DB::CachedTable::create(position, file, 8, 0, false);
    if (!storyTeams_) {
        std::fprintf(stderr, "season database %s: no memory for \"storyteams\"\n", path_.c_str());
        return false;
    }
    // From here on queries on the season database see the copied rows, among them the team lookups
    // in STORY_loadStoryGameTeams.
    iface->engine()->installCachedTable(storyTeams_);
    // Taken once, when the copy is made; rows added to the table later do not change it.
    storyTeamCount_ = storyTeams_->rowCount();
    return true;
}

void SeasonDatabase::dropStoryTeams() {
    // Gives back the one reference held here. With the pointer cleared, calling this again has no
    // effect.
    if (storyTeams_) storyTeams_->release();
    storyTeams_ = nullptr;
    storyTeamCount_ = 0;
}

bool SeasonDatabase::isLoaded() const {
    return db_ && db_->getInterface() != nullptr;
}

SeasonDatabase* SEASON_getDatabase() {
    // Built on the first call and shared by all callers; its destructor unloads the database when
    // the program ends.
    static SeasonDatabase season;
    return &season;
}

REDUX::Database* STORY_getStoryDatabase() {
    return GAMEDB_getStoryDatabase();
}

// The member initializer fills the twelve rows with 0, so they are set to -1 here to match the
// group table.
StorySituation::StorySituation() {
    for (auto& row : rows)
        row[0] = row[1] = row[2] = -1;
}

StorySituation& STORY_situation() {
    return csd::gSituation;
}

bool STORY_isLoaded() {
    return csd::gLoaded;
}

bool STORY_startNewStory(int leagueId, int userTeam, float difficulty, int startStamp) {
    SeasonDatabase* season = SEASON_getDatabase();
    season->selectLeague(leagueId);
    // Tested before any record or setting is changed, so on failure those keep their old contents.
    // The season database of an earlier story is already closed by then.
    if (!season->load()) return false;
    SettingsDatabase& s = SettingsDatabase::Instance();
    StoryState& state = csd::gState;
    state.difficulty = difficulty;
    state.league = leagueId;
    state.userTeam = userTeam;
    state.currentEvent = 10;
    if (LanguageManager* lang = LANG_getManager()) state.ownerName = lang->getText(11053);
    state.startStamp = startStamp;
    s.SetInt("OPTIONS/PREVIOUS_HALF_LENGTH", s.GetIntDefault("OPTIONS/HALF_LENGTH", 0));
    csd::gLoaded = true;
    s.SetInt("OPTIONS/MYTEAM", userTeam);
    // The float is turned into a level by comparing it with the four difficulty settings; a value
    // that matches none of them gives level 0.
    s.SetInt("OPTIONS/DIFFICULTY_LEVEL", SEASON_getDifficultyLevel(difficulty));
    // Comes before the event is loaded, because finding the event's teams reads "storyteams".
    season->makeStoryTeams();
    // A missing event row leaves the settings in the match record as they are, so the record is
    // emptied before the load.
    csd::gGame = StoryGame();
    STORY_loadCurrentEvent();
    return true;
}

namespace career_state_detail {

// Row 0 of the table where the key field equals the value, read by the reader; false when the
// database or the row is not there.
template <class Read>
bool readRow(REDUX::Database* db, const char* table, const char* key, int value, Read read) {
    DB::Interface* iface = db ? db->getInterface() : nullptr;
    if (!iface) return false;
    DB::Query q = iface->table(table);
    q.where(DB::FieldEquals(key, value)).setOption(1);
    DB::ResultSet* rs = q.execute();
    q.release();
    const bool found = rs && rs->count() > 0;
    // The row belongs to the result set released just below, so the reader has to copy out what it
    // needs and not keep the row.
    if (found) read(rs->row(0));
    if (rs) rs->release();
    return found;
}

} // namespace career_state_detail

void STORY_loadCurrentEvent() {
    STORY_loadStoryGameTeams();
    STORY_loadEventSettings();
}

void STORY_loadStoryGameTeams() {
    StoryGame& g = csd::gGame;
    const int event = csd::gState.currentEvent;
    REDUX::Database* season = SEASON_getDatabase()->database();
    REDUX::Database* story = STORY_getStoryDatabase();
    // -1 stands for no game row found. Such a side gets team 0 without a query.
    int homeIndex = -1, awayIndex = -1;
    auto readGame = [&](const DB::Row& row) {
        homeIndex = row.getInt("homeidx");
        awayIndex = row.getInt("awayidx");
    };
    // The league's own games first; the story's shared table otherwise.
    if (!csd::readRow(season, "storygames", "id", event, readGame))
        csd::readRow(story, "storygames", "id", event, readGame);
    // The game row holds a place in the season's team list, not a club. An index of 3 leads to the
    // "storyteams" row with "teamidx" 3, whose "targetteamid" is the club; without that row the
    // team is 0.
    auto teamOf = [&](int index) {
        int team = 0;
        csd::readRow(season, "storyteams", "teamidx", index,
                     [&](const DB::Row& row) { team = row.getInt("targetteamid"); });
        return team;
    };
    g.homeTeam = homeIndex >= 0 ? teamOf(homeIndex) : 0;
    g.awayTeam = awayIndex >= 0 ? teamOf(awayIndex) : 0;
}

void STORY_loadEventSettings() {
    StoryGame& g = csd::gGame;
    const int event = csd::gState.currentEvent;
    REDUX::Database* story = STORY_getStoryDatabase();
    // When the row is missing the reader does not run and the previous event's settings stay,
    // unlike the teams, which are overwritten on every load. Clear the match record first when
    // that matters.
    csd::readRow(story, "storyevents", "id", event, [&](const DB::Row& row) {
        g.gameType = row.getInt("gametype");
        g.radioEvent = row.getInt("radioevent");
        g.managerBank = row.getInt("managerbank");
        g.doNotCarryOverCards = row.getInt("donotcarryovercards") == 1;
    });
}

void STORY_resetStory() {
    SEASON_getDatabase()->unload();
    GAMEDB_resetCachedTables();
    csd::gLoaded = false;
    StorySituation& sit = csd::gSituation;
    // The constructor puts -1 in most fields; the lines after it turn the value, the group table
    // and the rows to 0. The user's row stays -1, meaning no row.
    sit = StorySituation();
    sit.value = 0;
    for (auto& row : sit.group)
        row[0] = row[1] = row[2] = 0;
    for (auto& row : sit.rows)
        row[0] = row[1] = row[2] = 0;
    // Of the state record just these two fields are reset. League, user team and current event
    // stay, and so does the match record; STORY_resetState clears them all.
    csd::gState.movedOn = false;
    csd::gState.previousEvent = -1;
    // Every situation setting off: collected first, so the walk sees the keys unchanged.
    SettingsDatabase& s = SettingsDatabase::Instance();
    std::vector<std::string> keys;
    SettingsDatabase::KeyIterator it("SITUATION");
    while (const char* key = it.Next())
        keys.emplace_back(key);
    for (const std::string& key : keys)
        s.SetInt(key.c_str(), 0);
}

StoryState& STORY_state() {
    return csd::gState;
}
StoryGame& STORY_game() {
    return csd::gGame;
}
// Touches the records in memory alone: the season database stays open and no setting changes. The
// situation goes back to its -1 values, not to the zeros STORY_resetStory leaves.
void STORY_resetState() {
    csd::gState = StoryState();
    csd::gGame = StoryGame();
    csd::gSituation = StorySituation();
    csd::gLoaded = false;
}

int STORY_getLeagueId() {
    return csd::gState.league;
}
// Returns a copy, so changes to it are lost unless they are passed to STORY_setManagerProfile.
ManagerProfile STORY_getManagerProfile() {
    return csd::gState.manager;
}
void STORY_setManagerProfile(const ManagerProfile& profile) {
    csd::gState.manager = profile;
}
int STORY_getRadioEvent() {
    return csd::gGame.radioEvent;
}
int STORY_getManagerBank() {
    return csd::gGame.managerBank;
}
bool STORY_getDoNotCarryOverCards() {
    return csd::gGame.doNotCarryOverCards;
}
bool STORY_isLeagueGameType(int gameType) {
    // Both ends belong to the range. The statistics write in career_match.cpp uses this to send a
    // story match's cards to the international fields.
    return gameType >= 12 && gameType <= 26;
}

int STORY_userSide() {
    const StoryGame& g = csd::gGame;
    // The away team is not looked at: a club that is not the home side gets 1, except in game type
    // 1.
    return g.gameType == 1 || g.homeTeam == csd::gState.userTeam ? 0 : 1;
}
bool STORY_isUserTeamAway() {
    return STORY_userSide() == 1;
}
int STORY_getOpponentTeamId() {
    return STORY_isUserTeamAway() ? csd::gGame.homeTeam : csd::gGame.awayTeam;
}
bool STORY_didUserWinFinalResult() {
    const StoryGame& g = csd::gGame;
    // A level score is no win. A shoot-out counts through the extra goal that
    // STORY_captureFinalResult adds, so that has to run first.
    return STORY_isUserTeamAway() ? g.finalHomeGoals < g.finalAwayGoals
                                  : g.finalAwayGoals < g.finalHomeGoals;
}
bool STORY_wasUserAwayInEvent(int eventId) {
    if (STORYDB_readInt(STORYDB_STORY, "storyevents", "id", eventId, "gametype") == 1) return false;
    return STORYDB_readInt(STORYDB_STORY, "storydata", "eventid", eventId, "hometeamid") !=
           csd::gState.userTeam;
}
int STORY_getStoredOutcome(int eventId) {
    int home = 0, away = 0;
    STORYDB_readRow(STORYDB_STORY, "storydata", "eventid", eventId, [&](const DB::Row& row) {
        home = row.getInt("homescore");
        away = row.getInt("awayscore");
    });
    // Without a row both scores are still 0, which is why a missing event ends up as a draw.
    if (home == away) return 1;
    const bool away_ = STORY_wasUserAwayInEvent(eventId);
    // Reads the score from the user's side: a stored 1-2 gives 0 when the user was away and 2 when
    // at home.
    return (away_ ? away > home : home > away) ? 0 : 2;
}
int STORY_getUserGoals() {
    return AI::MATCH_state().goals[STORY_userSide()];
}
int STORY_getOpponentGoals() {
    return AI::MATCH_state().goals[1 - STORY_userSide()];
}
bool STORY_didUserWin() {
    return AI::STATS_get().winningSide == STORY_userSide();
}

bool STORY_isPresentationWinFlag() {
    const StorySituation& sit = csd::gSituation;
    // The mode is that of the situation record, not the game type of the match record.
    if (sit.firedCondition || sit.mode == 11) return true;
    const int user = STORY_getUserGoals(), opponent = STORY_getOpponentGoals();
    const int points = user > opponent ? 3 : (user == opponent ? 1 : 0);
    const int row = sit.userRow;
    // A user's row outside 0..3 counts as no group points, and this match alone, worth 3 at most,
    // cannot reach 8. With 5 points in the group a win gives 8 and passes; with 6 a draw gives 7
    // and does not.
    const int groupPoints = row >= 0 && row < 4 ? sit.group[row][0] : 0;
    return points + groupPoints >= 8;
}

int STORY_getFinalHomeGoals() {
    return csd::gGame.finalHomeGoals;
}
int STORY_getFinalAwayGoals() {
    return csd::gGame.finalAwayGoals;
}

int STORY_captureFinalResult(int matchUnfinished) {
    StoryGame& g = csd::gGame;
    const TeamSheet* sheet = TEAMSHEET_get();
    const TeamSheetTeamStats& home = sheet->teams[0].stats;
    const TeamSheetTeamStats& away = sheet->teams[1].stats;
    g.finalHomeGoals = home.goals;
    g.finalAwayGoals = away.goals;
    // The shoot-out is worth a single goal whatever its own score: 1-1 with penalties 4-3 is kept
    // as 2-1.
    if (SettingsDatabase::Instance().GetIntDefault("TIEMODE", 0) == 0) {
        if (home.penaltyGoals > away.penaltyGoals) ++g.finalHomeGoals;
        if (away.penaltyGoals > home.penaltyGoals) ++g.finalAwayGoals;
    }
    // The side comes from the match record, so its teams have to be loaded before the sheet is
    // captured, or the statistics may be the opponent's.
    const TeamSheetTeamStats& user = sheet->teams[STORY_userSide()].stats;
    g.userShotAttempts = user.shotAttempts;
    g.userCorners = user.corners;
    g.userYellowCards = user.yellowCards;
    g.userRedCards = user.redCards;
    g.userFouls = user.fouls;
    g.userSaves = user.saves;
    g.matchUnfinished = matchUnfinished;
    return matchUnfinished;
}

// The list grows with the objectives, where a fixed array of 21 ids would overrun.
void STORY_getPlayerIdsOfObjective300(std::vector<int>* ids) {
    if (!ids) return;
    const StoryGame& g = csd::gGame;
    // Limited by the size of the array as well, so a count above 10 cannot read past the last row.
    for (int i = 0; i < g.objectiveCount && i < STORY_OBJECTIVE_ROWS; ++i)
        if (g.objectives[i].objectiveId == 300) ids->push_back(g.objectives[i].playerId);
}

int STORY_getFormationObjective() {
    const StoryGame& g = csd::gGame;
    for (int i = 0; i < g.objectiveCount && i < STORY_OBJECTIVE_ROWS; ++i) {
        int id = g.objectives[i].objectiveId;
        // The first match in row order is returned. No id in the range is 0, so 0 is free to mean
        // that there is none.
        if (id >= 43 && id <= 45) return id;
    }
    return 0;
}
bool STORY_hasFormationObjective() {
    return STORY_getFormationObjective() != 0;
}

void STORY_creditFullMatch(int teamIndex) {
    if (teamIndex < 0 || teamIndex > 1) return;
    // Minutes are overwritten, not added to. The morale update in career_match.cpp reads 90 as a
    // place in the starting line-up, so credit has to be given before it runs to count there.
    for (TeamSheetPlayer& slot : TEAMSHEET_get()->teams[teamIndex].players)
        if (slot.effectivePosition() < 32) slot.stats.minutesPlayed = 90;
}

namespace career_state_detail {
// The index is the difficulty level, so the order has to stay from 0 to 3 for both functions
// below.
const char* const kDifficultyKeys[4] = {"SEASON/AMATEUR_DIFFICULTY", "SEASON/SEMIPRO_DIFFICULTY",
                                        "SEASON/PROFESSIONAL_DIFFICULTY",
                                        "SEASON/WORLDCLASS_DIFFICULTY"};
} // namespace career_state_detail

float SEASON_getDifficultyValue() {
    SettingsDatabase& s = SettingsDatabase::Instance();
    int level = s.GetIntDefault("OPTIONS/DIFFICULTY_LEVEL", 0);
    // A stored level outside 0..3 is treated as 0, which keeps the array index in range.
    if (level < 0 || level > 3) level = 0;
    return s.GetFloat(csd::kDifficultyKeys[level]);
}

int SEASON_getDifficultyLevel(float value) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    // Compares floats exactly, which works for a value read from these same settings. Level 0 is
    // not tested, being the answer when nothing matches. If two levels share a value the higher
    // one is returned.
    for (int level = 3; level >= 1; --level)
        if (s.GetFloat(csd::kDifficultyKeys[level]) == value) return level;
    return 0;
}
