#include "frontend/natives/tournament_stage_queries.h"

#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/language_services.h"
#include "gamedb/record_helpers.h"

#include <algorithm>

namespace tournament_stage_queries_detail {

unsigned gContextFlags = 0;

// The tournament's rows as the native that asks last took them from the game database (each
// native starts with GUI::getTournament, which brings them up to date); read here without
// reading the database again, so that rows a caller holds stay where they are.
Tournaments::TournamentTables& tables() {
    return *TOURNAMENT_tables();
}

} // namespace tournament_stage_queries_detail

namespace tsq = tournament_stage_queries_detail;

int TOURN_getUserTeamId() {
    const auto& managers = tsq::tables().managers;
    return managers.empty() ? 0 : managers.front().teamId;
}

int TOURN_getUserTournamentId() {
    const auto& managers = tsq::tables().managers;
    return managers.empty() ? 0 : managers.front().rt;
}

int TOURN_getCurrentStageGroup() {
    const Tournaments::TournamentGame& game = GUI::getTournament()->currentGame();
    if (game.groupId >= 0) return game.groupId;
    const auto& fixtures = tsq::tables().fixtures;
    return fixtures.empty() ? 0 : fixtures.front().rtsg;
}

SYSTEM::STRING TOURN_getStageType(int stageGroupId) {
    Tournaments::TournamentTables& tables = tsq::tables();
    const Tournaments::IdRange stage = Tournaments::stageGroups(stageGroupId);
    const std::vector<int> groups = tables.groupsIn(Tournaments::IdRange{stageGroupId, stage.end});
    if (groups.empty()) return "ko_stage";
    if (tables.groups[size_t(groups.front())].tournamentType == 1) return "league_stage";
    for (int g : groups)
        if (tables.slotsIn(Tournaments::groupSlots(tables.groups[size_t(g)].rtsg)).size() > 2)
            return "group_stage";
    return "ko_stage";
}

bool TOURN_isLeagueOrGroupStage(int stageGroupId) {
    const SYSTEM::STRING type = TOURN_getStageType(stageGroupId);
    return type == "league_stage" || type == "group_stage";
}

std::vector<int> TOURN_slotsByRanking(std::vector<int> slotRows) {
    const auto& slots = tsq::tables().slots;
    std::stable_sort(slotRows.begin(), slotRows.end(), [&](int a, int b) {
        return slots[size_t(a)].ranking() > slots[size_t(b)].ranking();
    });
    return slotRows;
}

bool GuiIsUserTeam(int teamId) {
    if (teamId <= 0) return false;
    for (const Tournaments::ManagerRow& m : tsq::tables().managers)
        if (m.teamId == teamId) return true;
    return false;
}

SYSTEM::STRING TOURN_formatGameDate(int gameNumber) {
    int year = 0, month = 0, day = 0;
    GameDate::toYMD(GameDate::fromDbValue(gameNumber).day, &year, &month, &day);
    LanguageManager* languages = LANG_getManager();
    return SYSTEM::FormatWithStringAndTwoInts(languages->getText(147),
                                              languages->getText(148 + month), day, year);
}

void TOURN_addContextFlags(unsigned bits) {
    tsq::gContextFlags |= bits;
}

unsigned TOURN_getContextFlags() {
    return tsq::gContextFlags;
}

void TOURN_resetContextFlags() {
    tsq::gContextFlags = 0;
}
