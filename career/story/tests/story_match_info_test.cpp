// The pre-match information of a story event: its texts, the clock and restart of a pre-set
// situation, and the cards and goals already given, per side by minute, each list closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_calendar.h"
#include "career/story/story_match_info.h"
#include "career/story/tests/story_world.h"
#include "gamedb/language_services.h"
#include "platform/mem/mem.h"

namespace story_match_info_test {

std::string text(int id) {
    return LANG_getManager()->getText(id).c_str();
}

// Situations 11-15 and the events 601-605 that start from them. Columns: id, half, home and
// away score, minutes left, possession, ball position, side, extra time, cards, start point;
// five goals (position, seconds, team, skill); five cards (colour, position, seconds, team,
// skill).
const char* const kSituations =
    // Second half, 10 left, 1-0; a yellow for the home side at 10', the goal at 30'; a corner
    // for the away side.
    "11 1 1 0 10 1 2 0 4 1 0  0 1800 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0"
    "  1 1 600 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0\n"
    // Extra time (half 2), 0-0; possession 2 names no side.
    "12 2 0 0 5 2 1 0 1 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0"
    "  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0\n"
    // First half, all 45 left, 0-2: goals at 33' and 10' listed 10' first; a red at 20' and a
    // yellow at 5' for the home side; a free kick for the home side.
    "13 0 0 2 45 0 5 0 4 2 0  0 2000 1 0  0 600 1 1  0 0 0 0  0 0 0 0  0 0 0 0"
    "  2 2 1200 0 0  1 1 300 0 1  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0\n"
    // 4-3: more goals than the situation has goal columns.
    "14 1 4 3 5 0 0 0 4 0 0  0 60 0 0  0 120 1 0  0 180 0 1  0 240 1 1  0 300 0 2"
    "  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0\n";
const char* const kEvents = "601 1 2 0 500 500 0 11 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
                            "602 1 19 0 500 500 0 12 0 0 0 0 13020 0 12800 12801 12802 0 1 0\n"
                            "603 1 13 0 500 500 0 13 0 0 0 0 13110 0 12800 12801 12802 0 1 0\n"
                            "604 1 2 0 500 500 0 14 0 0 0 0 13050 0 12800 12801 12802 0 1 0\n";

class StoryMatchInfoTest : public story_test::StoryWorld {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        StoryWorld::SetUp();
        writeStory(
            story_test::storySourceWith({{"situation", kSituations}, {"storyevents", kEvents}}));
        startStory(21);
        STORY_game().homeTeam = 21;
        STORY_game().awayTeam = 5;
    }
    void TearDown() override {
        StoryWorld::TearDown();
        MEM_reset();
    }
    static StoryMatchInfo infoOf(int event) {
        STORY_state().currentEvent = event;
        StoryMatchInfo info;
        info.clock = "caller";
        info.description = "caller's restart";
        STORY_getMatchInfo(&info);
        return info;
    }
    struct Listed {
        int kind, minute;
        bool operator==(const Listed&) const = default;
    };
    static std::vector<Listed> listed(const std::vector<SituationEvent>& events) {
        std::vector<Listed> out;
        for (const SituationEvent& e : events)
            out.push_back({e.kind, e.minute});
        return out;
    }
};

TEST_F(StoryMatchInfoTest, TheClockAndTheRestartFollowTheSituation) {
    const std::string home = LANG_getTeamName(21).c_str(), away = LANG_getTeamName(5).c_str();
    auto restart = [&](int d, const std::string& team) {
        std::string r = text(d);
        r.replace(r.find("{0}"), 3, team);
        std::string t = text(11055);
        return t.replace(t.find("{0}"), 3, r);
    };
    const struct {
        int event;
        std::string clock, description;
    } cases[] = {
        {601, "80" + text(11056), restart(12202, away)},
        {602, "caller" + text(11056), "caller's restart"},
        {603, "0" + text(11056), restart(12205, home)},
    };
    for (const auto& c : cases) {
        const StoryMatchInfo info = infoOf(c.event);
        EXPECT_EQ(info.clock.c_str(), c.clock) << c.event;
        EXPECT_EQ(info.description.c_str(), c.description) << c.event;
    }
}

TEST_F(StoryMatchInfoTest, TheEventsTextsTeamsAndScore) {
    const StoryMatchInfo league = infoOf(603);
    EXPECT_EQ(std::string(league.eventName.c_str()), text(13110));
    EXPECT_EQ(league.leagueFlag, 1);
    EXPECT_EQ(std::string(league.gameTypeName.c_str()), text(12003));
    EXPECT_EQ(std::string(league.homeScore.c_str()), "0");
    EXPECT_EQ(std::string(league.awayScore.c_str()), "2");
    EXPECT_EQ(std::string(league.homeName.c_str()), LANG_getTeamName(21).c_str());
    EXPECT_EQ(league.awayTeamId, 5);
    EXPECT_EQ(std::string(league.date.c_str()), STORY_formatEventDate(603).c_str());
    const StoryMatchInfo friendly = infoOf(601);
    EXPECT_EQ(friendly.leagueFlag, 0);
    EXPECT_EQ(std::string(friendly.gameTypeName.c_str()), text(12002));
}

TEST_F(StoryMatchInfoTest, CardsAndGoalsAreListedPerSideByMinuteAndEachListIsClosed) {
    const struct {
        int event;
        std::vector<Listed> home, away;
    } cases[] = {
        {601, {{1, 10}, {3, 30}, {0, 0}}, {{0, 0}}},
        {602, {{0, 0}}, {{0, 0}}},
        {603, {{1, 5}, {2, 20}, {0, 0}}, {{3, 10}, {3, 33}, {0, 0}}},
    };
    for (const auto& c : cases) {
        const StoryMatchInfo info = infoOf(c.event);
        EXPECT_EQ(listed(info.homeEvents), c.home) << c.event;
        EXPECT_EQ(listed(info.awayEvents), c.away) << c.event;
    }
}

TEST_F(StoryMatchInfoTest, GoalsBeyondTheSituationsGoalColumnsAreNotRead) {
    story_test::StderrCapture err;
    const StoryMatchInfo info = infoOf(604);
    EXPECT_NE(err.text().find("situation 14"), std::string::npos);
    // Goals 0-4 only: home at 1', 3', 5'; away at 2', 4'.
    EXPECT_EQ(listed(info.homeEvents), (std::vector<Listed>{{3, 1}, {3, 3}, {3, 5}, {0, 0}}));
    EXPECT_EQ(listed(info.awayEvents), (std::vector<Listed>{{3, 2}, {3, 4}, {0, 0}}));
}

} // namespace story_match_info_test
