// The result simulator over the default tables (made from the data source as the build makes
// them): its table file, the end of a match, shoot-outs, forced results and the statistics.
#include <gtest/gtest.h>

#include <set>

#include "career/resultsim/result_simulator.h"
#include "platform/maths.h"
#include "tools/lib/sim_table_writer.h"

namespace ResultSim {
namespace {

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. When
// the build of the image fails the caller still gets whatever was made, and the load in SetUp has
// to catch it.
std::vector<uint8_t> defaultImage() {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(Tools::simTableImageFromSource(PITCHSIDE_SOURCE_DIR "/data", &image, &error))
        << error;
    return image;
}

// The tests below count on ids running on from firstId by slot: with 2000 as the first, 2003 is
// the man in slot 3.
TeamInput makeTeam(int rating, int firstId) {
    return Tools::sampleSimTeam(rating, firstId);
}

// The tables are process-wide and some tests overwrite their weights, so each test starts by
// loading the default image again. A test changes weights in its own body, after SetUp.
// Constructing a simulator does not undo that, since it loads tables just when none are there.
class ResultSimulatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<uint8_t> image = defaultImage();
        std::string error;
        ASSERT_TRUE(RESULTSIM_loadTables(image.data(), image.size(), &error)) << error;
    }
    TeamInput home = makeTeam(70, 1000);
    TeamInput away = makeTeam(70, 2000);
};

// Goes through the ways a table image can be bad and checks after them that one sampled weight of
// table 26 is unchanged, since a refused load must leave the old tables in place.
TEST_F(ResultSimulatorTest, TableFileIs735WordsAndBadImagesAreRefused) {
    std::vector<uint8_t> image = defaultImage();
    // 35 tables of 7 rows and 3 columns are 735 words, at 4 bytes each 2940.
    EXPECT_EQ(image.size(), 2940u);
    EXPECT_EQ(image.size(), FILE_SIZE);
    int before = table(26).values[1][0];
    std::string error;
    // One word short: 2940 - 4 = 2936, the size the message has to name.
    EXPECT_FALSE(RESULTSIM_loadTables(image.data(), image.size() - 4, &error));
    EXPECT_NE(error.find("2936 bytes"), std::string::npos) << error;
    EXPECT_EQ(table(26).values[1][0], before);
    // A zeroed or scrambled file has the right size but weights that do not add up.
    std::vector<uint8_t> zeroed(FILE_SIZE, 0);
    EXPECT_FALSE(RESULTSIM_loadTables(zeroed.data(), zeroed.size(), &error));
    EXPECT_NE(error.find("row 0 of table 0 add up to 0"), std::string::npos) << error;
    std::vector<uint8_t> scrambled = image;
    // A table takes 7 * 3 * 4 = 84 bytes, so offset 12 * 84 + 4 = 1012 is the second column of row
    // 0 in table 12. Changing one weight alone is bound to spoil the sum of its row.
    scrambled[12 * 84 + 4] ^= 0x5A; // a weight of table 12
    EXPECT_FALSE(RESULTSIM_loadTables(scrambled.data(), scrambled.size(), &error));
    EXPECT_NE(error.find("of table 12"), std::string::npos) << error;
    EXPECT_EQ(table(26).values[1][0], before);
    // The data set's writer puts the file where the game looks for it.
    std::string out = ::testing::TempDir() + "/simdata";
    ASSERT_TRUE(Tools::buildSimTableData(PITCHSIDE_SOURCE_DIR "/data", out.c_str()));
    // The path mixes separators and capitals on purpose: the loader must find the file the writer
    // made whatever the case of the game path.
    EXPECT_TRUE(RESULTSIM_loadTablesFromFile(out + "/data\\cmn\\be\\SIM.BIN", &error)) << error;
    EXPECT_FALSE(RESULTSIM_loadTablesFromFile("/nonexistent/sim.bin", &error));
    EXPECT_NE(error.find("/nonexistent/sim.bin"), std::string::npos);

    // Each text breaks one rule of the table source and is paired with a piece of the message it
    // must give. The first has weights of 5000 + 4000 + 0 = 9000, the third a table number past
    // the last index, 34, and the last stops after table 0.
    struct Case {
        const char* text;
        const char* fault;
    } cases[] = {
        {"table 0 weights\n5000 4000 0\n", "add up to 9000"},
        {"table 0 values\n1 2\n", "three integers"},
        {"table 40 values\n1 2 3\n", "from 0 to 34"},
        {"table 0 values\n1 2 3\ntable 0 values\n", "twice"},
        {"table 0 values\n1 2 3\n", "table 1 is missing"},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> words;
        EXPECT_FALSE(Tools::parseSimTables(c.text, &words, &error)) << c.text;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

// Needs no fixture, since endTestFor is static and gets all it judges by as arguments. The answer
// 0 means play on: at minute 89 it comes even where a draw may stand, and at 105 it carries a
// level match into the second half of extra time. A shoot-out is due at 120 at the earliest in
// these cases.
TEST(ResultSimulatorEnd, ExtraTimeShootOutOrDecided) {
    struct Case {
        int minute, tieKind, g0, g1, leg0, leg1, expected;
    } cases[] = {
        {89, MAY_DRAW, 0, 0, 0, 0, 0},
        {90, SECOND_LEG, 1, 1, 1, 1, 0}, // 201 against 201: extra time
        {90, SECOND_LEG, 2, 1, 0, 1, 1}, // 200 against 201: decided
        {90, MUST_WIN, 1, 1, 0, 0, 0},
        {90, MUST_WIN, 2, 1, 0, 0, 1},
        {90, MAY_DRAW, 1, 1, 0, 0, 1},
        {105, MUST_WIN, 1, 1, 0, 0, 0},
        {120, MUST_WIN, 1, 1, 0, 0, 2},
        {120, SECOND_LEG, 1, 1, 1, 1, 2},
        {120, SECOND_LEG, 2, 1, 1, 1, 1},
    };
    // In the third case both sides have 2 goals over the two legs, 2 + 0 and 1 + 1, yet the tie is
    // decided: team 1 scored its goal of this match away, while team 0 has none from the first
    // leg.
    for (const Case& c : cases)
        EXPECT_EQ(ResultSimulator::endTestFor(c.minute, c.tieKind, c.g0, c.g1, c.leg0, c.leg1),
                  c.expected)
            << c.minute << " " << c.tieKind << " " << c.g0 << "-" << c.g1;
    EXPECT_EQ(tieKindForSetting(1), MUST_WIN);
    EXPECT_EQ(tieKindForSetting(2), MUST_WIN);
    EXPECT_EQ(tieKindForSetting(4), SECOND_LEG);
    EXPECT_EQ(tieKindForSetting(0), MAY_DRAW);
}

TEST_F(ResultSimulatorTest, ForcedResultsStandOverManySeeds) {
    // Every foul gives a penalty in a free match; a forced result must still stand.
    for (auto& row : table(33).values)
        row[0] = 10000, row[1] = 0;
    // Tables are already loaded, so the constructor leaves the changed table 33 as it is.
    ResultSimulator sim;
    ASSERT_TRUE(sim.loaded());
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        RAND_seed(seed);
        // The remainder runs over 0, 1 and 2, the three forced modes, and never reaches FREE.
        int mode = int(seed % 3);
        MatchResult r = sim.play(home, away, mode, MAY_DRAW);
        int g0 = r.teams[0].goals, g1 = r.teams[1].goals;
        if (mode == FORCE_TEAM0) {
            EXPECT_TRUE(g0 == 1 && g1 == 0) << seed;
        }
        if (mode == FORCE_TEAM1) {
            EXPECT_TRUE(g0 == 0 && g1 == 1) << seed;
        }
        if (mode == FORCE_DRAW) {
            EXPECT_TRUE(g0 == 0 && g1 == 0) << seed;
        }
        // 90 minutes of 60 seconds. MAY_DRAW lets even the forced draw end there.
        EXPECT_EQ(r.gameTime, 5400);
    }
}

// Forces a goalless draw that must have a winner, so that every seed ends in a shoot-out, then
// checks the score against a fixed set and the share of wins of each side.
TEST_F(ResultSimulatorTest, ShootOutsAreFairAndFromTheFixedScores) {
    ResultSimulator sim;
    // Written winner first. The lookup below sorts the two scores the same way, so a pair fits
    // whichever side won.
    const std::set<std::pair<int, int>> allowed = {{3, 2}, {4, 2}, {3, 0}, {5, 4}, {4, 3}};
    int wins[2] = {};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        RAND_seed(seed);
        // A forced draw that must have a winner is decided by a shoot-out.
        MatchResult r = sim.play(home, away, FORCE_DRAW, MUST_WIN);
        int s0 = r.teams[0].shootOut, s1 = r.teams[1].shootOut;
        // A level shoot-out would be counted for team 1 here, but it fails the next check, as no
        // allowed pair is level.
        int w = s0 > s1 ? 0 : 1;
        ++wins[w];
        EXPECT_EQ(allowed.count({std::max(s0, s1), std::min(s0, s1)}), 1u) << s0 << "-" << s1;
    }
    // An even split of 200 would be 100 each. More than 60 for both leaves wide room for chance
    // while still catching a draw that leans to one side.
    EXPECT_GT(wins[0], 60);
    EXPECT_GT(wins[1], 60);
}

// Plays free matches under all three tie kinds in turn, after a first leg of 1-1, and checks that
// the totals, the players' figures and the opponent's figures agree with each other.
TEST_F(ResultSimulatorTest, FreeMatchesKeepTheirStatisticsConsistent) {
    ResultSimulator sim;
    int goals = 0, extraTime = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        RAND_seed(seed);
        int tieKind = int(seed % 3);
        MatchResult r = sim.play(home, away, FREE, tieKind, 1, 1);
        // 5400 seconds is a match of 90 minutes and 7200 one of 120; it cannot stop between them.
        EXPECT_TRUE(r.gameTime == 5400 || r.gameTime == 7200) << r.gameTime;
        if (tieKind == MAY_DRAW) {
            EXPECT_EQ(r.gameTime, 5400);
        }
        extraTime += r.gameTime == 7200;
        EXPECT_EQ(r.teams[0].possession + r.teams[1].possession, 100);
        for (int t = 0; t < 2; ++t) {
            const TeamResult& tr = r.teams[t];
            goals += tr.goals;
            int sum = 0, subs = 0;
            for (const PlayerStats& p : tr.players) {
                sum += p.goals;
                EXPECT_LE(p.passes, p.passAttempts);
                EXPECT_LE(p.fatigue, 99);
                EXPECT_LE(p.redCards, 1);
                // Counts the men who came on: not a starter, but with minutes played. This checks
                // the limit of three apart from the team's own substitution count.
                subs += p.starter ? 0 : p.minutesPlayed > 0;
            }
            // Holds because the match begins at kick-off. With a start, a goal by an id not in the
            // team counts for the team and for no player.
            EXPECT_EQ(sum, tr.goals);
            EXPECT_LE(tr.substitutions, 3);
            EXPECT_LE(subs, 3);
            EXPECT_LE(r.facts[t].size(), size_t(ResultSimulator::LOG_LIMIT));
            EXPECT_EQ(tr.goalsConceded, r.teams[1 - t].goals);
            // Slot 0 is the goalkeeper of the sample team, and he answers for all the goals the
            // side let in.
            EXPECT_EQ(tr.players[0].goalsConceded, r.teams[1 - t].goals);
            // The code follows the goals of this match alone. A 1-1 that goes to a shoot-out still
            // gives 2 to both sides, and the first leg plays no part.
            EXPECT_EQ(tr.resultCode, tr.goals > r.teams[1 - t].goals   ? 0
                                     : tr.goals < r.teams[1 - t].goals ? 1
                                                                       : 2);
        }
        if (tieKind == MUST_WIN && r.teams[0].goals == r.teams[1].goals) {
            EXPECT_NE(r.teams[0].shootOut, r.teams[1].shootOut);
        }
    }
    // Plausible scoring between even sides (the tables aim at two to four goals a match).
    EXPECT_GT(goals, 200 * 1.5);
    // Over 200 matches the total has to lie between 300 and 900 goals.
    EXPECT_LT(goals, 200 * 4.5);
    EXPECT_GT(extraTime, 0);
}

// A match that starts part-way plays on from its minute with its score and its men: no side ends
// with fewer goals than it started with, the man sent off plays no more and the side plays on
// with ten, the booked player's next booking sends him off, and the log keeps the match's order.
TEST_F(ResultSimulatorTest, AMatchStartedPartWayPlaysOnFromItsSituation) {
    ResultSimulator sim;
    SimStart start;
    start.minute = 70;
    // Each entry is team, player id, minute. The middle goal has id 0, which is in neither team,
    // so the match resumes at minute 70 with the score 2-1 and one goal without a scorer.
    start.goals = {{0, 1009, 23}, {1, 0, 40}, {0, 1010, 55}};
    start.sendingsOff = {{1, 2003, 60}};
    start.bookings = {{0, 1004, 33}};
    int fewerMinutes = 0, extraTime = 0;
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        RAND_seed(seed);
        // Odd seeds may end level after 90 minutes; even ones must find a winner, which is what
        // brings extra time into the run.
        const int tieKind = seed % 2 ? MAY_DRAW : MUST_WIN;
        const MatchResult r = sim.play(home, away, FREE, tieKind, 0, 0, &start);
        EXPECT_GE(r.teams[0].goals, 2) << seed;
        EXPECT_GE(r.teams[1].goals, 1) << seed;
        EXPECT_GE(r.gameTime, 5400);
        extraTime += r.gameTime == 7200;
        EXPECT_EQ(r.teams[1].players[3].redCards, 1);
        // Minutes count from kick-off to the sending-off, not from the minute the simulation
        // resumes.
        EXPECT_EQ(r.teams[1].players[3].minutesPlayed, 60) << "off at the hour";
        EXPECT_GE(r.teams[0].players[9].goals, 1);
        EXPECT_GE(r.teams[0].players[4].yellowCards, 1);
        // The booking at 33 stays on his record, so one more sends him off. He can be sent off
        // just once.
        EXPECT_LE(r.teams[0].players[4].redCards, 1);
        // Every player who started and was not taken off played from kick-off.
        for (int s = 0; s < 11; ++s) {
            const PlayerStats& p = r.teams[0].players[s];
            // Only team 0 is looked at, as team 1 has lost a man at 60. Anyone here with fewer
            // than 70 minutes would have gone off before the simulation began.
            if (p.minutesPlayed < 70) ++fewerMinutes;
        }
        ASSERT_FALSE(r.facts[0].empty());
        EXPECT_EQ(r.facts[0][0].kind, FactEntry::GOAL);
        // The events of the start are put in the log too, and the goal at 23 is the earliest of
        // team 0, before the booking at 33 and the goal at 55.
        EXPECT_EQ(r.facts[0][0].time, 23 * 60);
        for (size_t i = 1; i < r.facts[0].size(); ++i)
            EXPECT_LE(r.facts[0][i - 1].time, r.facts[0][i].time);
    }
    EXPECT_EQ(fewerMinutes, 0) << "substitutes come on after the start, not before";
    EXPECT_GT(extraTime, 0) << "a level match that must have a winner goes on";
    // A sending-off the situation does not name still leaves the side with ten.
    SimStart unnamed;
    unnamed.minute = 45;
    // Id 0 belongs to no one in the team, so the test cannot tell who goes off and adds up the red
    // cards of the whole side instead. Play after minute 45 may bring more.
    unnamed.sendingsOff = {{0, 0, 30}};
    RAND_seed(7);
    const MatchResult r = sim.play(home, away, FREE, MAY_DRAW, 0, 0, &unnamed);
    int reds = 0;
    for (const PlayerStats& p : r.teams[0].players)
        reds += p.redCards;
    EXPECT_GE(reds, 1);
}

// Feeds squads that leave one or all of the player groups empty, or crowd one group, and plays
// each both at home and away. Finishing the loop at all is part of the test.
TEST_F(ResultSimulatorTest, OddSquadsNeverHangOrOverflow) {
    ResultSimulator sim;
    struct Case {
        const char* name;
        int outfield; // outfield players, all in one group
        int position;
    } cases[] = {{"keeper alone", 0, 0}, {"fifteen midfielders", 15, 12}, {"no groups", 10, 34}};
    // Fifteen outfield men and the goalkeeper fill all 16 slots, the most a team can hold.
    // Position 34 lies outside the outfield range of 1 to 31, so those ten men belong to no group.
    for (const Case& c : cases) {
        TeamInput odd;
        odd.slots[0].present = true;
        odd.slots[0].matchPosition = 0;
        for (int s = 1; s <= c.outfield; ++s) {
            odd.slots[s].present = true;
            odd.slots[s].playerId = 50 + s;
            odd.slots[s].matchPosition = c.position;
            odd.slots[s].formationPosition = c.position;
        }
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            RAND_seed(seed);
            MatchResult r = sim.play(odd, away, FREE, MUST_WIN);
            MatchResult q = sim.play(home, odd, FORCE_TEAM1, MAY_DRAW);
            EXPECT_GE(r.gameTime, 5400) << c.name;
            // Even a forced win needs someone to score. The fifteen midfielders get their 1 goal;
            // the lone goalkeeper and the men without a group end on 0.
            EXPECT_EQ(q.teams[1].goals, c.outfield > 0 && c.position != 34 ? 1 : 0) << c.name;
        }
    }
    // An offside range below 1 gives no offsides rather than a division by zero.
    table(27).values[0][0] = 50;
    RAND_seed(3);
    MatchResult r = sim.play(home, away, FREE, MAY_DRAW);
    EXPECT_EQ(r.teams[0].offsides, 0);
}

// Rigs the tables so that chance plays no part: the weights are cleared, then one column of each
// gets the full 10000. Every row is changed, because the row in use can differ from match to
// match.
TEST_F(ResultSimulatorTest, SecondBookingIsAYellowThenARedAndLoggedRed) {
    // Every minute an attack that ends in a booking foul.
    for (int t : {0, 1, 2, 3, 16, 15})
        for (auto& row : table(t).values) {
            row[0] = row[1] = row[2] = 0;
        }
    for (auto& row : table(0).values)
        row[0] = 10000;
    for (int t : {1, 2, 3})
        for (auto& row : table(t).values)
            row[2] = 10000;
    for (auto& row : table(16).values)
        row[2] = 10000;
    for (auto& row : table(15).values)
        row[0] = 10000;
    for (auto& row : table(33).values) { // no penalties, no substitutions, no injuries
        row[0] = 0, row[1] = 10000;
    }
    for (int t : {17, 18, 19, 20})
        for (auto& row : table(t).values)
            row[0] = 0, row[1] = 10000;
    // A goalkeeper and one outfield man, so that the bookings of this side fall on the same
    // player, 77, and the second one comes quickly.
    TeamInput lone;
    lone.slots[0].present = true;
    lone.slots[0].matchPosition = 0;
    lone.slots[1].present = true;
    lone.slots[1].playerId = 77;
    lone.slots[1].matchPosition = 4;
    ResultSimulator sim;
    RAND_seed(9);
    MatchResult r = sim.play(home, lone, FREE, MAY_DRAW);
    const PlayerStats& p = r.teams[1].players[1];
    // The second booking adds a red card and no second yellow. Once off he can be booked no more,
    // which is why the log stays at two entries although each later minute is rigged the same way.
    EXPECT_EQ(p.yellowCards, 1);
    EXPECT_EQ(p.redCards, 1);
    ASSERT_EQ(r.facts[1].size(), 2u);
    EXPECT_FALSE(r.facts[1][0].flag);
    EXPECT_TRUE(r.facts[1][1].flag);
    EXPECT_EQ(r.facts[1][1].playerId, 77);
    EXPECT_EQ(r.facts[1][0].time, 60); // minute 0 is always quiet
}

} // namespace
} // namespace ResultSim

#include "career/resultsim/team_sheet_sim.h"
#include "gamedb/team_sheet.h"

namespace ResultSim {
namespace {

// Takes a match through the sheet and back: fills both teams from sample input, plays it, and
// compares the sheet with the returned record.
TEST_F(ResultSimulatorTest, TeamSheetGetsTheResultAsAPlayedMatchLeavesIt) {
    TeamSheet sheet;
    for (int t = 0; t < 2; ++t) {
        // Ratings of 65 and 75, with ids from 3000 and 3100, so no id occurs in both teams.
        TeamInput in = makeTeam(65 + 10 * t, 3000 + 100 * t);
        TeamSheetTeam& team = sheet.teams[t];
        for (int s = 0; s < SLOTS; ++s) {
            TeamSheetPlayer& p = team.players[s];
            p.playerId = in.slots[s].playerId;
            p.inMatchPosition = in.slots[s].matchPosition;
            p.position = in.slots[s].matchPosition;
            p.preferredPosition = in.slots[s].preferredPosition;
            for (auto& a : p.attributes)
                a = uint8_t(in.slots[s].overall);
            // Starting above 0 shows that the fatigue brought in is carried on: a starter must
            // finish above 20, not merely above 0.
            p.stats.fatigue = 20;
        }
        team.designated[3] = in.penaltyTakerId;
    }
    ResultSimulator sim;
    RAND_seed(12);
    MatchResult r = playTeamSheet(&sheet, sim, FREE, MAY_DRAW, 0, 0);
    EXPECT_EQ(sheet.gameTime, 5400);
    EXPECT_EQ(sheet.halfLength, 360);
    int possession = 0;
    for (int t = 0; t < 2; ++t) {
        const TeamSheetTeam& team = sheet.teams[t];
        EXPECT_EQ(team.stats.goals, r.teams[t].goals);
        EXPECT_EQ(team.stats.goalsConceded, r.teams[1 - t].goals);
        possession += team.stats.possessionPercent;
        int goals = 0;
        for (int s = 0; s < SLOTS; ++s) {
            goals += team.players[s].stats.goals;
            // Comparing slot by slot works because the sheet was filled in the order of the input,
            // although the result is written back by id.
            EXPECT_EQ(team.players[s].stats.minutesPlayed, r.teams[t].players[s].minutesPlayed);
            if (s < 11) {
                EXPECT_GT(team.players[s].stats.fatigue, 20) << "starters tire";
            }
        }
        EXPECT_EQ(goals, team.stats.goals);
        // The facts log holds the match's goals, cards and substitutions in their order.
        ASSERT_EQ(team.eventCount, int(r.facts[t].size()));
        for (int i = 0; i < team.eventCount; ++i) {
            const FactEntry& e = r.facts[t][size_t(i)];
            // The sheet's log has kinds of its own, so the simulator's kinds are translated before
            // they are compared.
            const int kind = e.kind == FactEntry::GOAL   ? TEAMSHEET_EVENT_GOAL
                             : e.kind == FactEntry::CARD ? TEAMSHEET_EVENT_BOOKING
                                                         : TEAMSHEET_EVENT_SUBSTITUTION;
            EXPECT_EQ(team.events[i].kind, kind) << i;
            EXPECT_EQ(team.events[i].time, e.time) << i;
            EXPECT_EQ(team.events[i].playerId, e.playerId) << i;
        }
    }
    EXPECT_EQ(possession, 100);
}

} // namespace
} // namespace ResultSim
