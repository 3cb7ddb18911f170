// The tournament screens' natives over the generated world: the user tournament's kinds and the
// options read back, the teams and the Victors League draw, the run of computer games up to the
// user's, the coming knockout games, the lists, and the rest between games.
#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/system_natives.h"
#include "frontend/natives/career_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "frontend/tests/default_databases.h"
#include "career/resultsim/result_simulator.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/team_sheet.h"
#include "platform/maths.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"
#include "tools/lib/sim_table_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tournament_natives_test {

using Tournaments::Tournament;

// Runs one native as the screens would call it: the text is the native's name, then '?' and its
// arguments. The reply's characters are copied into a std::string within the same expression, so
// the result does not depend on how long the returned value lives.
std::string tnCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

// The value of a property in a reply ("" when it is not there).
std::string tnValue(const std::string& reply, const std::string& name) {
    // The '&' before and the '=' after keep "fixture1" from matching "fixture10". They also mean
    // that a reply's very first property, such as rtype in "rtype=obj&showResults=0", cannot be
    // read this way, while showResults can.
    const std::string key = "&" + name + "=";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    // For the last property the search gives npos, and the resulting huge count is cut by substr
    // to the end of the reply.
    return reply.substr(from, reply.find('&', from) - from);
}

// A property that is absent or empty gives -999, which differs from the 0 and -1 that some replies
// and ids really use, so a missing property fails a comparison instead of passing as zero. Text
// that does not start with a number makes stoi throw, which fails the test.
int tnInt(const std::string& reply, const std::string& name) {
    const std::string v = tnValue(reply, name);
    return v.empty() ? -999 : std::stoi(v);
}

// Runs the natives over the world that WorldTest sets up. The tournament, the natives' own state,
// the game mode and the flow hooks live outside the fixture object, so they are reset or put back
// around each test; otherwise one test's tournament would leak into the next.
class TournamentNatives : public frontend_test::WorldTest {
  protected:
    void SetUp() override {
        frontend_test::WorldTest::SetUp();
        // Taken before anything is replaced, so that TearDown can put the real selectors back. The
        // hooks below start as a copy of it, which keeps the selectors that are not overridden.
        saved_ = GUI_flowHookSelectors();
        // The game flow's tournament hooks record a result into the tournament.
        GuiFlowHookSelectors hooks = saved_;
        hooks.tournament = [] {};
        hooks.setResult = [](int home, int away) {
            // The tournament is fetched when the result arrives, not captured here, because SetUp
            // resets it further down and tests build new ones.
            Tournament& t = *GUI::getTournament();
            // The score has to be set first, since recordResult takes no score of its own.
            t.setScore(home, away);
            t.recordResult();
        };
        hooks.fixtureFinished = [](int) {};
        GUI_setFlowHookSelectors(hooks);
        TOURNAMENT_resetForTests();
        TOURN_resetNativesForTests();
        GUI_resetGameMode();
        std::vector<uint8_t> image;
        std::string error;
        // The result simulator needs its tables before any computer game is simulated. They are
        // built in memory from the source data. A failed assertion here leaves SetUp, and the test
        // body is then skipped.
        ASSERT_TRUE(Tools::simTableImageFromSource(PITCHSIDE_SOURCE_DIR "/data", &image, &error))
            << error;
        ASSERT_TRUE(ResultSim::RESULTSIM_loadTables(image.data(), image.size(), &error)) << error;
    }
    // Undoes SetUp while the world still exists, so the base class's TearDown comes last.
    void TearDown() override {
        TOURN_resetNativesForTests();
        TOURNAMENT_resetForTests();
        GUI_resetGameMode();
        GUI_setFlowHookSelectors(saved_);
        frontend_test::WorldTest::TearDown();
    }
    // The tables as they stand (no new read, so that references stay valid).
    static Tournaments::TournamentTables& tables() { return *TOURNAMENT_peek()->tables(); }
    static SettingsDatabase& settings() { return SettingsDatabase::Instance(); }
    // The user's own tournament of the kind with the teams, started.
    static void startUserTournament(const std::string& kind, const std::string& options,
                                    const std::string& teams) {
        // The order matters: the options build the shape with open places, the team list fills
        // those places, and only then is the tournament started. A list too short for the places
        // is turned down as a whole.
        tnCall("GuiSetTournamentOpt?kind=" + kind + "&options=" + options);
        tnCall("GuiTournSetTournamentTeams?teams=" + teams);
        tnCall("GuiStartTournament");
    }
    // Counts distinct stages by their number within the group ids. The filter fixes bits 20 to 31
    // to those of CUSTOM_BASE, so among the rows kept the extracted value differs only through
    // bits 16 to 19. Groups that differ only below bit 16 fall together: four groups of one stage
    // add one entry. The callers use the size of the set, not the values.
    static std::set<int> stagesOfUserTournament() {
        std::set<int> stages;
        for (const Tournaments::GroupRow& g : tables().groups)
            if ((g.rtsg & int(0xFFF00000u)) == Tournament::CUSTOM_BASE)
                stages.insert((g.rtsg >> 16) & 0xFF);
        return stages;
    }
    // The flow hooks as they were before the test.
    GuiFlowHookSelectors saved_;
};

TEST_F(TournamentNatives, TheKindsAreBuiltInTheirShapeAndTheirOptionsReadBack) {
    struct Case {
        const char *kind, *options;
        int stages, firstStageGroups, firstStageSlots;
    } cases[] = {
        {"league", "L,10,2,1", 1, 1, 10},
        {"knockout", "K,20,1,1,1,0,1", 4, 8, 16}, // 20 teams: a 16-team knockout
        {"knockout", "K,1,1,1,1,0,1", 0, 0, 0},
        {"leagueKnockout", "LK,16,4,2,1,1,1,0,1", 4, 4, 16},
    };
    // Nothing is reset between the cases, so each also shows that new options replace the
    // tournament before. If the 16-team knockout's rows stayed, the one-team case after it would
    // still count 4 stages instead of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.options);
        tnCall(std::string("GuiSetTournamentOpt?kind=") + c.kind + "&options=" + c.options);
        EXPECT_EQ(int(stagesOfUserTournament().size()), c.stages);
        // The range covers the groups of the first stage only. The 16-team knockout has 8 ties of
        // 2 slots there; the groups with knockout have 4 groups of 4, so both come to 16 slots.
        const Tournaments::IdRange first = Tournaments::stageGroups(Tournament::CUSTOM_BASE);
        EXPECT_EQ(int(tables().groupsIn(first).size()), c.firstStageGroups);
        EXPECT_EQ(int(tables().slotsIn(first).size()), c.firstStageSlots);
        // The id is the same for every kind, and also after the one-team case, where no rows
        // exist.
        EXPECT_EQ(TOURN_getUserTournamentId(), Tournament::CUSTOM_BASE);
    }

    // Read back without building anew: the ten-team league stays.
    tnCall("GuiSetTournamentOpt?kind=league&options=L,10,2,1");
    std::string reply = tnCall("GuiGetTournamentOpt?kind=league");
    EXPECT_EQ(tnInt(reply, "numberOfTeams"), 10) << reply;
    EXPECT_EQ(tnInt(reply, "fixtures"), 2) << reply;
    EXPECT_EQ(tnValue(reply, "name"), "L") << reply;

    // Another kind's shape builds that kind's default first.
    reply = tnCall("GuiGetTournamentOpt?kind=knockout");
    EXPECT_EQ(tnInt(reply, "numberOfTeams"), 16) << reply;
    EXPECT_EQ(tnInt(reply, "legs"), 1) << reply;
    EXPECT_EQ(tnInt(reply, "legsFinal"), 1) << reply;
    // Building the default knockout replaced the ten-team league, so asking for the league again
    // builds its default of 20 and not the earlier 10.
    reply = tnCall("GuiGetTournamentOpt?kind=league");
    EXPECT_EQ(tnInt(reply, "numberOfTeams"), 20) << "the default league, " << reply;
    reply = tnCall("GuiGetTournamentOpt?kind=leagueKnockout");
    EXPECT_EQ(tnInt(reply, "numberOfTeams"), 16) << "the default groups and knockout, " << reply;
    EXPECT_EQ(tnInt(reply, "groupSize"), 4) << reply;
    // Checks the tables and not only the reply: reading the options back really built the group
    // stage and the three stages after it.
    EXPECT_EQ(int(stagesOfUserTournament().size()), 4) << reply;

    // The league with knockout reports its group games under "fixtures", not the ties' legs.
    tnCall("GuiSetTournamentOpt?kind=leagueKnockout&options=LK,16,4,2,1,3,1,0,1");
    // The group games (2), the ties' legs (1) and the final's legs (3) are all different in this
    // request, so a value read from the wrong field shows up below.
    reply = tnCall("GuiGetTournamentOpt?kind=leagueKnockout");
    EXPECT_EQ(tnInt(reply, "groupSize"), 4) << reply;
    EXPECT_EQ(tnInt(reply, "numberOfTeams"), 16) << reply;
    EXPECT_EQ(tnInt(reply, "fixtures"), 2) << reply;
    EXPECT_EQ(tnInt(reply, "legs"), 1) << reply;
    EXPECT_EQ(tnInt(reply, "legsFinal"), 3) << reply;
    // A kind that is not known gives an empty reply.
    EXPECT_EQ(tnCall("GuiGetTournamentOpt?kind=cup"), "");
}

TEST_F(TournamentNatives, TheUsersKindsSetTheirGameModeAndCountAsUserCreated) {
    struct Case {
        const char *kind, *options;
        int gameMode;
    } cases[] = {{"league", "L,4,2,1", 3},
                 {"knockout", "K,4,1,1,1,0,1", 4},
                 {"leagueKnockout", "LK,8,4,1,1,1,1,0,1", 5}};
    // The same eight teams are handed to each kind, although the first two have only four places;
    // the list may be longer than needed but not shorter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        startUserTournament(c.kind, c.options, "21,22,23,24,25,26,27,28");
        tnCall("GuiSetCurrentTournamentModeVar");
        EXPECT_EQ(settings().GetInt("CURRENT_GAME_MODE"), c.gameMode);
        // Moves to a game first, so the question is asked with a game of the user's tournament
        // current.
        TOURNAMENT_peek()->advanceToNextGame();
        EXPECT_EQ(tnCall("GuiTournamentIsUserCreated"), "1");
    }
    // Outside a home-and-away tie there is no tie result to show.
    EXPECT_EQ(tnCall("GuiGetHomeAwayResults"), "rtype=obj&showResults=0");
}

TEST_F(TournamentNatives, OptionsNoTournamentCanBeBuiltFromAreRefused) {
    // Groups of no teams, a league above the size that can be built, and a knockout far above it.
    // Each has to be turned down before the standing tournament is cleared.
    for (const char* request : {"GuiSetTournamentOpt?kind=leagueKnockout&options=LK,16,0",
                                "GuiSetTournamentOpt?kind=league&options=L,30,2,1",
                                "GuiSetTournamentOpt?kind=knockout&options=K,100000,1,1"}) {
        SCOPED_TRACE(request);
        // Builds the four-team league again for each request, so the count of 4 below does not
        // depend on what the request before it did.
        tnCall("GuiSetTournamentOpt?kind=league&options=L,4,2,1");
        // Starts after the valid request, so that only alerts from the refused one can satisfy the
        // check.
        platform_test::AlertCapture alerts;
        tnCall(request);
        EXPECT_TRUE(alerts.saw("refused"));
        // The range runs from CUSTOM_BASE to the start of the next tournament id, 0x100000 higher,
        // and so takes in the slots of all stages, not just the first.
        EXPECT_EQ(
            tables().slotsIn({Tournament::CUSTOM_BASE, Tournament::CUSTOM_BASE + 0x100000}).size(),
            4u)
            << "the tournament before stays";
    }
}

TEST_F(TournamentNatives, TheTeamsListShowsOpenPlacesAndTakesTheChosenTeams) {
    tnCall("GuiSetTournamentOpt?kind=league&options=L,4,2,1");
    std::string reply = tnCall("GuiTournGetTournamentTeams");
    // Team id 0 marks a place without a team. The place is still listed with a name, prestige 0
    // and league 0; a property left out would read as -999.
    EXPECT_EQ(tnInt(reply, "teamId0"), 0) << reply;
    EXPECT_EQ(tnValue(reply, "teamName0"), "Open place") << reply;
    EXPECT_EQ(tnInt(reply, "prestige0"), 0);
    EXPECT_EQ(tnInt(reply, "leagueId0"), 0);

    {
        platform_test::AlertCapture alerts;
        // Two teams for four places: the list is not taken in part, so the first place stays 0 and
        // does not become 21.
        tnCall("GuiTournSetTournamentTeams?teams=21,22");
        EXPECT_TRUE(alerts.saw("nothing is changed"));
        EXPECT_EQ(tnInt(tnCall("GuiTournGetTournamentTeams"), "teamId0"), 0);
    }
    tnCall("GuiTournSetTournamentTeams?teams=21,22,23,24");
    reply = tnCall("GuiTournGetTournamentTeams");
    for (int i = 0; i < 4; ++i) {
        // The places are filled in the order of the list, so place 0 holds 21 and place 3 holds
        // 24.
        EXPECT_EQ(tnInt(reply, "teamId" + std::to_string(i)), 21 + i) << reply;
        EXPECT_EQ(tnInt(reply, "leagueId" + std::to_string(i)), 13) << reply;
    }
    EXPECT_EQ(tnInt(reply, "prestige0"), GAMEDB_getTeamRatingBand(21));
    // Every player of the teams starts the tournament fresh; nobody else has statistics.
    DB::Query q = GAMEDB_getInterface()->table("playerstats");
    DB::ResultSet* rs = q.execute();
    // The query can go as soon as it has run. The result set is a separate object, read afterwards
    // and released on its own below.
    q.release();
    ASSERT_NE(rs, nullptr);
    // 4 squads of 25 make 100 rows. A larger count would mean that statistics of players outside
    // the tournament were left in the table.
    EXPECT_EQ(rs->count(), 4 * 25) << "the story clubs' squads of 25";
    for (int i = 0; i < rs->count(); ++i) {
        const DB::Row row = rs->row(i);
        EXPECT_TRUE(row.getInt("teamid") >= 21 && row.getInt("teamid") <= 24);
        EXPECT_EQ(row.getInt("form"), 50);
        EXPECT_EQ(row.getInt("fatigue"), 10);
        EXPECT_EQ(row.getInt("morale"), 75);
    }
    rs->release();

    // Managers take the listed teams in order; the others keep theirs.
    tnCall("GuiSetTournamentUserTeams?teams=12,34");
    const auto& managers = tables().managers;
    // Guards the three index accesses below; the third manager shows that a list of two leaves the
    // rest alone.
    ASSERT_GE(managers.size(), 3u);
    EXPECT_EQ(managers[0].teamId, 12);
    EXPECT_EQ(managers[1].teamId, 34);
    EXPECT_EQ(managers[2].teamId, 0);
    EXPECT_EQ(tnCall("GuiIsUserTeam?team=34"), "1");
    reply = tnCall("GuiGetUserTeamList");
    EXPECT_EQ(tnInt(reply, "id0"), 12) << reply;
    EXPECT_EQ(tnInt(reply, "id1"), 34) << reply;
}

TEST_F(TournamentNatives, AVictorsLeagueDrawTakesEveryFourSlotsFromFourPools) {
    std::map<int, int> drawnAt; // a team seen in one slot only ever
    // Each draw is seeded, so a failure can be repeated from the seed in its message. The
    // assertions are fatal to stop at the first bad draw.
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        RAND_seed(seed);
        int draw[kVictorsLeagueDrawSlots];
        TOURN_pickVictorsLeagueDraw(draw);
        std::set<int> teams;
        for (int k = 0; k < kVictorsLeagueDrawSlots; ++k) {
            const int pool = TOURN_victorsLeaguePoolOfSlot(k);
            // The pool number has to be valid before it is handed to the membership test on the
            // next line.
            ASSERT_GE(pool, 0) << k;
            ASSERT_TRUE(TOURN_victorsLeaguePoolHolds(pool, draw[k]))
                << "seed " << seed << " slot " << k << " team " << draw[k];
            teams.insert(draw[k]);
        }
        // A set drops duplicates, so a full-sized set proves that no team was drawn twice.
        ASSERT_EQ(teams.size(), size_t(kVictorsLeagueDrawSlots)) << "seed " << seed;
        // Each run of four slots has to name four different pools. If two of the slots shared a
        // pool, the set would hold 3 entries and not 4.
        for (int k = 0; k < kVictorsLeagueDrawSlots; k += 4) {
            const std::set<int> pools = {
                TOURN_victorsLeaguePoolOfSlot(k), TOURN_victorsLeaguePoolOfSlot(k + 1),
                TOURN_victorsLeaguePoolOfSlot(k + 2), TOURN_victorsLeaguePoolOfSlot(k + 3)};
            ASSERT_EQ(pools.size(), 4u) << "slots " << k << "-" << k + 3;
        }
    }
}

TEST_F(TournamentNatives, AVictorsLeagueWithoutItsRowsIsNotStarted) {
    platform_test::AlertCapture alerts;
    // Counted before the call, as the refusal must come before the schedule is touched.
    const size_t fixtures = tables().fixtures.size();
    tnCall("GuiStartVictorsLeague");
    EXPECT_TRUE(alerts.saw("no Victors League"));
    // The keys must not exist at all, which shows that the native gives up before it writes any
    // match setting.
    for (const char* key : {"TOURNAMENT/TYPE", "OFFSIDE", "INJURIES", "BOOKINGS"})
        EXPECT_FALSE(settings().Exists(key)) << key;
    EXPECT_EQ(tables().fixtures.size(), fixtures) << "nothing was deleted or scheduled";
}

TEST_F(TournamentNatives, AWorldLeagueIsChosenFromItsCountryAndScheduledAgain) {
    // The list's default country follows this setting.
    settings().SetInt("OPTIONS/MYLEAGUE", 13);
    std::string reply = tnCall("GuiTournamentGetCountries");
    EXPECT_EQ(tnInt(reply, "defaultCountry"), 13) << reply;
    std::set<int> countries;
    // The ids are gathered in a set because the reply is ordered by name, not by id. A missing
    // entry would add -999 and fail the comparison.
    for (int i = 0; i < 3; ++i)
        countries.insert(tnInt(reply, "countryId" + std::to_string(i)));
    EXPECT_EQ(countries, (std::set<int>{1, 2, 13})) << reply;
    // Compares neighbours with the language's own string order, so it holds for the names as
    // shown; equal names are allowed.
    for (int i = 0; i + 1 < 3; ++i)
        EXPECT_LE(
            LANG_compareStrings(tnValue(reply, "countryName" + std::to_string(i)).c_str(),
                                tnValue(reply, "countryName" + std::to_string(i + 1)).c_str()),
            0)
            << reply;

    reply = tnCall("GuiTournamentGetTournamentsForCountry?country=13");
    // The reply has two ids for the tournament. The rt value is the one passed on to select it and
    // found in its fixtures; tournamentId, 13 here, is its asset id.
    const int rt = tnInt(reply, "rt0");
    EXPECT_EQ(tnInt(reply, "tournamentId0"), 13) << reply;
    EXPECT_EQ(tnValue(reply, "rt1"), "") << "one tournament: " << reply;

    tnCall("GuiTournSetTournament?id=" + std::to_string(rt));
    EXPECT_EQ(settings().GetInt("TOURNAMENT/TYPE"), 1);
    // 56 games are those of eight teams that each host the seven others: 8 * 7. Fixtures left from
    // other leagues would raise the count.
    ASSERT_EQ(tables().fixtures.size(), 56u) << "only the chosen league's games, home and away";
    for (const Tournaments::FixtureRow& f : tables().fixtures)
        EXPECT_EQ(f.rtsg, rt);
    reply = tnCall("GuiGetCurrentTournamentInfo");
    EXPECT_EQ(tnInt(reply, "assetId"), 13) << reply;
    EXPECT_EQ(tnInt(reply, "country"), 13) << reply;
    tnCall("GuiSetCurrentTournamentModeVar");
    // The user's own knockout is given the same value, so the mode alone does not tell the two
    // apart.
    EXPECT_EQ(settings().GetInt("CURRENT_GAME_MODE"), 4) << "a domestic tournament";
    EXPECT_EQ(tnCall("GuiGetCurrentStageType"), "league_stage");
    reply = tnCall("GuiTournamentCmnGetCurrentDate");
    EXPECT_EQ(tnInt(reply, "gregorianDate"), Tournaments::dayFromYMD(2004, 6, 1)) << reply;
    EXPECT_EQ(tnValue(reply, "dateAsString"), "1 June 2004") << reply;
}

TEST_F(TournamentNatives, TheRunStopsAtOnceWhenTheNextGameIsTheUsers) {
    // Team 21 is the user's in this world. With only two teams, every game is his and the run has
    // nothing to simulate.
    startUserTournament("league", "L,2,2,1", "21,22");
    tnCall("GuiTournamentCmnStartSimNonUserGames");
    // The reply is the run's progress in percent, and 100 tells the caller to stop.
    EXPECT_EQ(tnCall("GuiTournamentCmnSimNonUserGame"), "100");
    Tournament& t = *GUI::getTournament();
    EXPECT_TRUE(t.resultPending()) << "the user's game waits to be played";
    EXPECT_TRUE(t.currentGame().homeTeam == 21 || t.currentGame().awayTeam == 21);
    // A further call must not step past the waiting game or record a result for it.
    EXPECT_EQ(tnCall("GuiTournamentCmnSimNonUserGame"), "100") << "it stays pending";
    EXPECT_EQ(tnCall("GuiIsEndOfTournament"), "0");

    // The user plays it; a run with nothing counted ends at once.
    tnCall("GuiTournamentCmnEndCurrentGame?home=1&away=0");
    EXPECT_FALSE(t.resultPending());
    tnCall("GuiTournamentReset");
    tnCall("GuiTournamentCmnStartSimNonUserGames");
    EXPECT_EQ(tnCall("GuiTournamentCmnSimNonUserGame"), "100");
}

// With every third user game played (debug), the user's other games are won and the computer's
// games between equal teams are drawn at once.
TEST_F(TournamentNatives, DebugRunsWinTheUsersGamesAndDrawEqualTeamsAtOnce) {
    std::map<int, std::vector<int>> byBand;
    // The ids with a last digit from 1 to 8 are 1-8, 11-18 and 21-28, which makes 24 clubs.
    for (int team = 1; team <= 28; ++team)
        if (team % 10 >= 1 && team % 10 <= 8)
            byBand[GAMEDB_getTeamRatingBand(team)].push_back(team);
    std::vector<int> equal;
    // The map goes up by band and later matches overwrite earlier ones, so the pair comes from the
    // highest band above 0 that two clubs share.
    for (const auto& [band, teams] : byBand)
        if (teams.size() >= 2 && band > 0) equal = {teams[0], teams[1]};
    ASSERT_EQ(equal.size(), 2u) << "24 clubs share at most ten bands";
    // Only two ids have to be avoided, so the search ends at 23 at the latest.
    int user = 21;
    while (user == equal[0] || user == equal[1])
        ++user;
    // Names the user's team before the tournament starts. Three teams that meet twice play six
    // games, four of them the user's, so a third user game is sure to exist.
    tnCall("GuiSetTournamentUserTeams?teams=" + std::to_string(user));
    startUserTournament("league", "L,3,2,1",
                        std::to_string(user) + "," + std::to_string(equal[0]) + "," +
                            std::to_string(equal[1]));
    settings().SetInt("GUI/ALLOW_SCREEN_DEBUG", 1);
    // Of every three user games, two are decided by the setting below and the third is left to be
    // played.
    settings().SetInt("CAREER/PLAY_EVERY_N_GAMES", 3);
    settings().SetString("CAREER/OUTCOME_USER_GAMES", "WIN");
    settings().SetString("CAREER/CHEAT_NO_COMP_SIM", "NO SIM");

    Tournament& t = *GUI::getTournament();
    tnCall("GuiTournamentCmnStartSimNonUserGames");
    int progress = 0, steps = 0, met = 0;
    // The limit on steps ends the loop if progress stalls; the whole league has only six games.
    while (progress < 100 && steps++ < 20) {
        progress = std::stoi(tnCall("GuiTournamentCmnSimNonUserGame"));
        const Tournaments::TournamentGame& g = t.currentGame();
        if (g.homeTeam == user || g.awayTeam == user) ++met;
        // Progress counts the user's games only, in whole percent: 33 after the first, 66 after
        // the second and 100 at the third. Games between the computer's teams leave it unchanged.
        EXPECT_EQ(progress, std::min(100, met * 100 / 3));
    }
    tnCall("GuiTournamentCmnStopSimNonUserGames");
    EXPECT_EQ(met, 3);
    EXPECT_TRUE(t.resultPending()) << "the third user game waits";
    int userWins = 0, draws = 0;
    for (const Tournaments::FixtureRow& f : tables().fixtures) {
        // A negative home score marks a game not yet played, the waiting third user game among
        // them.
        if (f.homeScore < 0) continue;
        if (f.homeId == user || f.awayId == user) {
            // Puts the user's score first whichever side he is on.
            EXPECT_GT(f.homeId == user ? f.homeScore : f.awayScore,
                      f.homeId == user ? f.awayScore : f.homeScore);
            ++userWins;
        } else {
            EXPECT_EQ(f.homeScore, f.awayScore);
            ++draws;
        }
    }
    EXPECT_EQ(userWins, 2);
    // The two equal teams meet twice, but how many of those games come before the user's third
    // depends on the schedule, so only one is required.
    EXPECT_GE(draws, 1);
    const std::string standings = tnCall("GuiGetTournamentStandings");
    EXPECT_EQ(tnValue(standings, "teamname0"), LANG_getTeamName15(user).c_str()) << standings;
    EXPECT_EQ(tnInt(standings, "userteam0"), 1);
    // Two wins at 3 points each; the waiting game adds nothing yet.
    EXPECT_EQ(tnInt(standings, "points0"), 6);
    // Rows count from 0 and places from 1, so the row numbered 2 holds place 3.
    EXPECT_EQ(tnInt(standings, "standing2"), 3);
}

TEST_F(TournamentNatives, TheKnockoutListStopsAtTheFirstUndecidedGame) {
    startUserTournament("knockout", "K,4,1,1,1,0,1", "21,22,23,24");
    Tournament& t = *GUI::getTournament();
    std::string reply = tnCall("GuiGetKoTournamentFixture");
    EXPECT_EQ(tnValue(reply, "fixture2"), "") << "the final waits on the semi-finals: " << reply;
    ASSERT_NE(tnValue(reply, "fixture1"), "") << reply;
    // Exactly one of the four sides may be the user's. A flag missing from the reply reads as -999
    // and spoils the sum.
    EXPECT_EQ(tnInt(reply, "homeisuser0") + tnInt(reply, "awayisuser0") +
                  tnInt(reply, "homeisuser1") + tnInt(reply, "awayisuser1"),
              1)
        << "team 21 plays one semi-final: " << reply;
    EXPECT_EQ(tnCall("GuiGetCurrentStageType"), "ko_stage");

    // Played to the end: the winner is called once and the tournament is over.
    int won = 0;
    // Counts the calls instead of setting a flag, so that a second announcement would be noticed.
    t.onTournamentWon = [&](int, int) { ++won; };
    // Four teams play two semi-finals and a final. The home side wins each 2-1, so no tie is left
    // level and the next round can be filled.
    for (int game = 0; game < 3; ++game) {
        t.advanceToNextGame();
        tnCall("GuiTournamentCmnEndCurrentGame?home=2&away=1");
    }
    EXPECT_EQ(won, 1);
    EXPECT_EQ(tnValue(tnCall("GuiGetKoTournamentFixture"), "fixture0"), "")
        << "the final, played, is no longer a coming game";
    // The user's own results stay on record: his semi-final (lost or won) and, when he got
    // there, the final.
    reply = tnCall("GuiGetUserFixtures");
    const int games = tnInt(reply, "numFixtures");
    // One game if team 21 lost its semi-final, two if it reached the final; which one depends on
    // whether it was at home.
    EXPECT_GE(games, 1) << reply;
    EXPECT_EQ(tnInt(reply, "numPlayed"), games) << reply;
    for (int i = 0; i < games; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(tnInt(reply, "homeScore" + n), 2) << reply;
        // The home side won every game, so the user's result is 0 (won) when team 21 was at home
        // and 1 (lost) when it was away.
        EXPECT_EQ(tnInt(reply, "result" + n), tnInt(reply, "homeId" + n) == 21 ? 0 : 1) << reply;
    }
    EXPECT_EQ(tnCall("GuiIsEndOfTournament"), "1");
    EXPECT_EQ(settings().GetInt("TOURNAMENT/TYPE"), 0);
}

TEST_F(TournamentNatives, QuittingPutsTheGameDatabasesTournamentsBack) {
    // The size of the world's own schedule, needed to prove that quitting restores it.
    const size_t worldFixtures = tables().fixtures.size();
    startUserTournament("league", "L,4,2,1", "21,22,23,24");
    GUI::getTournament()->advanceToNextGame();
    tnCall("GuiTournamentCmnEndCurrentGame?home=1&away=1");
    // A game recorded while the database was away for a match, not written yet.
    Tournament& t = *TOURNAMENT_peek();
    // Worked directly on the tournament object and not through a native, so this result stands
    // only in memory when the quit arrives.
    t.advanceToNextGame();
    t.setScore(2, 0);
    t.recordResult();
    tnCall("GuiTournamentQuit");
    EXPECT_EQ(tables().groups.size(), 3u) << "at once the file's tournaments";
    EXPECT_EQ(GUI::getGameMode(), 0);
    EXPECT_EQ(settings().GetInt("TOURNAMENT/TYPE"), 0);
    EXPECT_EQ(settings().GetInt("MAINMENU_RELOAD_ROSTERS"), 1);
    // A group id of -1 means that there is no last game.
    EXPECT_EQ(GUI::getLastTournamentGame().groupId, -1);
    // The quit tournament's rows are not written back over the file's on the next call.
    for (int call = 0; call < 2; ++call) {
        GUI::getTournament();
        EXPECT_EQ(tables().groups.size(), 3u) << call;
        EXPECT_EQ(tables().fixtures.size(), worldFixtures) << call;
        EXPECT_EQ(tables().managers[0].rt, tables().groups[2].rtsg) << "league 13's, " << call;
    }
}

TEST_F(TournamentNatives, ATeamShortOfPlayersForfeitsTheAwaySideFirst) {
    startUserTournament("league", "L,2,1,1", "21,22");
    Tournament& t = *TOURNAMENT_peek();
    t.advanceToNextGame();
    // Copied before the forfeit, which may change the current game.
    const int home = t.currentGame().homeTeam, away = t.currentGame().awayTeam;
    EXPECT_EQ(tnValue(tnCall("GuiNeedToForfeit"), "needToForfeit"), "0");
    // Both squads injured to a man: the away side is named, and the game goes to the home side.
    DB::IntFieldValue injured("injurydaysout", 30);
    for (int team : {21, 22}) {
        DB::Query q = GAMEDB_getInterface()->table("playerstats");
        q.where(DB::FieldEquals("teamid", team));
        // The update returns the number of rows it changed, so 25 confirms that the whole squad is
        // out.
        EXPECT_EQ(q.update({&injured}), 25) << team;
        q.release();
    }
    // Both sides are short here, so the answer shows which of the two is tested first.
    const std::string reply = tnCall("GuiNeedToForfeit");
    EXPECT_EQ(tnValue(reply, "needToForfeit"), "1") << reply;
    EXPECT_EQ(tnValue(reply, "teamToForfeit"), LANG_getTeamName15(away).c_str()) << reply;
    tnCall("GuiForfeitMatch");
    // Two teams with one fixture make a schedule of a single game, so the first row is the
    // forfeited one.
    const Tournaments::FixtureRow& played = tables().fixtures.front();
    EXPECT_EQ(played.homeId, home);
    EXPECT_EQ(played.homeScore, 3);
    EXPECT_EQ(played.awayScore, 0);
}

TEST_F(TournamentNatives, TheUserTeamTestAsksTheManagersOrDuringAMatchTheSheet) {
    // 0 is the id of an open place and also the team of a manager without one, so a plain
    // comparison with the managers would wrongly say yes to it.
    struct Case {
        int team;
        const char* answer;
    } cases[] = {{21, "1"}, {22, "0"}, {0, "0"}, {-1, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(tnCall("GuiIsUserTeam?team=" + std::to_string(c.team)), c.answer) << c.team;

    // In a match the controllers decide: the sheet's user flags, not the managers.
    GUI_setFrontEndActiveQuery([] { return false; });
    TEAMSHEET_setupFixture(22, 21, 0, 0, 1);
    // The flags are set against the managers on purpose: 21 is the managed team, yet here 22 is
    // the one under user control. An answer still taken from the managers would be the wrong way
    // round.
    TEAMSHEET_get()->teams[0].userTeam = 1;
    TEAMSHEET_get()->teams[1].userTeam = 0;
    EXPECT_TRUE(GuiIsUserTeam(22));
    EXPECT_FALSE(GuiIsUserTeam(21));
    EXPECT_FALSE(GuiIsUserTeam(23)) << "not a side of the match";
    // The query is set outside the fixture and its own TearDown does not clear it, so it has to be
    // removed here.
    GUI_setFrontEndActiveQuery(nullptr);
}

TEST_F(TournamentNatives, TheDebugSimulationForcesTheOutcomeOfTheSheetsMatch) {
    struct Case {
        int outcome;
        int sign; // of home goals minus away goals
    } cases[] = {{0, 1}, {1, -1}, {2, 0}};
    for (const Case& c : cases) {
        // A new sheet for each outcome, so goals from the previous run cannot carry over.
        TEAMSHEET_setupFixture(21, 22, 0, 0, 1);
        const std::string reply =
            tnCall("GuiTournamentCmnDbgSimGame?outcome=" + std::to_string(c.outcome));
        const int diff = tnInt(reply, "homegoals") - tnInt(reply, "awaygoals");
        // Reduces the difference to its sign: 3-1 gives 1, 0-2 gives -1 and a draw gives 0.
        EXPECT_EQ((diff > 0) - (diff < 0), c.sign) << c.outcome << ": " << reply;
        // Also catches a reply without goals: two missing values would both read as -999 and look
        // like a draw.
        EXPECT_GE(tnInt(reply, "awaygoals"), 0) << reply;
    }
}

TEST_F(TournamentNatives, ContextFlagsAccumulateAndReachOnlyATournamentsMatch) {
    TOURN_addContextFlags(0x40000);
    TOURN_addContextFlags(0x20000);
    // The two values share no bit, so combining them gives 0x60000, and the second call must not
    // replace the first.
    EXPECT_EQ(TOURN_getContextFlags(), 0x60000u);
    // The match flags depend on the game mode at the time they are asked for: mode 1 passes the
    // stored flags on, mode 3 holds them back.
    GUI::setGameMode(1);
    EXPECT_EQ(GUI::matchFlags(), 0x60000);
    GUI::setGameMode(3);
    EXPECT_EQ(GUI::matchFlags(), 0) << "a home-and-away tie is no tournament";
}

TEST_F(TournamentNatives, RestBetweenGamesKeepsFatigueAndInjuriesInTheirRanges) {
    DB::Interface* db = GAMEDB_getInterface();
    // Chosen near the limits: fatigue close to 100, fatigue close to 0, and an injury shorter than
    // a single rest period.
    struct Player {
        int id, fatigue, injury;
    } players[] = {{301, 95, 0}, {302, 3, 0}, {303, 50, 2}};
    for (const Player& p : players) {
        DB::IntFieldValue fatigue("fatigue", p.fatigue), injury("injurydaysout", p.injury);
        DB::Query q = db->table("playerstats");
        q.where(DB::FieldEquals("playerid", p.id));
        // One changed row proves that the player has statistics; without it the checks on player
        // 303 below would silently never run.
        ASSERT_EQ(q.update({&fatigue, &injury}), 1) << p.id;
        q.release();
    }
    // Five rests of five days under different seeds. The two-day injury would reach -3 in the
    // first rest if it were not stopped at 0.
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        RAND_seed(seed);
        TOURN_onDaysPassed(5);
    }
    DB::Query q = db->table("playerstats");
    DB::ResultSet* rs = q.execute();
    q.release();
    ASSERT_NE(rs, nullptr);
    // Covers every player with statistics, not only the three that were changed.
    for (int i = 0; i < rs->count(); ++i) {
        const DB::Row row = rs->row(i);
        EXPECT_GE(row.getInt("fatigue"), 0) << row.getInt("playerid");
        EXPECT_LE(row.getInt("fatigue"), 100) << row.getInt("playerid");
        EXPECT_GE(row.getInt("injurydaysout"), 0) << row.getInt("playerid");
        if (row.getInt("playerid") == 303) {
            EXPECT_EQ(row.getInt("injurydaysout"), 0) << "healed, not below 0";
            EXPECT_LT(row.getInt("fatigue"), 50) << "fit again after the first rest";
        }
    }
    rs->release();
}

TEST_F(TournamentNatives, RandomTeamsAreNewAndADrawThatCannotEndIsRefused) {
    RAND_seed(7);
    // The number wanted includes the teams already chosen: 5 wanted less 2 chosen leaves 3 to
    // draw.
    std::string reply = tnCall("GuiTournamentGetRandomTeams?chosen=21,22&wanted=5");
    std::set<int> drawn;
    for (int i = 0; i < 3; ++i)
        drawn.insert(tnInt(reply, "teamId" + std::to_string(i)));
    // A team drawn twice would make the set smaller than 3.
    EXPECT_EQ(drawn.size(), 3u) << reply;
    EXPECT_EQ(drawn.count(21) + drawn.count(22), 0u) << reply;
    EXPECT_EQ(tnValue(reply, "teamId3"), "") << "only the drawn teams: " << reply;

    platform_test::AlertCapture alerts;
    // With more teams wanted than can be drawn, drawing until enough new ones turn up would never
    // end. The request is refused beforehand, with an empty reply and not a partial list.
    EXPECT_EQ(tnCall("GuiTournamentGetRandomTeams?chosen=&wanted=100"), "");
    EXPECT_TRUE(alerts.saw("only 24 can be drawn"));
}

} // namespace tournament_natives_test
