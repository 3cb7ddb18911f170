/*
 * Fills the result handles the story screens read: the match card, the summary of the user's
 * players, the group, knockout and league tables, and the transfer list. Each native fetches its
 * data from the story, news, team sheet or database code and writes it out as named fields, with
 * an element index where the screen shows a list. Team ids become badge ids through
 * lookupTeamAssetId wherever a badge is written. The match summary leaves the choice of its
 * statistics and its card value to two helpers that look at one player slot. No state is kept here
 * between calls.
 */
#include "frontend/natives/story_table_natives.h"

#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_match_info.h"
#include "career/story/story_news.h"
#include "career/story_match.h"
#include "career/tournament_queries.h"
#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/number_text_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

namespace story_table_detail {

SYSTEM::STRING text(int textId) {
    return LANG_getManager()->getText(textId);
}

// The side of the team sheet the user's club played on: the second team when it is the user's,
// except in the story's intersquad game, whose first team is the user's squad.
int userSide(int userTeam) {
    const TeamSheet* sheet = TEAMSHEET_get();
    // The game type counts only while the story is initialised: && stops at the first false test,
    // so outside the story a game type of 1 has no say in the side.
    const bool intersquad =
        SettingsDatabase::Instance().GetIntDefault("SEASON_STORY_INITIALIZED", 0) == 1 &&
        STORY_getEventGameType() == 1;
    if (intersquad) return 0;
    // Only a match with the second team gives 1. With teams 10 and 25 on the sheet, user club 25
    // gives 1 and user club 10 gives 0.
    return sheet->teams[1].teamId == userTeam ? 1 : 0;
}

} // namespace story_table_detail

namespace GUI {

int lookupTeamAssetId(int teamId) {
    return getTeamAssetId(teamId);
}

// An unknown kind returns before anything is written, but the caller still puts the incident's
// text at the same index. Such an incident therefore shows its text without an icon, and the later
// ones keep their places.
void setMatchIncidentIcon(int index, const char* prefix, int kind, GuiResultHandle& result) {
    const char* icon = nullptr;
    switch (kind) {
    case GUI_INCIDENT_YELLOW:
        icon = "yellow";
        break;
    case GUI_INCIDENT_RED:
        icon = "red";
        break;
    case GUI_INCIDENT_GOAL:
        icon = "goal";
        break;
    case GUI_INCIDENT_INJURY:
        icon = "injury";
        break;
    default:
        return;
    }
    // A std::string must not be built from a null pointer, hence the empty text for a null prefix.
    // The prefix "home" gives the field "homeicon".
    const std::string name = std::string(prefix ? prefix : "") + "icon";
    result.Field(name.c_str(), index).SetText(icon);
}

// Labels and values pair up by place, so a change to one list needs the same change in the other.
// The position class picks the set, and for classes 1 and 2 a scored goal takes over the fourth
// place.
MatchSummaryStats matchSummaryStats(const TeamSheetPlayer& slot) {
    const TeamSheetPlayerStats& s = slot.stats;
    switch (GUI_getPositionClass(slot.position)) {
    case 0:
        // The first value is the sum of the next two: 4 saves and 1 goal conceded give 5, 4, 1.
        return {600,
                {757, 11162, 11163, 11164},
                {s.saves + s.goalsConceded, s.saves, s.goalsConceded, s.exportCounters[0]}};
    case 1:
        // A scorer shows goals under label 756 in the fourth place; without a goal that place goes
        // to the second export counter under label 11167.
        if (s.goals > 0)
            return {823, {11165, 11166, 760, 756}, {s.tackleAttempts, s.tackles, s.fouls, s.goals}};
        return {823,
                {11165, 11166, 760, 11167},
                {s.tackleAttempts, s.tackles, s.fouls, s.exportCounters[1]}};
    case 2:
        // The same swap as for class 1, but here the fouls under label 760 give way to the goals.
        if (s.goals > 0)
            return {816,
                    {11168, 11169, 11025, 756},
                    {s.passAttempts, s.passes, s.shotAttempts, s.goals}};
        return {
            816, {11168, 11169, 11025, 760}, {s.passAttempts, s.passes, s.shotAttempts, s.fouls}};
    default:
        // Every other class lands here. Goals have a fixed place in this set, so it needs no
        // separate case for a scorer.
        return {630, {11025, 757, 756, 760}, {s.shotAttempts, s.shotsOnGoal, s.goals, s.fouls}};
    }
}

int matchSummaryCard(const TeamSheetPlayer& slot) {
    // Red is tested first, so a player with one yellow and one red gives 2, not 1.
    if (slot.stats.redCards > 0) return 2;
    return slot.stats.yellowCards == 1 ? 1 : 0;
}

} // namespace GUI

void GuiGetMatchInfo(GuiResultHandle& result) {
    StoryMatchInfo info;
    STORY_getMatchInfo(&info);
    // The event's texts are joined in local strings. A home score of 2 and an away score of 1 come
    // out as "2 - 1".
    SYSTEM::STRING situation = info.gameTypeName;
    situation.AppendText(" - ");
    situation.Append(info.date);
    SYSTEM::STRING score = info.homeScore;
    score.AppendText(" - ");
    score.Append(info.awayScore);
    result.Field("header").SetString(info.eventName);
    result.Field("situation").SetString(situation);
    result.Field("clockTime").SetString(info.clock);
    result.Field("score").SetString(score);
    result.Field("info").SetString(info.description);
    result.Field("matchType").SetInt(info.leagueFlag);
    result.Field("homeTeamName").SetString(info.homeName);
    result.Field("awayTeamName").SetString(info.awayName);
    result.Field("homeTeamLogo").SetInt(GUI::lookupTeamAssetId(info.homeTeamId));
    result.Field("awayTeamLogo").SetInt(GUI::lookupTeamAssetId(info.awayTeamId));
    // Each side's incidents up to the closing record of kind 0, at most 11.
    const auto incidents = [&](const std::vector<SituationEvent>& list, const char* side) {
        const std::string textName = std::string(side) + "Text";
        int n = 0;
        while (n < GUI_MATCH_INCIDENTS && n < int(list.size()) &&
               list[size_t(n)].kind != GUI_INCIDENT_END) {
            // Icon and text are written at the same index n, which is how the screen matches them.
            GUI::setMatchIncidentIcon(n, side, list[size_t(n)].kind, result);
            result.Field(textName.c_str(), n).SetString(list[size_t(n)].text);
            ++n;
        }
        return n;
    };
    const int home = incidents(info.homeEvents, "home");
    const int away = incidents(info.awayEvents, "away");
    // The counts tell the screen how many elements to read: three home incidents fill elements 0
    // to 2 and give 3 here.
    result.Field("homeNum").SetInt(home);
    result.Field("awayNum").SetInt(away);
}

void GuiSeasonGetMatchSummary(GuiResultHandle& result) {
    using story_table_detail::text;
    const int user = STORY_getUserTeamId();
    // Despite its name, the field carries the club's badge id, not the team id; the name beside it
    // is looked up with the team id itself.
    result.Field("userTeamId").SetInt(GUI::lookupTeamAssetId(user));
    result.Field("userTeamName").SetString(LANG_getTeamName15(user));
    TeamSheet* sheet = TEAMSHEET_get();
    TeamSheetTeam& team = sheet->teams[story_table_detail::userSide(user)];
    // Read once before the loop, since the answer concerns the whole match; each row then only
    // compares its player id with it.
    const int motm = sheet->getManOfTheMatch();
    // The match squad: the line-up and the bench, never past the sheet's slots.
    int n = GUI::getBenchSize() + TEAMSHEET_STARTERS;
    if (n > TEAMSHEET_SLOTS) n = TEAMSHEET_SLOTS;
    static const char* const kNames[4] = {"statName0_", "statName1_", "statName2_", "statName3_"};
    static const char* const kValues[4] = {"statValue0_", "statValue1_", "statValue2_",
                                           "statValue3_"};
    // i walks the sheet's slots and k counts the rows written, so skipped players leave no gaps:
    // if slot 12 is skipped, slot 13 fills element 12. Each indexed field in the loop must use k.
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const TeamSheetPlayer& slot = team.players[i];
        // A substitute who never came on has nothing to show.
        if (slot.stats.minutesPlayed <= 0 && !slot.stats.starter) continue;
        const GUI::MatchSummaryStats stats = GUI::matchSummaryStats(slot);
        result.Field("playerId", k).SetInt(slot.playerId);
        result.Field("playerName", k).SetString(slot.shortName);
        result.Field("playerPosition", k).SetString(text(stats.positionText));
        result.Field("playerRating", k).SetInt(slot.getMatchRating());
        result.Field("isManOfMatch", k).SetInt(slot.playerId == motm ? 1 : 0);
        for (int c = 0; c < 4; ++c) {
            // The statistic number is part of the field name and the player is the element: the
            // third statistic of the second row is "statName2_" and "statValue2_" at element 1.
            result.Field(kNames[c], k).SetString(text(stats.labels[c]));
            result.Field(kValues[c], k).SetInt(stats.values[c]);
        }
        result.Field("morale", k).SetInt(slot.stats.morale);
        result.Field("fatigue", k).SetInt(slot.stats.fatigue);
        result.Field("injured", k).SetInt(slot.stats.injured);
        result.Field("card", k).SetInt(GUI::matchSummaryCard(slot));
        ++k;
    }
}

void GuiGetGroupNewsTable(GuiResultHandle& result) {
    NewsGroupRow rows[GUI_GROUP_NEWS_ROWS];
    // The same constant sizes the array and limits the fill; change both together, or the query
    // could write past the end.
    const int n = NEWS_getGroupTable(rows, GUI_GROUP_NEWS_ROWS);
    for (int i = 0; i < n; ++i) {
        result.Field("assetId", i).SetInt(GUI::lookupTeamAssetId(rows[i].teamId));
        result.Field("name", i).SetString(LANG_getTeamName15(rows[i].teamId));
        result.Field("gamePlayed", i).SetInt(rows[i].gamesPlayed);
        result.Field("points", i).SetInt(rows[i].points);
    }
}

void GuiGetKnockoutNewsTable(GuiResultHandle& result) {
    NewsKnockoutRow ties[GUI_KNOCKOUT_NEWS_TIES];
    // Here too the limit passed must match the array. Only the n ties returned are read, since the
    // array starts out uninitialised.
    const int n = NEWS_getKnockoutTable(ties, GUI_KNOCKOUT_NEWS_TIES);
    result.Field("roundName").SetString(STORY_getGameTypeText());
    for (int i = 0; i < n; ++i) {
        result.Field("homeTeamName", i).SetString(LANG_getTeamName15(ties[i].home));
        result.Field("awayTeamName", i).SetString(LANG_getTeamName15(ties[i].away));
        result.Field("homeTeamScore", i).SetInt(ties[i].homeScore);
        result.Field("awayTeamScore", i).SetInt(ties[i].awayScore);
    }
}

// The league table of the story's own clubs and results: a table of fixed clubs would name clubs
// the world does not hold (and their names "not found").
void GuiGetLeagueNewsTable(GuiResultHandle& result) {
    result.Field("leagueName").SetText("PREMIERSHIP LEAGUE");
    NewsGroupRow rows[GUI_LEAGUE_NEWS_CLUBS];
    // Up to 64 clubs are fetched although four are listed, because the user's club may stand lower
    // and its rank is its place in the whole table.
    const int n = NEWS_getLeagueTable(rows, GUI_LEAGUE_NEWS_CLUBS);
    for (int i = 0; i < n && i < GUI_LEAGUE_NEWS_ROWS; ++i) {
        result.Field("assetId", i).SetInt(GUI::lookupTeamAssetId(rows[i].teamId));
        result.Field("name", i).SetString(LANG_getTeamName(rows[i].teamId));
        result.Field("gamePlayed", i).SetInt(rows[i].gamesPlayed);
        result.Field("points", i).SetInt(rows[i].points);
    }
    // The story's own user club: the match record names it only once a match is set up.
    const int user = STORY_state().userTeam;
    // This search covers all n rows. A user club at index 6 gets rank 7 in the separate userTeam
    // fields, although the list above ends at index 3; a club in the top four appears in both. If
    // it is in no row, these fields stay unwritten.
    for (int i = 0; i < n; ++i) {
        if (rows[i].teamId != user) continue;
        result.Field("userTeamAssetId").SetInt(GUI::lookupTeamAssetId(user));
        result.Field("userTeamName").SetString(LANG_getTeamName(user));
        result.Field("userTeamGamePlayed").SetInt(rows[i].gamesPlayed);
        result.Field("userTeamRank").SetInt(i + 1);
        result.Field("userTeamPoints").SetInt(rows[i].points);
    }
}

void GuiSeasonGetTransactionHistory(GuiResultHandle& result) {
    const int user = STORY_getUserTeamId();
    // The rows are read first: the names and badges below run queries of their own, which a
    // visit of the story table must not be interleaved with.
    struct Transfer {
        int player, oldTeam, newTeam, integerPart, fraction;
    };
    std::vector<Transfer> transfers;
    STORYDB_forEach(STORYDB_STORY, "transferredplayers", nullptr, [&](const DB::Row& row) {
        transfers.push_back({row.getInt("playerid"), row.getInt("oldteamid"),
                             row.getInt("newteamid"), row.getInt("valueinteger"),
                             row.getInt("valuefraction")});
    });
    result.Field("numTransactions").SetInt(int(transfers.size()));
    // The fee template, the user's club name and its badge are the same for each transfer, so they
    // are looked up once before the loop.
    const SYSTEM::STRING feeTemplate = story_table_detail::text(GUI_TEXT_DECIMAL_NUMBER);
    const SYSTEM::STRING userName = LANG_getTeamName(user);
    const int userAsset = GUI::lookupTeamAssetId(user);
    for (int i = 0; i < int(transfers.size()); ++i) {
        const Transfer& t = transfers[size_t(i)];
        // The old club decides the direction: if it is the user's, the player was sold, type is 1
        // and the other club is the new one. Otherwise the type is 0 and the other club is the one
        // he came from.
        const bool sold = t.oldTeam == user;
        const int other = sold ? t.newTeam : t.oldTeam;
        result.Field("playerId", i).SetInt(t.player);
        result.Field("playerName", i).SetString(GAMEDB_getPlayerName(t.player));
        result.Field("userTeamAssetId", i).SetInt(userAsset);
        result.Field("userTeamName", i).SetString(userName);
        result.Field("otherTeamAssetId", i).SetInt(GUI::lookupTeamAssetId(other));
        result.Field("otherTeamName", i).SetString(LANG_getTeamName(other));
        result.Field("type", i).SetInt(sold ? 1 : 0);
        result.Field("fee", i).SetString(SYSTEM::FormatWithTwoStrings(
            feeTemplate, SYSTEM::STRING(t.integerPart), SYSTEM::STRING(t.fraction)));
    }
}
