// The story newspaper's small natives over the generated world: the second paper's type by the
// story game's type, the scrapbook's papers and the chapter of the paper it opens on, and the
// list of the newspaper screens' mock-up movies.
#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_messages.h"
#include "career/story_match.h"
#include "gamedb/language_services.h"
#include "frontend/native_table.h"
#include "frontend/natives/newspaper_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "gamedb/story_record.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace newspaper_test {

using frontend_test::replyValue;

// Sends the whole request text through the same entry the screens use and copies the reply into a
// std::string, so a test can keep it after the story it describes has been reset.
std::string npCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

// The newspaper state and the story match live outside the fixture, so both are cleared before and
// after each test. Without that, a paper or match set by one test could answer for the next.
class Newspaper : public frontend_test::WorldTest {
  protected:
    // The base fixture's world is set up first and the two clears run on top of it; TearDown goes
    // in the opposite order, so both clears run while that world still stands.
    void SetUp() override {
        WorldTest::SetUp();
        GUI_resetNewspaperState();
        STORY_clearMatch();
    }
    void TearDown() override {
        STORY_clearMatch();
        GUI_resetNewspaperState();
        WorldTest::TearDown();
    }
};

TEST_F(Newspaper, TheSecondPaperFollowsTheGameType) {
    // The pairs sit on both sides of each change of answer: 11 and 12, 17 and 18, 19 and 20, 26
    // and 27. Type 12 gives "0", 18 gives "3", 20 gives "1", and the types tried outside 12 to 26
    // give "-1".
    const std::pair<int, const char*> cases[] = {
        {11, "-1"}, {12, "0"}, {17, "0"},  {18, "3"}, {19, "3"},
        {20, "1"},  {26, "1"}, {27, "-1"}, {1, "-1"},
    };
    for (const auto& [type, expected] : cases) {
        // The record is zeroed so that only the game type differs between passes. Each pass sets
        // its match up over the one before; TearDown clears the last.
        StoryRecord record{};
        record.gameType = type;
        STORY_setUpMatch(record);
        EXPECT_EQ(npCall("GuiGetSecondNewspaperType"), expected) << "game type " << type;
    }
}

TEST_F(Newspaper, TheScrapbookKeepsItsPapersAndFindsTheDefaultPapersChapter) {
    // The opened paper and the default paper are set by separate natives. The first is read back
    // as a bare number, the second as an object that adds the chapter to the event.
    npCall("GuiScrapbookOpenThisPaper?event=70");
    EXPECT_EQ(npCall("GuiScrapbookGetThisPaper"), "70");
    npCall("GuiSetNewspaperToDefaultToOnScrapbook?event=10");
    std::string reply = npCall("GuiGetNewspaperToDefaultToOnScrapbook");
    EXPECT_EQ(replyValue(reply, "event"), "10");
    EXPECT_EQ(replyValue(reply, "chapter"), "1") << "event 10 opens the story's first chapter";
    // An event the story does not hold has no chapter: said, not read as a row of zeros.
    platform_test::AlertCapture alerts;
    // The capture has to exist before this request, since it covers both the set and the get. The
    // unknown event number is still kept and handed back; only its chapter is missing.
    npCall("GuiSetNewspaperToDefaultToOnScrapbook?event=9999");
    reply = npCall("GuiGetNewspaperToDefaultToOnScrapbook");
    EXPECT_EQ(replyValue(reply, "event"), "9999");
    EXPECT_EQ(replyValue(reply, "chapter"), "?");
    EXPECT_TRUE(alerts.saw("event 9999 is not in the story"));
}

TEST_F(Newspaper, MockupsAreTheArchivesNamedNumberWordMock) {
    const std::filesystem::path folder =
        std::filesystem::path(frontend_test::DefaultDatabases::root()) / "data/gui/tMockups";
    // This must run before the folder is created, because it checks the answer for a missing
    // folder.
    EXPECT_EQ(npCall("GuiGetMockupList"), "") << "no folder: an empty reply";
    std::filesystem::create_directories(folder);
    // Two of the five names qualify: a number, a word, "mock" and a final ".big", in either case.
    // "03_notes.big" lacks "mock", "04_final_mock.big.bak" does not end in ".big", and
    // "readme.txt" has neither.
    for (const char* name : {"01_league_mock.big", "12_cup_MOCK.BIG", "03_notes.big",
                             "04_final_mock.big.bak", "readme.txt"})
        std::ofstream(folder / name) << "x";
    const std::string reply = npCall("GuiGetMockupList");
    // Removes data/gui itself, not just tMockups, so anything else placed under it goes too. The
    // reply is already a copy and the checks below need no files.
    std::filesystem::remove_all(folder.parent_path());
    std::set<std::pair<std::string, std::string>> listed;
    // Five files were written, so five indexes are enough, and "?" marks the end of the list.
    // Collecting into a set keeps the comparison independent of the order in which the folder is
    // read.
    for (int k = 0; k < 5; ++k) {
        const std::string file = replyValue(reply, "fileName" + std::to_string(k));
        if (file == "?") break;
        listed.insert({file, replyValue(reply, "fileNumber" + std::to_string(k))});
    }
    // The file name gets its folder in front and ".swf" in place of ".big", while the rest keeps
    // its case: "12_cup_MOCK.BIG" becomes "tMockups/12_cup_MOCK.swf". The number stays text, so
    // "01" keeps its zero.
    const std::set<std::pair<std::string, std::string>> expected = {
        {"tMockups/01_league_mock.swf", "01"}, {"tMockups/12_cup_MOCK.swf", "12"}};
    EXPECT_EQ(listed, expected) << reply;
}

TEST_F(Newspaper, TheChapterCardOfANewStory) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 1, 0));
    const std::string reply = npCall("GuiGetChapterTransition");
    STORY_resetStory();
    // The expected value is built from the language's own text plus " 01", then escaped, because
    // replyValue is compared with the value as it stands in the reply.
    SYSTEM::STRING number = LANG_getManager()->getText(11454);
    number.AppendText(" 01");
    EscapeResultValue(number);
    EXPECT_EQ(replyValue(reply, "chapterNumber"), number.c_str());
    EXPECT_EQ(replyValue(reply, "eventNumber"), "01");
    EXPECT_EQ(replyValue(reply, "hasChapterChanged"), "1") << "no story result recorded yet";
    EXPECT_NE(replyValue(reply, "eventDate"), "?");
}

TEST_F(Newspaper, TheStateIsKeptForTheStorysHeadlines) {
    npCall("GuiSetNewspaperState?state=3");
    EXPECT_EQ(npCall("GuiGetNewspaperState"), "3");
    // Going back to 0 shows that zero is stored like any other state and not taken as a missing
    // argument.
    npCall("GuiSetNewspaperState?state=0");
    EXPECT_EQ(npCall("GuiGetNewspaperState"), "0");
}

TEST_F(Newspaper, ATransferWindowsPaperHasItsDateAndTitleOnly) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 1, 0));
    // The checks below hold only for a transfer window, so the test stops here if event 30 is not
    // one in this story.
    ASSERT_TRUE(STORY_isTransferMarketEvent(30));
    const std::string reply = npCall("GuiGetNewspaper?event=30");
    STORY_resetStory();
    EXPECT_EQ(replyValue(reply, "isTransferEvent"), "1");
    EXPECT_EQ(replyValue(reply, "eventType"), "0");
    // The team and score fields must be present but empty, which is a different answer from the
    // "?" of a missing field. The two logos read "0" instead.
    for (const char* empty : {"homeTeamName", "awayTeamName", "homeTeamScore", "awayTeamScore"})
        EXPECT_EQ(replyValue(reply, empty), "") << empty;
    EXPECT_EQ(replyValue(reply, "homeLogoId"), "0");
    EXPECT_EQ(replyValue(reply, "awayLogoId"), "0");
    EXPECT_EQ(replyValue(reply, "matchType"), "league_cup");
    EXPECT_NE(replyValue(reply, "date"), "");
    EXPECT_NE(replyValue(reply, "title"), "");
    EXPECT_EQ(replyValue(reply, "isFiredOnThisEvent"), "0");
    // The user's badge is there on every paper.
    EXPECT_NE(replyValue(reply, "userTeamLogoId"), "?");
}

TEST_F(Newspaper, AChapterNotReachedHasAnEmptyScrapbook) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 1, 0));
    const std::string reply = npCall("GuiGetScrapbook?chapter=5");
    // The user's team comes from the running story, so it is read before the reset.
    const int user = STORY_getUserTeamId();
    STORY_resetStory();
    EXPECT_EQ(replyValue(reply, "userTeamId"), std::to_string(user));
    EXPECT_EQ(replyValue(reply, "numEvents"), "0");
    EXPECT_EQ(replyValue(reply, "homeTeam0"), "?");
}

TEST_F(Newspaper, TheSeasonIsWonByItsTitleObjective) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 1, 0));
    std::string reply = npCall("GuiIsSeasonWon");
    EXPECT_EQ(replyValue(reply, "isSeasonWon"), "0");
    EXPECT_EQ(replyValue(reply, "isMoreUnlockables"), "1");
    // The title objective met.
    ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "storydataobjectives", "id", 1,
                               {{"eventid", 500}, {"objectiveid", 53}, {"successfail", 1}}));
    // The row was inserted after the story had started, so the changed answer shows that the
    // native looks at the objectives when it is called.
    reply = npCall("GuiIsSeasonWon");
    STORY_resetStory();
    EXPECT_EQ(replyValue(reply, "isSeasonWon"), "1");
}

// The owner's messages reach the screens as "to", "from", "subj" and "body", in that order, with
// the texts the story builds; the in-match menu's copy is the one last built, without the
// pre-game words that end the first.
TEST_F(Newspaper, TheOwnersMessagesAreTheStorysTextsInTheirOrder) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 1, 0));
    // Clears any message built earlier, so the first native has to build one. The in-match native
    // must come second, since it returns what the first one left.
    STORY_resetOwnerMessage();
    const std::string reply = npCall("GuiGetOwnerMessage");
    const std::string cached = npCall("GuiGetBEObjectiveMessage");
    SYSTEM::STRING to, from, subject, body;
    // Asks the story directly for the same texts, to compare with what the natives sent; this has
    // to happen before the story is reset.
    STORY_getOwnerMessage(&to, &from, &subject, &body, 0);
    STORY_resetOwnerMessage();
    STORY_resetStory();
    const size_t t = reply.find("to="), f = reply.find("from="), s = reply.find("subj="),
                 b = reply.find("body=");
    // Only the last position needs this check. npos is the largest size_t, so once "body=" is
    // found, the three comparisons below also fail if an earlier field is missing.
    ASSERT_NE(b, std::string::npos) << reply;
    EXPECT_LT(t, f);
    EXPECT_LT(f, s);
    EXPECT_LT(s, b);
    EscapeResultValue(subject);
    EscapeResultValue(body);
    EXPECT_EQ(replyValue(reply, "subj"), subject.c_str());
    // Tests for a prefix, not equality, because this reply's body goes on with the pre-game words.
    EXPECT_EQ(replyValue(reply, "body").rfind(body.c_str(), 0), 0u) << replyValue(reply, "body");
    // An empty body would be a prefix of any reply and would let the check above pass without
    // proving anything.
    EXPECT_NE(std::string(body.c_str()), "");
    EXPECT_EQ(replyValue(cached, "subj"), subject.c_str());
    EXPECT_EQ(replyValue(cached, "body"), body.c_str());
}

// A season not won adds nothing to the won seasons' points.
TEST_F(Newspaper, AnEventNotWonAddsNoWonSeasonPoints) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 1, 0));
    SettingsDatabase::Instance().SetInt("UNLOCK/WON_SEASON_POINTS", 40);
    npCall("GuiSetWonSeasonTotalPoints");
    STORY_resetStory();
    // The default of 0 differs from the stored 40, so a lost setting fails here just as a changed
    // one does.
    EXPECT_EQ(SettingsDatabase::Instance().GetIntDefault("UNLOCK/WON_SEASON_POINTS", 0), 40);
}

} // namespace newspaper_test
