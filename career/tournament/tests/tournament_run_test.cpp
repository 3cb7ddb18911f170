// User-built tournaments: their structure, and whole tournaments played to the winner with
// simulated results over many seeds, checking the draw every time.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "career/resultsim/result_simulator.h"
#include "career/tournament/tests/tournament_fixture.h"
#include "platform/maths.h"
#include "tools/lib/sim_table_writer.h"

namespace Tournaments {
namespace {
using namespace TestSupport;

constexpr int BASE = Tournament::CUSTOM_BASE;
// Packs an id the way the builder does: stage from bit 16 up, group in bits 8 to 15, and a low
// byte left at zero for the slot. gid(1, 1) + 1 is BASE + 0x10101, the second slot of the second
// group in the second stage.
int gid(int stage, int group) {
    return BASE + stage * 0x10000 + group * 0x100;
}

// One Tournament is rebuilt for each shape. createCustomTournament clears the tables first, so
// each block of checks sees just the structure built right above it.
TEST(CustomTournament, StructureOfLeaguesCupsAndGroupsWithKnockouts) {
    TournamentTables tables;
    Tournament t(&tables);

    // A league: one group of all teams, type 1, the final stage, nobody moves.
    EXPECT_EQ(t.createCustomTournament(1, 6, 2, 2, 2, 401), BASE);
    // An assertion rather than an expectation, because the next lines index groups[0].
    ASSERT_EQ(tables.groups.size(), 1u);
    EXPECT_EQ(tables.groups[0].tournamentType, 1);
    EXPECT_EQ(tables.groups[0].stageTournamentIndex, 0);
    EXPECT_EQ(tables.slots.size(), 6u);
    // A slot that moves to its own id goes nowhere. Team 0 marks a first-stage place that still
    // waits for an entrant.
    for (const SlotRow& s : tables.slots) {
        EXPECT_EQ(s.moveToRtsgt, s.rtsgt);
        EXPECT_EQ(s.teamId, 0);
    }

    // A cup of 8: stages of 4, 2 and 1 ties, kinds 3, 2 and 0.
    t.createCustomTournament(3, 2, 1, 1, 1, 402);
    // The first stage runs from month 1 to 6 and each later one takes the single month after the
    // previous end, which gives 1, 7 and 8.
    struct Stage {
        int groups, kind, startMonth;
    } stages[] = {{4, 3, 1}, {2, 2, 7}, {1, 0, 8}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(int(tables.groupsIn(stageGroups(gid(i, 0))).size()), stages[i].groups);
        EXPECT_EQ(tables.findGroup(gid(i, 0))->stageTournamentIndex, stages[i].kind);
        EXPECT_EQ(tables.findGroup(gid(i, 0))->startMonth, stages[i].startMonth);
        EXPECT_EQ(tables.findGroup(gid(i, 0))->tournamentType, 0);
    }
    // The winner of tie 3 goes to tie 3 / 2 = 1 and, since 3 is odd, into slot 3 % 2 = 1. The
    // loser's slot points to itself, and the receiving slot must name tie 3 as its source. Its
    // team stays -1 until that tie is decided.
    EXPECT_EQ(tables.findSlot(gid(0, 3))->moveToRtsgt, gid(1, 1) + 1);
    EXPECT_EQ(tables.findSlot(gid(0, 3) + 1)->moveToRtsgt, gid(0, 3) + 1);
    EXPECT_EQ(tables.findSlot(gid(1, 1) + 1)->moveFromRtsgt, gid(0, 3));
    EXPECT_EQ(tables.findSlot(gid(1, 1) + 1)->teamId, -1);

    // A single group and a final: the winner and the runner-up meet.
    t.createCustomTournament(2, 4, 1, 1, 1, 403);
    // With just one group there is no neighbour to cross with, so both qualifiers lead into the
    // same final.
    EXPECT_EQ(tables.findSlot(gid(0, 0) + 0)->moveToRtsgt, gid(1, 0) + 0);
    EXPECT_EQ(tables.findSlot(gid(0, 0) + 1)->moveToRtsgt, gid(1, 0) + 1);
    EXPECT_EQ(tables.findSlot(gid(1, 0) + 1)->moveFromRtsgt, gid(0, 0) + 1);

    // 16 teams in groups of four: group 0's winner meets group 1's runner-up.
    t.createCustomTournament(4, 4, 1, 1, 1, 403);
    // Two teams leave each group, so four stages need 8 / 2 = 4 first-stage groups, not 8. Third
    // place, slot 2, has no onward move.
    EXPECT_EQ(int(tables.groupsIn(stageGroups(gid(0, 0))).size()), 4);
    EXPECT_EQ(tables.findGroup(gid(0, 0))->stageTournamentIndex, 4);
    EXPECT_EQ(tables.findSlot(gid(1, 0) + 0)->moveFromRtsgt, gid(0, 0) + 0);
    EXPECT_EQ(tables.findSlot(gid(1, 0) + 1)->moveFromRtsgt, gid(0, 1) + 1);
    EXPECT_EQ(tables.findSlot(gid(1, 1) + 1)->moveFromRtsgt, gid(0, 0) + 1);
    EXPECT_EQ(tables.findSlot(gid(0, 2) + 2)->moveToRtsgt, gid(0, 2) + 2);

    // Zero stages still clears the previous structure, then returns before any group is inserted.
    t.createCustomTournament(0, 4, 1, 1, 1, 401);
    EXPECT_TRUE(tables.groups.empty());
}

// The input depends on the id alone, so a team is equally strong in all its games. The first
// argument stays within 50 to 94; team 8, for example, gets 50 + 56 % 45 = 61.
ResultSim::TeamInput teamOf(int teamId) {
    return Tools::sampleSimTeam(50 + (teamId * 7) % 45, teamId * 100);
}

// The number of win calls is kept beside the winner so that a second announcement shows up. The
// eliminated teams are a list, not a set, so that a repeated elimination is not swallowed.
struct RunStats {
    int winner = -1, wonCalls = 0, games = 0;
    std::vector<int> eliminated;
};

// Plays every fixture with simulated results and checks the draw of each game.
RunStats playTournament(Tournament& t, ResultSim::ResultSimulator& sim) {
    TournamentTables& tables = *t.tables();
    RunStats run;
    // Both callbacks refer to the local run, so they are valid only while this function executes;
    // each call installs new ones.
    t.onTournamentWon = [&](int team, int) {
        run.winner = team;
        ++run.wonCalls;
    };
    t.onTeamEliminated = [&](int team, int) { run.eliminated.push_back(team); };
    std::map<int, std::set<int>> teamsOfDay;
    for (;;) {
        // This loads the first fixture after the managers' last game number, and recordResult
        // below moves that number on. Without the recording step the loop would get the same
        // fixture again.
        t.advanceToNextGame();
        TournamentGame g = t.currentGame();
        if (g.groupId < 0) break;
        EXPECT_GT(g.homeTeam, 0);
        EXPECT_GT(g.awayTeam, 0);
        EXPECT_NE(g.homeTeam, g.awayTeam);
        int day = GameNumber::dayOf(g.gameNumber);
        EXPECT_TRUE(teamsOfDay[day].insert(g.homeTeam).second) << "team plays twice a day";
        EXPECT_TRUE(teamsOfDay[day].insert(g.awayTeam).second) << "team plays twice a day";
        // A first leg or a group game may end level. A second leg is settled together with the
        // earlier score, and a one-game knockout tie must produce a winner itself. The stage type
        // check keeps a league of two teams out of that last case.
        int tieKind = ResultSim::MAY_DRAW;
        if (g.leg == 2)
            tieKind = ResultSim::SECOND_LEG;
        else if (g.groupSize == 2 && g.leg == 0 && g.stageType == 0)
            tieKind = ResultSim::MUST_WIN;
        // The earlier goals are -1 when there was no earlier meeting, hence the clamp to 0. They
        // are already seen from the side of today's home team.
        ResultSim::MatchResult r =
            sim.play(teamOf(g.homeTeam), teamOf(g.awayTeam), ResultSim::FREE, tieKind,
                     std::max(g.earlierHomeGoals, 0), std::max(g.earlierAwayGoals, 0));
        t.setScore(r.teams[0].goals, r.teams[1].goals);
        t.setPenaltyScore(r.teams[0].shootOut, r.teams[1].shootOut);
        t.setYellowCards(r.teams[0].yellowCards, r.teams[1].yellowCards);
        t.setRedCards(r.teams[0].redCards, r.teams[1].redCards);
        t.recordResult();
        // Far above any real run: the largest case here has 24 group games, 8 + 4 in the two-leg
        // rounds and one final, 37 in all.
        if (++run.games > 1000) {
            ADD_FAILURE() << "the tournament does not end";
            break;
        }
    }
    // Legs balanced: every pair of a group meets as often as the group's legs, home and away
    // reversed in a second leg; every fixture was played.
    for (const GroupRow& group : tables.groups) {
        // The keys are slot numbers within the group, in home and away order, so a return game
        // counts as a different key.
        std::map<std::pair<int, int>, int> meetings;
        for (const FixtureRow& f : tables.fixtures) {
            if (f.rtsg != group.rtsg) continue;
            EXPECT_GE(f.homeScore, 0);
            EXPECT_NE(f.home, f.away);
            ++meetings[{f.home, f.away}];
        }
        int n = int(tables.slotsIn(groupSlots(group.rtsg)).size());
        // A group of four with one leg needs 1 * 4 * 3 / 2 = 6 ordered pairs, and a two-leg tie
        // needs 2 * 2 * 1 / 2 = 2.
        EXPECT_EQ(int(meetings.size()), group.numGamesPerTeam * n * (n - 1) / 2);
        for (auto [pair, count] : meetings) {
            EXPECT_EQ(count, 1);
            if (group.numGamesPerTeam == 2) {
                EXPECT_EQ(meetings.count({pair.second, pair.first}), 1u);
            }
        }
    }
    EXPECT_FALSE(t.HasCurrentFixture());
    return run;
}

TEST(CustomTournament, WholeTournamentsRunToTheirWinnerOverManySeeds) {
    std::vector<uint8_t> image;
    std::string error;
    // The simulation tables are built and loaded once, ahead of all cases and seeds.
    ASSERT_TRUE(Tools::simTableImageFromSource(PITCHSIDE_SOURCE_DIR "/data", &image, &error));
    ASSERT_TRUE(ResultSim::RESULTSIM_loadTables(image.data(), image.size(), &error)) << error;
    ResultSim::ResultSimulator sim;
    // The expected eliminations leave out the beaten finalist, who is not reported. The cup loses
    // 4 + 2 = 6 teams; the group case loses 8 in the groups, then 4 and 2, which makes 14. A
    // league eliminates nobody.
    struct Case {
        const char* name;
        int stages, teamsPerGroup, firstLegs, middleLegs, lastLegs, teams, eliminated;
    } cases[] = {
        {"8-team cup", 3, 2, 2, 2, 1, 8, 6},
        {"4-team league", 1, 4, 2, 2, 2, 4, 0},
        {"16 teams in groups, then knockouts", 4, 4, 1, 2, 1, 16, 14},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
            // Seeding before the fixtures are generated starts each tournament from its own seed
            // instead of wherever the previous run left the generator.
            RAND_seed(seed);
            TournamentTables tables;
            // The position in the calendar is kept in the manager rows. With none,
            // advanceToNextGame would start from 0 every time and never leave the first game.
            tables.managers.push_back(ManagerRow{});
            Tournament t(&tables);
            t.searchFlag = false;
            int base = t.createCustomTournament(c.stages, c.teamsPerGroup, c.firstLegs,
                                                c.middleLegs, c.lastLegs, 401);
            // Only places holding 0 get a team; later stages hold -1 and are filled by results.
            // Ids start at 1 because 0 means an open place.
            int team = 1;
            for (SlotRow& s : tables.slots)
                if (s.teamId == 0) s.teamId = team++;
            ASSERT_EQ(team - 1, c.teams);
            ScheduleResult generated = t.generateStageFixtures(base);
            ASSERT_TRUE(generated.ok) << generated.message;
            RunStats run = playTournament(t, sim);
            EXPECT_EQ(run.wonCalls, 1);
            EXPECT_GE(run.winner, 1);
            EXPECT_LE(run.winner, c.teams);
            // Equal sizes of set and list prove that no team was eliminated twice.
            std::set<int> out(run.eliminated.begin(), run.eliminated.end());
            EXPECT_EQ(int(run.eliminated.size()), c.eliminated);
            EXPECT_EQ(out.size(), run.eliminated.size());
            EXPECT_EQ(out.count(run.winner), 0u);
            if (c.stages == 1) {
                // The league's winner has the most points.
                int best = 0;
                for (const SlotRow& s : tables.slots)
                    best = std::max(best, s.points());
                // Several teams may share the top points total, so the check is that the winner
                // has it, not that nobody else does.
                for (const SlotRow& s : tables.slots) {
                    if (s.teamId == run.winner) {
                        EXPECT_EQ(s.points(), best);
                    }
                }
            }
            // Expectations inside playTournament do not stop this test, so it ends here at the
            // first failing seed instead of repeating the failure for the rest.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

} // namespace
} // namespace Tournaments
