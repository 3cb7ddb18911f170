// The outer loop of front end and match, driven by scripted menus and matches.
#include "flow/auto_exit.h"
#include "flow/flow_hooks.h"
#include "flow/front_end.h"
#include "flow/game_main.h"
#include "flow/match_control.h"
#include "flow/match_flow.h"
#include "flow/tests/flow_test_support.h"
#include "platform/exit_list.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace flow_test;

namespace {

// Drives GameOuterLoopPass with scripted menus and matches and checks how many passes, front end
// runs and matches follow from each way of leaving them. Each test fills a Script with callbacks,
// builds a ScriptedFlow on it and calls runUntilQuit, then reads the Script's counters. The
// callbacks steer the loop through shared flow state: FE_setActive(false) leaves the menus for a
// match, FE_requestQuit ends the loop, and BE_setExitCode ends a match and decides what comes
// next. That state outlives a single test, so it is reset before each one.
class OuterLoopTest : public ::testing::Test {
  protected:
    void SetUp() override { resetFlowState(); }
    SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    // Runs passes until one quits; returns the number of passes.
    int runUntilQuit(int limit = 20) {
        // The limit turns a loop that never quits into a failed test instead of a hang. The
        // failure is not fatal, so the caller still gets the pass count to compare.
        for (int i = 0; i < limit; ++i)
            if (GameOuterLoopPass()) return GameMain_passCount();
        ADD_FAILURE() << "the outer loop did not quit";
        return GameMain_passCount();
    }
    // Built with the fixture, before SetUp runs, and kept until the test body has ended. The check
    // for finished.txt uses a relative path, so it depends on the working folder.
    TempWorkingFolder folder_;
};

TEST_F(OuterLoopTest, SkipBePassesNeverEnterAMatch) {
    db().SetInt("SKIP_BE", 1);
    Script script;
    script.frontEndFrame = [](int run, int frame) {
        if (frame < 3) return;
        if (run < 3)
            FE_setActive(false); // the menus leave the front end for a match
        else
            FE_requestQuit();
    };
    script.matchTick = [](int, int) { ADD_FAILURE() << "a match ran with SKIP_BE"; };
    // The Script is declared first so that it outlives the flow; its counters are read after the
    // run.
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 3);
    EXPECT_EQ(script.frontEndRuns, 3);
    EXPECT_EQ(script.matches, 0);
}

TEST_F(OuterLoopTest, QuitFromTheFrontEndSkipsTheMatch) {
    Script script;
    script.frontEndFrame = [](int, int frame) {
        if (frame == 2) FE_requestQuit();
    };
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 1);
    EXPECT_EQ(script.matches, 0);
    EXPECT_FALSE(FE_isActive());
}

TEST_F(OuterLoopTest, MatchesCompleteAndQuitCodeEndsTheLoop) {
    Script script;
    script.frontEndFrame = [](int, int frame) {
        if (frame == 2) FE_setActive(false);
    };
    // Match 1 completes on tick 5, so a second pass starts with the front end again; match 2 quits
    // there, giving two passes.
    script.matchTick = [](int match, int tick) {
        if (tick < 5) return;
        BE_setExitCode(match == 1 ? BE_EXIT_COMPLETED : BE_EXIT_QUIT);
    };
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 2);
    EXPECT_EQ(script.matches, 2);
    EXPECT_EQ(script.frontEndRuns, 2);
}

TEST_F(OuterLoopTest, RestartAndRematchRunTheMatchAgainWithoutTheFrontEnd) {
    Script script;
    script.frontEndFrame = [](int run, int) {
        if (run == 1)
            FE_setActive(false);
        else
            FE_requestQuit();
    };
    script.matchTick = [](int match, int) {
        // Indexed by match number, which starts at 1 and runs on across replays. Matches 1 to 3
        // share the first pass; the completed third lets pass 2 reach the menus, which quit.
        // Another match would need another entry.
        static const int kCodes[] = {BE_EXIT_RESTART, BE_EXIT_REMATCH, BE_EXIT_COMPLETED};
        BE_setExitCode(kCodes[match - 1]);
    };
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 2);
    EXPECT_EQ(script.matches, 3);
    EXPECT_EQ(script.frontEndRuns, 2);
}

TEST_F(OuterLoopTest, SecondLegOfATieSkipsTheFrontEndAndSwapsTheTeams) {
    db().SetInt("HOME_TEAM", 5);
    db().SetInt("AWAY_TEAM", 9);
    int homeDuringSecondLeg = 0;
    Script script;
    script.frontEndFrame = [](int run, int) {
        if (run == 1) {
            HOMEAWAY_start(); // the menus pick a home-and-away tie
            FE_setActive(false);
        } else {
            FE_requestQuit();
        }
    };
    script.matchTick = [&](int match, int) {
        // Sampled while the second leg is being played. Pass 1 plays 5 against 9, pass 2 has 9 at
        // home, and pass 3 returns to the menus, which quit.
        if (match == 2) homeDuringSecondLeg = SettingsDatabase::Instance().GetInt("HOME_TEAM");
        BE_setExitCode(BE_EXIT_COMPLETED);
    };
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 3);
    EXPECT_EQ(script.matches, 2);
    EXPECT_EQ(script.frontEndRuns, 2) << "the second leg's pass runs no front end";
    EXPECT_EQ(homeDuringSecondLeg, 9);
    EXPECT_FALSE(HOMEAWAY_isActive()) << "the tie ends after its second leg";
}

TEST_F(OuterLoopTest, AbandonedFirstLegEndsTheTie) {
    Script script;
    script.frontEndFrame = [](int run, int) {
        if (run == 1) {
            HOMEAWAY_start();
            FE_setActive(false);
        } else {
            FE_requestQuit();
        }
    };
    // Unlike a completed first leg, this exit makes pass 2 run the front end, whose second run
    // quits.
    script.matchTick = [](int, int) { BE_setExitCode(BE_EXIT_FRONT_END); };
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 2);
    EXPECT_EQ(script.frontEndRuns, 2);
    EXPECT_EQ(script.matches, 1);
    EXPECT_FALSE(HOMEAWAY_isActive());
}

TEST_F(OuterLoopTest, AutomaticExitInAMatchQuitsAfterMatchLeave) {
    AUTOEXIT_configure(true, 5, 1, 3);
    Script script;
    // The menus never quit and no match script is set, so only the automatic exit can end the
    // loop.
    script.frontEndFrame = [](int, int) { FE_setActive(false); };
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 1);
    EXPECT_EQ(script.matches, 1);
    EXPECT_TRUE(std::filesystem::exists("finished.txt"));
    EXPECT_EQ(BE_getExitCode(), BE_EXIT_QUIT);
}

} // namespace

// A match chosen on the menus that cannot be played goes back to them with the reason for the
// screen it was chosen on, and the game goes on; one the command line asked for (-SKIP_FE=1)
// ends the run as a failure.
TEST_F(OuterLoopTest, AMatchThatCannotBePlayedGoesBackToTheMenus) {
    MATCHFLOW_setPlayableCheck([] { return false; });
    // Set beforehand so that the zero expected later shows that the refusal cleared it.
    db().SetInt("FE_RESULT_PENDING", 1);
    Script script;
    script.frontEndFrame = [](int run, int frame) {
        if (frame < 2) return;
        if (run == 1)
            FE_setActive(false);
        else
            FE_requestQuit();
    };
    script.matchTick = [](int, int) { ADD_FAILURE() << "the match was played"; };
    ScriptedFlow flow(script);
    EXPECT_EQ(runUntilQuit(), 2);
    EXPECT_EQ(script.frontEndRuns, 2) << "back to the menus after the refused match";
    EXPECT_EQ(SYS_exitstatus(), 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(std::string(db().GetStringDefault("FE_MATCH_MESSAGE", ""))
                  .rfind("The match could not be played: ", 0),
              0u);
    EXPECT_EQ(db().GetInt("FE_RESULT_PENDING"), 0) << "no full-time screen for it";

    // The second half expects a count of one pass, so the two passes above must be cleared first.
    resetFlowState();
    MATCHFLOW_setPlayableCheck([] { return false; });
    db().SetInt("SKIP_FE", 1);
    Script skipped;
    ScriptedFlow again(skipped);
    EXPECT_EQ(runUntilQuit(), 1);
    EXPECT_NE(SYS_exitstatus(), 0);
}
