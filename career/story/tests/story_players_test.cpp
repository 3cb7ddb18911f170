// Choosing the players that story objectives name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_players.h"
#include "career/story/tests/story_world.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"

namespace {

using story_test::StderrCapture;

// Compares the player chosen by the story with lists the tests build themselves from the club's
// links. The world behind it comes from StoryWorld, and a test must start the story before it
// reads a squad.
class StoryPlayers : public story_test::StoryWorld {
  protected:
    // One row of a club's links joined with its player. A position from 0 to 31 is treated as a
    // place in the line-up and 32 or more as outside it, while preferred tells which group the
    // player belongs to.
    struct Link {
        int player, position, preferred;
    };
    // Keeps the rows in the order the query returns them. The tests depend on that order, since
    // front() stands for the club's first player when no other rule decides.
    static std::vector<Link> links(int team) {
        std::vector<Link> out;
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.join("players");
        q.where(DB::FieldEquals("teamid", team));
        DB::ResultSet* rs = q.execute();
        // The query and its result set are released separately: the query once it has run, the set
        // only after its rows have been copied into the vector.
        q.release();
        for (int i = 0; i < rs->count(); ++i)
            out.push_back({rs->row(i).getInt("playerid"), rs->row(i).getInt("position"),
                           rs->row(i).getInt("preferredposition1")});
        rs->release();
        return out;
    }
    // Days left on an injury make a player unavailable to the choice; the tests use this to take
    // candidates away one by one.
    static void injure(int player) {
        STORYDB_update(STORYDB_GAME, "playerstats", DB::FieldEquals("playerid", player),
                       {{"injurydaysout", 10}});
    }
};

TEST_F(StoryPlayers, AKeeperOutsideTheLineUpFallsBackToAnyPlayerOfTheClub) {
    startStory(21);
    std::vector<int> benchKeepers;
    // Preferred position 0 marks a keeper, and the line-up argument 2 in the calls below is
    // matched by the position >= 32 tested here.
    for (const Link& l : links(21))
        if (l.preferred == 0 && l.position >= 32) benchKeepers.push_back(l.player);
    ASSERT_FALSE(benchKeepers.empty());
    EXPECT_EQ(STORY_choosePlayer(21, STORY_GROUP_KEEPER, 2, 0, 0, 0, true), benchKeepers.front());
    for (int keeper : benchKeepers)
        injure(keeper);
    // With the bench keepers injured, the choice drops both the group and the line-up condition
    // and takes the first link row. That row cannot be one of the injured keepers, or it would
    // have been passed over.
    const int chosen = STORY_choosePlayer(21, STORY_GROUP_KEEPER, 2, 0, 0, 0, true);
    EXPECT_EQ(std::count(benchKeepers.begin(), benchKeepers.end(), chosen), 0);
    EXPECT_EQ(chosen, links(21).front().player) << "the club's first available player";
}

TEST_F(StoryPlayers, AClubWithNobodyAvailableStillNamesOneOfItsPlayers) {
    startStory(21);
    const std::vector<Link> squad = links(21);
    for (const Link& l : squad)
        injure(l.player);
    // The capture has to exist before the call, because the warning is written while the player is
    // being chosen.
    StderrCapture said;
    const int chosen = STORY_choosePlayer(21, STORY_GROUP_FORWARD, 1, 1, 0, 0, false);
    EXPECT_EQ(chosen, squad.front().player) << "never a fixed id of no club";
    EXPECT_NE(said.text().find("no available player of team 21"), std::string::npos) << said.text();
    // Team 999 has no links, so even the last resort of naming an injured player has nobody to
    // name and the answer is 0.
    EXPECT_EQ(STORY_choosePlayer(999, STORY_GROUP_ANY, 0, 0, 0, 0, true), 0)
        << "a club without players";
}

TEST_F(StoryPlayers, SkillPicksTheBestOrWeakestAndMovedPlayersOnlyWhenAllowed) {
    startStory(21);
    std::vector<int> forwards;
    for (const Link& l : links(21))
        if (l.position < 32 && l.preferred >= 21 && l.preferred <= 31) forwards.push_back(l.player);
    // Two forwards are the minimum here: with the best one shut out at the end, another must
    // remain to be chosen.
    ASSERT_GE(forwards.size(), 2u);
    // Reads row 0 without checking the count, so the id passed in must belong to an existing
    // player.
    auto overall = [](int player) {
        DB::Query q = GAMEDB_getInterface()->table("players");
        q.where(DB::FieldEquals("playerid", player));
        DB::ResultSet* rs = q.execute();
        q.release();
        const int v = rs->row(0).getInt("_overall");
        rs->release();
        return v;
    };
    // The fourth argument selects by overall: 1 asks for the highest and 2 for the lowest.
    const int best = STORY_choosePlayer(21, STORY_GROUP_FORWARD, 1, 1, 0, 0, true);
    const int weakest = STORY_choosePlayer(21, STORY_GROUP_FORWARD, 1, 2, 0, 0, true);
    // Compares ratings and not ids, so forwards who share the top or bottom rating do not make the
    // test depend on which of them is returned.
    for (int f : forwards) {
        EXPECT_GE(overall(best), overall(f));
        EXPECT_LE(overall(weakest), overall(f));
    }
    // Records the best forward as having moved to club 21. The two calls that follow differ only
    // in their last argument: true still accepts him, false passes over him.
    ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "transferredplayers", "playerid", best,
                               {{"eventid", 30}, {"oldteamid", 22}, {"newteamid", 21}}));
    EXPECT_EQ(STORY_choosePlayer(21, STORY_GROUP_FORWARD, 1, 1, 0, 0, true), best);
    EXPECT_NE(STORY_choosePlayer(21, STORY_GROUP_FORWARD, 1, 1, 0, 0, false), best);
}

TEST_F(StoryPlayers, AppearancesChooseTheMostTheFewestOrTheFirstOverAThreshold) {
    startStory(21);
    std::vector<int> midfield;
    for (const Link& l : links(21))
        if (l.position < 32 && l.preferred >= 9 && l.preferred <= 20) midfield.push_back(l.player);
    // The four appearance counts are assigned by index, so the line-up must hold exactly four
    // midfielders.
    ASSERT_EQ(midfield.size(), 4u);
    // The values are distinct so that an index identifies its rule. Rule 1 finds 30 at index 3 and
    // rule 2 finds 7 at index 2. Rule 3 passes over 8 and stops at 12, index 1, while rule 4
    // already accepts 8 at index 0. Rule 0 ignores the counts and takes the first.
    const int games[4] = {8, 12, 7, 30};
    for (int i = 0; i < 4; ++i)
        STORYDB_update(STORYDB_GAME, "playerstats",
                       DB::FieldEquals("playerid", midfield[size_t(i)]),
                       {{"appearances", games[i]}});
    EXPECT_EQ(CAREER_getAppearances(midfield[3]), 30);
    struct Case {
        int appearances, expected;
    } cases[] = {{1, 3}, {2, 2}, {3, 1}, {4, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(STORY_choosePlayer(21, STORY_GROUP_MIDFIELDER, 1, 0, 0, c.appearances, true),
                  midfield[size_t(c.expected)])
            << "appearances rule " << c.appearances;
}

TEST_F(StoryPlayers, TransferAndInjuryEventsNameThePlayersTheyMoved) {
    startStory(21);
    struct Row {
        int player, event, from, to, objectiveClass;
    };
    // The event is stored rounded down to its decade, so 31 is filed under 30 and the first three
    // rows share one event. Row 303 is the only one that leaves club 21.
    for (Row r : {Row{301, 30, 5, 21, 3}, Row{302, 31, 6, 21, 5}, Row{303, 31, 21, 7, 5},
                  Row{304, 60, 8, 21, 5}})
        ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "transferredplayers", "playerid", r.player,
                                   {{"eventid", r.event - r.event % 10},
                                    {"oldteamid", r.from},
                                    {"newteamid", r.to},
                                    {"position", r.objectiveClass}}));
    // Side 0 counts arrivals and side 1 departures. Class 5 finds 302, but class 9 matches no row
    // and falls back to the first arrival, 301. Sequence 2 gives 0 because event 30 has only two
    // arrivals, and 62 is looked up as 60.
    struct Case {
        int event, sequence, position, side, expected;
    } cases[] = {
        {31, 0, 0, 0, 301}, {31, 1, 0, 0, 302}, {30, 0, 5, 0, 302}, {30, 0, 9, 0, 301},
        {30, 0, 0, 1, 303}, {30, 2, 0, 0, 0},   {62, 0, 0, 0, 304},
    };
    for (const Case& c : cases)
        EXPECT_EQ(STORY_getTransferEventPlayer(c.event, c.sequence, c.position, c.side), c.expected)
            << c.event << " " << c.sequence << " " << c.position << " " << c.side;
    // Until an injury is stored for the event, the club's first player stands in; afterwards the
    // stored id is returned.
    EXPECT_EQ(STORY_getInjuryEventPlayer(250), links(21).front().player);
    STORYDB_insert(STORYDB_STORY, "injuredplayers", "id", 1, {{"eventid", 250}, {"playerid", 444}});
    EXPECT_EQ(STORY_getInjuryEventPlayer(250), 444);
}

TEST_F(StoryPlayers, ClearingForgetsTheChoicesOfTheEventsDecadesFromThere) {
    // Event 125 names both 1203 and 1303, but only 1203 carries the event's own decade: 1203 / 100
    // and 125 / 10 both give 12, while 1303 / 100 gives 13.
    writeStory(story_test::storySourceWith(
        {{"ownerobjectives", "125 2 0 1203\n125 2 0 1303\n"},
         {"playerinterference", "1203 7 0 0 0 0 0 0 0 0 0 1\n1303 8 0 0 0 0 0 0 0 0 0 1\n"
                                "1101 9 0 0 0 0 0 0 0 0 0 1\n"}}));
    startStory(21);
    // A nonzero player is written first, so the 0 expected below shows a choice being cleared and
    // not one that was never made.
    STORYDB_update(STORYDB_STORY, "playerinterference", DB::FieldEquals("interferenceid", 1401),
                   {{"playerid", 5}});
    STORY_clearInterferencePlayers(120);
    auto chosen = [](int id) {
        return STORYDB_readInt(STORYDB_STORY, "playerinterference", "interferenceid", id,
                               "playerid");
    };
    EXPECT_EQ(chosen(1203), 0) << "interference 1203 of event 125";
    EXPECT_EQ(chosen(1303), 8) << "interference 1303 belongs to another decade";
    EXPECT_EQ(chosen(1401), 0) << "event 140 is later";
    EXPECT_EQ(chosen(1101), 9) << "no objective of a later event names it";
}

TEST_F(StoryPlayers, TheNthBestOnThePitchCountsOnlyThePlayersOfTheLine) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[0];
    struct Slot {
        int player, position, preferred, overall;
    } slots[] = {{1, 0, 0, 90},   {2, 27, 27, 70}, {3, 28, 28, 80},
                 {4, 29, 29, 60}, {5, 32, 27, 99}, {6, 5, 5, 75}};
    // Every slot gets the same inMatchPosition, so the lines can only be told apart by the other
    // positions. Player 5 has the highest rating, 99, but stands at 32 and must not be counted.
    int i = 0;
    for (const Slot& s : slots) {
        TeamSheetPlayer& p = team.players[i++];
        p.playerId = s.player;
        p.position = s.position;
        p.inMatchPosition = 33;
        p.preferredPosition = s.preferred;
        p.attributes[0] = uint8_t(s.overall);
    }
    struct Case {
        int line, n, expected;
    } cases[] = {{4, 0, 3}, {4, 5, 4}, {4, 1, 2}, {0, 0, 3}, {0, 9, 4}, {1, 0, 1}, {3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(STORY_getNthBestOnPitch(0, c.line, c.n), c.expected) << c.line << " " << c.n;
    EXPECT_EQ(STORY_getNthBestOnPitch(1, 0, 0), 0) << "an empty side";
}

} // namespace
