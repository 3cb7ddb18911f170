// Whole stories of the generated default story, played with simulated results: every story ends
// at its last event, every branch leads to an event the story has, and a rewind to any earlier
// event plays on to the end again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_progress.h"
#include "career/story/story_records.h"
#include "career/story/story_result.h"
#include "career/story/tests/story_world.h"
#include "career/transfer/transfer_events.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"

namespace story_playthrough_test {

constexpr int kUser = 21, kLastEvent = 500;
// Far more moves than any way through the story takes (about 50 events, a few played again).
constexpr int kMaxMoves = 400;

bool eventExists(int event) {
    const DB::FieldEquals of("id", event);
    return STORYDB_count(STORYDB_STORY, "storyevents", &of) > 0;
}

// The current event played out: a match with a random score, or a market left with or without
// its transfers made; then the move to the next event.
void playEvent(std::mt19937& rng) {
    const int event = STORY_state().currentEvent;
    if (STORY_isTransferMarketEvent(event)) {
        if (rng() % 2) TRANSFER_autoCompleteEvent(event);
    } else {
        const StoryGame& g = STORY_game();
        TEAMSHEET_setupFixture(g.homeTeam, g.awayTeam, 5, 0, 1);
        STORY_enterStoryMatch();
        TeamSheet* sheet = TEAMSHEET_get();
        sheet->teams[0].stats.goals = int(rng() % 4);
        sheet->teams[1].stats.goals = int(rng() % 4);
        TEAMSHEET_writeStats();
        STORY_recordMatchResult();
        TEAMSHEET_finish();
    }
    STORY_advanceToNextState();
}

// Plays to the last event; the events met on the way, in order.
std::vector<int> playToEnd(std::mt19937& rng) {
    std::vector<int> met;
    for (int moves = 0; moves < kMaxMoves && STORY_state().currentEvent != kLastEvent; ++moves) {
        met.push_back(STORY_state().currentEvent);
        playEvent(rng);
        EXPECT_TRUE(eventExists(STORY_state().currentEvent))
            << "event " << met.back() << " led to " << STORY_state().currentEvent;
    }
    EXPECT_EQ(STORY_state().currentEvent, kLastEvent) << "the story did not end";
    return met;
}

class StoryPlaythrough : public story_test::StoryWorld,
                         public ::testing::WithParamInterface<unsigned> {};

TEST_P(StoryPlaythrough, EndsAndEndsAgainAfterARewind) {
    const unsigned seed = GetParam();
    std::mt19937 rng(seed);
    startStory(kUser, int(seed));
    story_test::StderrCapture err;
    const std::vector<int> met = playToEnd(rng);
    ASSERT_FALSE(met.empty());
    // The last event stays the last.
    STORY_advanceToNextState();
    EXPECT_EQ(STORY_state().currentEvent, kLastEvent);
    const int back = met[rng() % met.size()];
    STORY_rewindToEvent(back);
    EXPECT_EQ(STORY_state().currentEvent, back);
    const DB::FieldGreaterEqual later("eventid", back);
    EXPECT_EQ(STORYDB_count(STORYDB_STORY, "storydata", &later), 0) << "rewound to " << back;
    playToEnd(rng);
    EXPECT_EQ(err.text().find("does not have"), std::string::npos) << err.text();
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoryPlaythrough, ::testing::Range(1u, 51u));

} // namespace story_playthrough_test
