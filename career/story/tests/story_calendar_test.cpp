// The story's calendar on the generated world: date slots, dates and their text, days between
// games and the chapter-transition texts.
#include <gtest/gtest.h>

#include <string>

#include "career/career_state.h"
#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/tests/story_world.h"
#include "gamedb/language_services.h"

namespace story_calendar_test {

constexpr int kUser = 21;

std::string text(int id) {
    return LANG_getManager()->getText(id).c_str();
}

class StoryCalendar : public story_test::StoryWorld {
  protected:
    // Stores a minimal result: the slot tests need only the event to be on record. ASSERT_TRUE
    // leaves just this helper on failure, so the calling test runs on.
    static void storeResult(int event) {
        ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "storydata", "id",
                                   STORYDB_nextId(STORYDB_STORY, "storydata"),
                                   {{"eventid", event}, {"gametype", 2}, {"hometeamid", kUser}}));
    }
    // Changing currentEvent does not load anything by itself; STORY_loadEvent must follow for the
    // game data to match the event.
    static void setEvent(int event) {
        STORY_state().currentEvent = event;
        STORY_loadEvent();
    }
};

TEST_F(StoryCalendar, LeagueDecidedEventsShareTheirSlotsInTableOrder) {
    startStory(kUser);
    // 300, 310 and 320 are decided by the league (code 37).
    setEvent(290);
    EXPECT_EQ(STORY_getScheduleEventId(290), 290) << "not league-decided";
    EXPECT_EQ(STORY_getScheduleEventId(320), 300) << "no sibling played yet";
    // The number of other played siblings is the index into the group in table order: none gives
    // 300, one gives 310. The id asked for is not counted, which is why 310 still gets 300.
    storeResult(310);
    EXPECT_EQ(STORY_getScheduleEventId(320), 310) << "one other played once: the second slot";
    EXPECT_EQ(STORY_getScheduleEventId(310), 300) << "its own result does not count";
    // The answer depends on the current event as well as on the id: with 280 current, the result
    // stored for 310 no longer shifts 320.
    setEvent(280);
    EXPECT_EQ(STORY_getScheduleEventId(320), 320)
        << "during a transfer market every event is its own";
}

TEST_F(StoryCalendar, DatesAndTheDaysBetweenGames) {
    startStory(kUser);
    EXPECT_EQ(STORY_getDaysSinceLastGame(), 0) << "event 10 is the first scheduled game";
    int year = 0, month = 0, day = 0;
    STORY_getCurrentEventDate().toYMD(&year, &month, &day);
    // Packs the date into one number so a single comparison covers it: 2004 * 10000 + 8 * 100 + 7.
    EXPECT_EQ(year * 10000 + month * 100 + day, 20040807);
    EXPECT_EQ(std::string(STORY_formatEventDate(10).c_str()), "7 August 2004");
    setEvent(20);
    EXPECT_EQ(STORY_getDaysSinceLastGame(), 5);
    setEvent(91);
    EXPECT_EQ(STORY_getDaysSinceLastGame(), 5) << "the decade's first slot, 90, after 80";
    // A transfer window has no game of its own: it falls after the game before it (20, 12
    // August), never on the calendar's first day.
    EXPECT_EQ(std::string(STORY_formatEventDate(30).c_str()), "12 August 2004");
    EXPECT_EQ(std::string(STORY_formatEventDate(5).c_str()), "7 August 2004")
        << "before the first game: that game's day";
}

TEST_F(StoryCalendar, TheChapterTransitionTexts) {
    // Event 70 moved to chapter 3 for the case of a chapter with a single-digit event number.
    std::string source = story_test::storySourceWith({});
    // The leading newline ties the match to the start of a row, so a 70 in another column is not
    // hit. If the row's spacing changes, find fails and replace throws. The edit must come before
    // startStory, which loads the written source.
    const std::string from = "\n 70   2 ", to = "\n 70   3 ";
    source.replace(source.find(from), from.size(), to);
    writeStory(source);
    startStory(kUser);
    StoryChapterTransition t = STORY_getChapterTransition();
    EXPECT_EQ(t.changed, 1) << "a new story";
    setEvent(70);
    t = STORY_getChapterTransition();
    EXPECT_EQ(std::string(t.chapterNumber.c_str()), text(11454) + " 03");
    // The event number is the id divided by ten, padded to two digits: 70 gives "07", and 120
    // below gives "12".
    EXPECT_EQ(std::string(t.eventNumber.c_str()), "07");
    EXPECT_EQ(std::string(t.chapterTitle.c_str()), text(12103));
    EXPECT_EQ(std::string(t.eventTitle.c_str()), text(13070));
    EXPECT_EQ(std::string(t.eventDate.c_str()), "6 September 2004");
    storeResult(50);
    EXPECT_EQ(STORY_getChapterTransition().changed, 1) << "the last result is of chapter 1";
    // Now the last result and the current event are both event 70, so they share a chapter and no
    // transition is due.
    storeResult(70);
    EXPECT_EQ(STORY_getChapterTransition().changed, 0);
    setEvent(120);
    EXPECT_EQ(std::string(STORY_getChapterTransition().eventNumber.c_str()), "12");
}

} // namespace story_calendar_test
