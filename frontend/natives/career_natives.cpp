#include "frontend/natives/career_natives.h"

#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/tournament_stage_queries.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstdlib>

namespace career_natives_detail {

// The user's league record this good (more wins, at most these losses) is news for the
// commentary.
constexpr int kRecordWins = 19;
constexpr int kRecordLosses = 3;
constexpr unsigned kRecordFlag = 0x20000;
// The competition whose tournament becomes the user's when its game is current.
constexpr int kSeasonAsset = 85;

SYSTEM::STRING text(int id) {
    return LANG_getManager()->getText(id);
}

SYSTEM::STRING number(int value) {
    return SYSTEM::STRING(value);
}

// The "stadiumid" of the team's "teams" row; -1 without one.
int teamStadium(int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    rows.query().where(DB::FieldEquals("teamid", teamId)).setOption(1);
    return rows.count() > 0 ? rows.row(0).getInt("stadiumid") : -1;
}

// The stadium's name when the home team is the one club at home there.
SYSTEM::STRING homeStadiumName(int homeTeam) {
    GuiQueryRows rows(GAMEDB_getInterface(), "stadiums");
    rows.query().where(DB::FieldEquals("hometeamid", homeTeam));
    if (rows.count() != 1 || rows.row(0).getInt("stadiumid") < 1) return "";
    const int stadium = teamStadium(homeTeam);
    return stadium < 0 ? SYSTEM::STRING() : LANG_getStadiumName(stadium);
}

} // namespace career_natives_detail

namespace cnd = career_natives_detail;

bool GuiCareerAreGamesLeftInSeason() {
    return GUI::getTournament()->HasCurrentFixture();
}

bool GuiCareerNeedsScheduling() {
    return GUI::getTournament()->tables()->fixtures.empty();
}

int GuiCareerGetTeamId() {
    GUI::getTournament();
    return TOURN_getUserTeamId();
}

void TOURN_buildCurrentGameInfo(Tournaments::Tournament& tournament, GuiResultHandle& result) {
    const Tournaments::TournamentGame& g = tournament.currentGame();
    if (g.groupId < 0) return;
    result.Field("homeName").SetString(LANG_getTeamShortName(g.homeTeam));
    result.Field("awayName").SetString(LANG_getTeamShortName(g.awayTeam));
    result.Field("homeNameLong").SetString(LANG_getTeamName15(g.homeTeam));
    result.Field("awayNameLong").SetString(LANG_getTeamName15(g.awayTeam));
    result.Field("homeId").SetInt(g.homeTeam);
    result.Field("awayId").SetInt(g.awayTeam);
    result.Field("gregorianDate").SetInt(GameDate::fromDbValue(g.gameNumber).day);
    result.Field("dateAsString").SetString(TOURN_formatGameDate(g.gameNumber));
    const Tournaments::TournamentTables& tables = *tournament.tables();
    const std::vector<int> ranked =
        TOURN_slotsByRanking(tables.slotsIn(Tournaments::groupSlots(g.groupId)));
    for (int i = 0; i < int(ranked.size()); ++i) {
        const Tournaments::SlotRow& slot = tables.slots[size_t(ranked[size_t(i)])];
        const bool home = slot.teamId == g.homeTeam, away = slot.teamId == g.awayTeam;
        if (!home && !away) continue;
        SYSTEM::STRING record;
        if (!tournament.isKnockoutGame()) {
            const int points = slot.points();
            record = LANG_formatTextWithInt(1894 + i, &points);
        } else if (g.leg == 2) {
            const int firstLeg = home ? g.earlierHomeGoals : g.earlierAwayGoals;
            record = LANG_formatTextWithInt(5573, &firstLeg);
        }
        result.Field(home ? "homeRecord" : "awayRecord").SetString(record);
    }
    result.Field("stadium").SetString(cnd::homeStadiumName(g.homeTeam));
    result.Field("stadiumId").SetInt(cnd::teamStadium(g.homeTeam));
    result.Field("tournament").SetString(LANG_getLeagueName15(g.assetId));
}

void GuiCareerGetCurrentGameInfo(GuiResultHandle& result) {
    TOURN_buildCurrentGameInfo(*GUI::getTournament(), result);
}

void GuiCareerGetPrevGameInfo(GuiResultHandle& result) {
    Tournaments::Tournament* tournament = GUI::getTournament();
    const int user = GuiCareerGetTeamId();
    const Tournaments::TournamentGame& last = GUI::getLastTournamentGame();
    if (last.stageType == 1 && last.groupId >= 0) {
        const bool home = last.homeTeam == user;
        const int goals = home ? last.homeGoals : last.awayGoals;
        const int against = home ? last.awayGoals : last.homeGoals;
        const int pens = home ? last.homePenalties : last.awayPenalties;
        const int pensAgainst = home ? last.awayPenalties : last.homePenalties;
        const int opponent = home ? last.awayTeam : last.homeTeam;
        const int outcome = goals > against ? 0 : goals < against ? 1 : 2;
        if (pens != pensAgainst)
            result.Field("penaltyScore")
                .SetString(LANG_formatTextWithTwoInts(1041, &pens, &pensAgainst));
        result.Field("lastMatch")
            .SetString(SYSTEM::FormatWithFourStrings(cnd::text(1889), cnd::text(1086 + outcome),
                                                     cnd::number(goals), cnd::number(against),
                                                     LANG_getTeamShortName(opponent)));
    } else {
        result.Field("lastMatch").SetText("");
    }
    Tournaments::TournamentTables& tables = *tournament->tables();
    const Tournaments::TournamentGame& current = tournament->currentGame();
    if (current.groupId >= 0 && current.assetId == cnd::kSeasonAsset) {
        for (const Tournaments::GroupRow& group : tables.groups) {
            if (group.assetId != cnd::kSeasonAsset) continue;
            for (Tournaments::ManagerRow& m : tables.managers)
                m.rt = group.rtsg & ~0xFFFFF;
            TOURNAMENT_commit();
            break;
        }
    }
    const int userTournament = TOURN_getUserTournamentId();
    const Tournaments::GroupRow* league = tables.findGroup(userTournament);
    if (!league || league->tournamentType != 1) {
        result.Field("record").SetText("");
        return;
    }
    for (int row : TOURN_slotsByRanking(tables.slotsIn(Tournaments::groupSlots(userTournament)))) {
        const Tournaments::SlotRow& slot = tables.slots[size_t(row)];
        if (slot.teamId != user) continue;
        if (slot.numWins > cnd::kRecordWins && slot.numLosses <= cnd::kRecordLosses)
            TOURN_addContextFlags(cnd::kRecordFlag);
        result.Field("record").SetString(SYSTEM::FormatWithThreeStrings(
            cnd::text(1888), cnd::number(slot.numWins), cnd::number(slot.numDraws),
            cnd::number(slot.numLosses)));
        return;
    }
}

void GuiCareerSetRandomWeather(int stadiumId) {
    const int r1 = std::rand() & 0x7FFF;
    const int r2 = std::rand() & 0x7FFF;
    SettingsDatabase& settings = SettingsDatabase::Instance();
    char key[40];
    std::snprintf(key, sizeof key, "UNLOCK/STAD%d", stadiumId);
    const int unlocked = settings.GetIntDefault(key, 0);
    const int overcast = GUI::getStadiumModel(stadiumId, "overcastday");
    int lighting;
    if (overcast == -1)
        lighting = unlocked == 1 && (r1 & 1) ? 2 : 0;
    else
        lighting = unlocked == 1 ? r1 % 3 : r1 % 2;
    const int weather = lighting != 0 ? r2 % 2 : 0;
    settings.SetInt("OPTIONS/WEATHER", weather);
    settings.SetInt("OPTIONS/WEATHER_RAW", weather);
    settings.SetInt("LIGHTING", lighting);
}
