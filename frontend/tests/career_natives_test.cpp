// A career through the natives alone, over the generated world: a league and a club chosen, the
// season's fixtures in rounds, each of the user's games simulated (the others' up to it), the
// table, the season's end and the next season.
#include "career/career_hooks.h"
#include "career/resultsim/result_simulator.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "gamedb/game_database.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"
#include "tools/lib/sim_table_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace career_natives_test {

std::string call(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

std::string value(const std::string& reply, const std::string& name) {
    const std::string v = frontend_test::replyValue(reply, name);
    return v == "?" ? "" : v;
}

int number(const std::string& reply, const std::string& name) {
    const std::string v = value(reply, name);
    return v.empty() ? -999 : std::stoi(v);
}

constexpr int kLeague = 13, kClub = 21;

class CareerNatives : public frontend_test::WorldTest {
  protected:
    void SetUp() override {
        frontend_test::WorldTest::SetUp();
        saved_ = GUI_flowHookSelectors();
        // The game flow's tournament hooks, as the game installs them: the result into the
        // tournament and the players' careers, the last game kept for the screens.
        GuiFlowHookSelectors hooks = saved_;
        hooks.tournament = [] {};
        hooks.resetToDefault = [] {};
        hooks.setResult = &TOURNAMENT_setResult;
        hooks.fixtureFinished = [](int) { GUI::recordLastTournamentGame(); };
        GUI_setFlowHookSelectors(hooks);
        // The career's own hooks, as the game installs them at start.
        savedCareer_ = TEAMSHEET_careerHooks();
        savedMode_ = GAMEDB_modeHooks();
        CAREER_installHooks();
        TOURNAMENT_resetForTests();
        TOURN_resetNativesForTests();
        GUI_resetGameMode();
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(Tools::simTableImageFromSource(PITCHSIDE_SOURCE_DIR "/data", &image, &error))
            << error;
        ASSERT_TRUE(ResultSim::RESULTSIM_loadTables(image.data(), image.size(), &error)) << error;
    }
    void TearDown() override {
        TOURN_resetNativesForTests();
        TOURNAMENT_resetForTests();
        GUI_resetGameMode();
        GUI_setFlowHookSelectors(saved_);
        TEAMSHEET_setCareerHooks(savedCareer_);
        GAMEDB_modeHooks() = savedMode_;
        frontend_test::WorldTest::TearDown();
    }
    static Tournaments::TournamentTables& tables() { return *TOURNAMENT_peek()->tables(); }
    // The club's players' league appearances in the game database.
    static int appearances(int teamId) {
        DB::Query q = GAMEDB_getInterface()->table("playerstats");
        q.where(DB::FieldEquals("teamid", teamId));
        DB::ResultSet* rs = q.execute();
        q.release();
        int sum = 0;
        for (int i = 0; rs && i < rs->count(); ++i)
            sum += rs->row(i).getInt("appearances");
        if (rs) rs->release();
        return sum;
    }
    GuiFlowHookSelectors saved_;
    TeamSheetCareerHooks savedCareer_;
    GameModeHooks savedMode_;
};

TEST_F(CareerNatives, ASeasonIsPlayedToItsEndAndTheNextOneBegins) {
    ASSERT_EQ(
        call("GuiCareerStart?league=" + std::to_string(kLeague) + "&team=" + std::to_string(kClub)),
        "1");
    EXPECT_EQ(call("GuiCareerGetTeamId"), std::to_string(kClub));
    EXPECT_EQ(call("GuiCareerNeedsScheduling"), "0");
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("OPTIONS/GAMEMODE"), 2);
    ASSERT_EQ(tables().fixtures.size(), 56u) << "the league's own games, home and away";
    EXPECT_EQ(number(call("GuiGetUserFixtures"), "numFixtures"), 14);

    int userGames = 0;
    std::map<int, int> points; // by the games the screens were told of
    while (call("GuiCareerAreGamesLeftInSeason") == "1" && userGames < 20) {
        const std::string game = call("GuiCareerSimulateGame");
        ASSERT_NE(game, "") << "game " << userGames;
        EXPECT_EQ(call("GuiCareerIsActive"), "1");
        const int home = number(game, "homeId"), away = number(game, "awayId");
        EXPECT_TRUE(home == kClub || away == kClub) << game;
        const int h = number(game, "homegoals"), a = number(game, "awaygoals");
        const int mine = home == kClub ? h : a, theirs = home == kClub ? a : h;
        points[kClub] += mine > theirs ? 3 : mine == theirs ? 1 : 0;
        // The screens are told the result just played, from the user's side.
        const std::string last = call("GuiCareerGetPrevGameInfo");
        EXPECT_NE(
            value(last, "lastMatch").find(std::to_string(mine) + "-" + std::to_string(theirs)),
            std::string::npos)
            << last << " after " << game;
        ++userGames;
        // The last of the user's games may leave the others' last round to play.
        if (call("GuiCareerAreGamesLeftInSeason") == "1" &&
            number(call("GuiGetUserFixtures"), "numPlayed") == 14)
            call("GuiTournamentCmnSimNonUserGames");
    }
    EXPECT_EQ(userGames, 14);
    for (const Tournaments::FixtureRow& f : tables().fixtures)
        EXPECT_GE(f.homeScore, 0) << "every game of the season was played";

    const std::string fixtures = call("GuiGetUserFixtures");
    EXPECT_EQ(number(fixtures, "numPlayed"), 14) << fixtures;
    const std::string summary = call("GuiCareerGetSeasonSummary");
    EXPECT_EQ(number(summary, "over"), 1) << summary;
    EXPECT_EQ(number(summary, "seasonNumber"), 1) << summary;
    EXPECT_EQ(number(summary, "played"), 14) << summary;
    EXPECT_EQ(number(summary, "points"), points[kClub]) << summary;
    EXPECT_EQ(number(summary, "points"), 3 * number(summary, "won") + number(summary, "drawn"))
        << summary;
    const std::string table = call("GuiGetTournamentStandings");
    EXPECT_EQ(value(summary, "championName").empty(), false) << summary;
    int placed = 0;
    for (int i = 0; i < 8; ++i)
        placed += number(table, "userteam" + std::to_string(i)) == 1 ? i + 1 : 0;
    EXPECT_EQ(placed, number(summary, "place")) << table << "\n" << summary;
    // The players' matches went into their careers: every game of the club counts.
    EXPECT_GE(appearances(kClub), 14 * 11);

    // What follows: the next season, a year on, from an empty table.
    EXPECT_EQ(call("GuiCareerStartNextSeason"), "2");
    EXPECT_EQ(call("GuiCareerNeedsScheduling"), "0");
    ASSERT_EQ(tables().fixtures.size(), 56u);
    int year = 0, month = 0, day = 0;
    Tournaments::dayToYMD(Tournaments::GameNumber::dayOf(tables().fixtures.front().gameNumber),
                          &year, &month, &day);
    EXPECT_EQ(year * 100 + month, 200508);
    const std::string fresh = call("GuiCareerGetSeasonSummary");
    EXPECT_EQ(number(fresh, "seasonNumber"), 2) << fresh;
    EXPECT_EQ(number(fresh, "over"), 0) << fresh;
    EXPECT_EQ(number(fresh, "played"), 0) << fresh;
    EXPECT_EQ(call("GuiCareerAreGamesLeftInSeason"), "1");
    const std::string first = call("GuiCareerSimulateGame");
    EXPECT_NE(first, "") << "the new season plays";
    EXPECT_EQ(number(call("GuiCareerGetSeasonSummary"), "played"), 1);
}

TEST_F(CareerNatives, WhatCannotStartOrFollowIsRefusedAndSaysWhy) {
    platform_test::AlertCapture alerts;
    EXPECT_EQ(call("GuiCareerStart?league=99&team=21"), "0");
    EXPECT_TRUE(alerts.saw("league 99 has no season"));
    EXPECT_EQ(call("GuiCareerStart?league=13&team=1"), "0");
    EXPECT_TRUE(alerts.saw("team 1 does not play in league 13"));
    EXPECT_EQ(call("GuiCareerStartNextSeason"), "0");
    EXPECT_TRUE(alerts.saw("no career runs"));
    EXPECT_EQ(call("GuiCareerSimulateGame"), "");
    ASSERT_EQ(call("GuiCareerStart?league=13&team=24"), "1");
    EXPECT_EQ(call("GuiCareerStartNextSeason"), "0") << "the season has only begun";
    EXPECT_TRUE(alerts.saw("the season is not over"));
    EXPECT_EQ(call("GuiCareerGetTeamId"), "24");
    call("GuiCareerQuit");
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("OPTIONS/GAMEMODE"), 0);
}

// The lists' 15-character names are whole words: the club word shortened as football does,
// never a name cut in the middle ("Velwick Ath.", not "Velwick Athleti").
TEST_F(CareerNatives, TheWorldsShortNamesAreWholeWords) {
    for (const Tournaments::SlotRow& slot : tables().slots) {
        if (slot.teamId <= 0) continue;
        const std::string full = LANG_getTeamName(slot.teamId).c_str();
        const std::string name15 = LANG_getTeamName15(slot.teamId).c_str();
        EXPECT_LE(name15.size(), 15u) << full;
        if (full.size() <= 15) {
            EXPECT_EQ(name15, full);
            continue;
        }
        const std::string last = name15.substr(name15.rfind(' ') + 1);
        EXPECT_EQ(full.rfind(name15.substr(0, name15.rfind(' ')), 0), 0u)
            << full << " / " << name15;
        EXPECT_TRUE(last.back() == '.' || last == "Utd") << full << " / " << name15;
    }
}

} // namespace career_natives_test
