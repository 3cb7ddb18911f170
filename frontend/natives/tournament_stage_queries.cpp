#include "frontend/natives/tournament_stage_queries.h"

#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/language_services.h"
#include "gamedb/record_helpers.h"

#include <algorithm>

namespace tournament_stage_queries_detail {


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

SYSTEM::STRING TOURN_formatGameDate(int gameNumber) {
    int year = 0, month = 0, day = 0;
    GameDate::toYMD(GameDate::fromDbValue(gameNumber).day, &year, &month, &day);
    LanguageManager* languages = LANG_getManager();
    return SYSTEM::FormatWithStringAndTwoInts(languages->getText(147),
                                              languages->getText(148 + month), day, year);
}

