#include "career/career_state.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "system/settings_database.h"

namespace career_state_detail {

StoryState gState;
StoryGame gGame;
StorySituation gSituation;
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
SeasonDatabase::~SeasonDatabase() = default;

void SeasonDatabase::selectLeague(int leagueId) {
    code_ = SEASON_leagueCode(leagueId);
    char path[64];
    std::snprintf(path, sizeof path, "data/cmn/Seas_%s.db", code_.c_str());
    path_ = path;
}

bool SeasonDatabase::load() {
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
    if (db_) db_->Unload();
    db_.reset();
}

bool SeasonDatabase::isLoaded() const {
    return db_ && db_->getInterface() != nullptr;
}

SeasonDatabase* SEASON_getDatabase() {
    static SeasonDatabase season;
    return &season;
}

REDUX::Database* STORY_getStoryDatabase() {
    return GAMEDB_getStoryDatabase();
}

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
    s.SetInt("OPTIONS/DIFFICULTY_LEVEL", SEASON_getDifficultyLevel(difficulty));
    csd::gGame = StoryGame();
    return true;
}

void STORY_resetStory() {
    SEASON_getDatabase()->unload();
    GAMEDB_resetCachedTables();
    csd::gLoaded = false;
    StorySituation& sit = csd::gSituation;
    sit = StorySituation();
    sit.value = 0;
    for (auto& row : sit.group)
        row[0] = row[1] = row[2] = 0;
    for (auto& row : sit.rows)
        row[0] = row[1] = row[2] = 0;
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
void STORY_resetState() {
    csd::gState = StoryState();
    csd::gGame = StoryGame();
    csd::gSituation = StorySituation();
    csd::gLoaded = false;
}

int STORY_getLeagueId() {
    return csd::gState.league;
}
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
    return gameType >= 12 && gameType <= 26;
}

int STORY_userSide() {
    const StoryGame& g = csd::gGame;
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
    return STORY_isUserTeamAway() ? g.finalHomeGoals < g.finalAwayGoals
                                  : g.finalAwayGoals < g.finalHomeGoals;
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
    if (sit.firedCondition || sit.mode == 11) return true;
    const int user = STORY_getUserGoals(), opponent = STORY_getOpponentGoals();
    const int points = user > opponent ? 3 : (user == opponent ? 1 : 0);
    const int row = sit.userRow;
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
    if (SettingsDatabase::Instance().GetIntDefault("TIEMODE", 0) == 0) {
        if (home.penaltyGoals > away.penaltyGoals) ++g.finalHomeGoals;
        if (away.penaltyGoals > home.penaltyGoals) ++g.finalAwayGoals;
    }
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
    for (int i = 0; i < g.objectiveCount && i < STORY_OBJECTIVE_ROWS; ++i)
        if (g.objectives[i].objectiveId == 300) ids->push_back(g.objectives[i].playerId);
}

int STORY_getFormationObjective() {
    const StoryGame& g = csd::gGame;
    for (int i = 0; i < g.objectiveCount && i < STORY_OBJECTIVE_ROWS; ++i) {
        int id = g.objectives[i].objectiveId;
        if (id >= 43 && id <= 45) return id;
    }
    return 0;
}
bool STORY_hasFormationObjective() {
    return STORY_getFormationObjective() != 0;
}

void STORY_creditFullMatch(int teamIndex) {
    if (teamIndex < 0 || teamIndex > 1) return;
    for (TeamSheetPlayer& slot : TEAMSHEET_get()->teams[teamIndex].players)
        if (slot.effectivePosition() < 32) slot.stats.minutesPlayed = 90;
}

namespace career_state_detail {
const char* const kDifficultyKeys[4] = {"SEASON/AMATEUR_DIFFICULTY", "SEASON/SEMIPRO_DIFFICULTY",
                                        "SEASON/PROFESSIONAL_DIFFICULTY",
                                        "SEASON/WORLDCLASS_DIFFICULTY"};
} // namespace career_state_detail

float SEASON_getDifficultyValue() {
    SettingsDatabase& s = SettingsDatabase::Instance();
    int level = s.GetIntDefault("OPTIONS/DIFFICULTY_LEVEL", 0);
    if (level < 0 || level > 3) level = 0;
    return s.GetFloat(csd::kDifficultyKeys[level]);
}

int SEASON_getDifficultyLevel(float value) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    for (int level = 3; level >= 1; --level)
        if (s.GetFloat(csd::kDifficultyKeys[level]) == value) return level;
    return 0;
}
