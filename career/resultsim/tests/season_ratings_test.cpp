// Whole seasons of the career league played by the result simulator over the default world: the
// clubs' ratings decide most of where they finish, as a real league's strongest squads mostly
// finish near the top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "career/resultsim/result_simulator.h"
#include "career/resultsim/team_sheet_sim.h"
#include "career/story/tests/story_world.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/record_helpers.h"
#include "gamedb/team_sheet.h"
#include "platform/maths.h"
#include "tools/lib/sim_table_writer.h"

namespace season_ratings_test {

using namespace Tournaments;

constexpr int kLeague = 13;

// Ranks from 1 (the largest value first), ties sharing their mean rank.
std::vector<double> ranks(const std::vector<double>& values) {
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return values[a] > values[b]; });
    std::vector<double> r(values.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]])
            ++j;
        for (size_t k = i; k <= j; ++k)
            r[order[k]] = (double(i) + double(j)) / 2 + 1;
        i = j + 1;
    }
    return r;
}

// Spearman's rank correlation of two series (Pearson's over their ranks).
double rankCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    const double n = double(a.size());
    const double ma = std::accumulate(ra.begin(), ra.end(), 0.0) / n;
    const double mb = std::accumulate(rb.begin(), rb.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < ra.size(); ++i) {
        sab += (ra[i] - ma) * (rb[i] - mb);
        saa += (ra[i] - ma) * (ra[i] - ma);
        sbb += (rb[i] - mb) * (rb[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

TEST(RankCorrelation, IsOneForTheSameOrderAndMinusOneForTheReverse) {
    EXPECT_DOUBLE_EQ(rankCorrelation({1, 2, 3, 4}, {10, 20, 30, 40}), 1.0);
    EXPECT_DOUBLE_EQ(rankCorrelation({1, 2, 3, 4}, {4, 3, 2, 1}), -1.0);
    EXPECT_NEAR(rankCorrelation({1, 1, 2, 3}, {1, 2, 3, 4}), 0.9487, 1e-4);
}

class SeasonRatings : public story_test::StoryWorld {
  protected:
    void SetUp() override {
        story_test::StoryWorld::SetUp();
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(Tools::simTableImageFromSource(PITCHSIDE_SOURCE_DIR "/data", &image, &error))
            << error;
        ASSERT_TRUE(ResultSim::RESULTSIM_loadTables(image.data(), image.size(), &error)) << error;
        TOURNAMENT_resetForTests();
    }
    void TearDown() override {
        TOURNAMENT_resetForTests();
        story_test::StoryWorld::TearDown();
    }
};

// Twenty seasons of the league, each from the world as shipped, every game simulated as the
// tournament screens simulate the games nobody plays; the correlation of each club's rating with
// its final place, over the seasons.
TEST_F(SeasonRatings, TheStrongerClubsFinishHigherOverTwentySeasons) {
    load();
    const TournamentTables world = *GUI::getTournament()->tables();
    const GroupRow* league = nullptr;
    for (const GroupRow& g : world.groups)
        if (g.assetId == kLeague) league = &g;
    ASSERT_NE(league, nullptr);
    const int group = league->rtsg;
    const std::vector<int> slotRows = world.slotsIn(groupSlots(group));
    std::vector<int> clubs;
    std::vector<double> rating;
    for (int row : slotRows) {
        clubs.push_back(world.slots[size_t(row)].teamId);
        rating.push_back(GAMEDB_getTeamRating(clubs.back()));
    }
    ASSERT_EQ(clubs.size(), 8u);

    ResultSim::ResultSimulator simulator;
    constexpr int kSeasons = 20;
    double sum = 0;
    for (int season = 0; season < kSeasons; ++season) {
        RAND_seed(uint32_t(1000 + season));
        TournamentTables tables = world;
        // The league's own games only, from the start of its season.
        tables.fixtures.erase(std::remove_if(tables.fixtures.begin(), tables.fixtures.end(),
                                             [&](const FixtureRow& f) { return f.rtsg != group; }),
                              tables.fixtures.end());
        for (ManagerRow& m : tables.managers)
            m.lastGameNumber = 0;
        Tournament t(&tables);
        int games = 0;
        while (t.HasCurrentFixture()) {
            t.advanceToNextGame();
            const TournamentGame& g = t.currentGame();
            TEAMSHEET_setupFixture(g.homeTeam, g.awayTeam, 0, 0, 1);
            TeamSheet* sheet = TEAMSHEET_get();
            ResultSim::playTeamSheet(sheet, simulator, ResultSim::FREE, ResultSim::MAY_DRAW, 0, 0);
            t.setScore(sheet->teams[0].stats.goals, sheet->teams[1].stats.goals);
            t.recordResult();
            ++games;
        }
        ASSERT_EQ(games, 56);
        // Final places by the league's ranking; the top club has the largest "place" value.
        std::vector<double> standing(clubs.size());
        for (size_t c = 0; c < clubs.size(); ++c)
            standing[c] = double(tables.slots[size_t(slotRows[c])].ranking());
        sum += rankCorrelation(rating, standing);
    }
    const double mean = sum / kSeasons;
    std::printf("rank correlation of rating and final place over %d seasons: %.3f\n", kSeasons,
                mean);
    EXPECT_GE(mean, 0.6);
}

} // namespace season_ratings_test
