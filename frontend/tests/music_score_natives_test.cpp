// The menu music's start (story radio or playlist), the song playing now and the name-and-score
// reply of the screens after a match.
#include "audio/music/music_player.h"
#include "frontend/native_table.h"
#include "frontend/natives/music_score_natives.h"
#include "frontend/natives/story_natives.h"
#include "gamedb/team_sheet.h"
#include "match/match_stats.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "system/input_hooks.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <string>

namespace music_score_test {

// Both flags sit at namespace scope so the captureless lambdas installed in SetUp can read them. A
// case changes an answer by assigning the flag, with no hook installed again.
bool g_msWon = false;
bool g_msFrontEnd = true;

class MusicScoreNatives : public HeapCheckedTest {
  protected:
    void SetUp() override {
        HeapCheckedTest::SetUp();
        db().ResetForTests();
        AI::STATS_reset();
        // The copy must be taken before frontEndActive is replaced on the next line, or TearDown
        // would put the test's own lambda back.
        savedHooks_ = INPUTSYS_hooks();
        INPUTSYS_hooks().frontEndActive = [] { return g_msFrontEnd; };
        g_msWon = false;
        g_msFrontEnd = true;
        GUI_setStoryEventWonQuery([] { return g_msWon; });
        GUI_resetStoryFlags();
    }
    // The base class is torn down last, the reverse of SetUp, so the shared player, statistics,
    // team sheet and settings are put back before it runs.
    void TearDown() override {
        GUI_setStoryEventWonQuery(nullptr);
        INPUTSYS_hooks() = savedHooks_;
        Audio::MusicPlayer::Instance().SetSongsForTests({});
        Audio::MusicPlayer::Instance().Shutdown();
        AI::STATS_reset();
        TEAMSHEET_resetForTests();
        db().ResetForTests();
        HeapCheckedTest::TearDown();
    }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    // The reply is copied into a std::string here, so a test can keep it whatever the lifetime of
    // the object callNative returned.
    static std::string Call(const char* text) { return GUI::callNative(text).c_str(); }
    InputSystemHooks savedHooks_;
};

// With "TIEMODE" 0 the shoot-out's winner shows one goal more; other tie modes show the match's
// goals; a drawn or unplayed shoot-out adds nothing.
TEST_F(MusicScoreNatives, TheScoreCountsAShootOutWinOnlyInTieModeZero) {
    TEAMSHEET_get()->teams[0].shortName = "Reds";
    TEAMSHEET_get()->teams[1].shortName = "Blues";
    const struct {
        int tieMode, homePens, awayPens;
        const char* reply;
    } cases[] = {
        {0, 5, 4, "home_goals=2&away_goals=1"}, {4, 5, 4, "home_goals=1&away_goals=1"},
        {0, 3, 4, "home_goals=1&away_goals=2"}, {0, 0, 0, "home_goals=1&away_goals=1"},
        {0, 2, 2, "home_goals=1&away_goals=1"},
    };
    // The match itself is level at 1-1, so a difference in a reply can come only from the
    // shoot-out. With tie mode 0 and penalties 5-4 the home side shows 1 + 1 = 2, not 1 + 5; with
    // tie mode 4 the same penalties leave 1-1.
    AI::STATS_get().goals[0] = AI::STATS_get().goals[1] = 1;
    for (const auto& c : cases) {
        db().SetInt("TIEMODE", c.tieMode);
        AI::STATS_get().shootOutGoals[0] = uint8_t(c.homePens);
        AI::STATS_get().shootOutGoals[1] = uint8_t(c.awayPens);
        EXPECT_EQ(Call("GuiGetNameAndScore"),
                  std::string("rtype=obj&") + c.reply + "&home_name=Reds&away_name=Blues")
            << c.tieMode << " " << c.homePens << "-" << c.awayPens;
    }
}

TEST_F(MusicScoreNatives, TheSongInfoIsEmptyWithNoSongAndNamesTheSongPlaying) {
    EXPECT_EQ(Call("GuiGetSongInfo"), "");
    Audio::Song a, b;
    a.title = "First";
    b.title = "Second";
    b.artist = "The Band";
    b.album = "Live";
    b.countryId = 44;
    Audio::MusicPlayer::Instance().SetSongsForTests({a, b});
    // The index counts from zero, so 1 is the second song. Playing that one proves the reply
    // follows the song playing and not the head of the list.
    Audio::MusicPlayer::Instance().PlaySong(1, 0, true);
    const std::string info = Call("GuiGetSongInfo");
    EXPECT_EQ(info, "rtype=obj&artist=The Band&song=Second&album=Live&country=44");
}

// Outside the story, or when any of the story's conditions fails, the playlist starts; the radio
// is chosen only when all of them hold.
TEST_F(MusicScoreNatives, TheRadioPlaysOnlyInTheStorysMenusWhenNotWon) {
    // The first five rows each break one condition, in the order of the columns: story, radio,
    // rewind, front end, won. The last row breaks none and is the one that expects the radio.
    const struct {
        int story, radio, rewind;
        bool frontEnd, won, playlist;
    } cases[] = {
        {0, 1, 0, true, false, true},  {1, 0, 0, true, false, true}, {1, 1, 1, true, false, true},
        {1, 1, 0, false, false, true}, {1, 1, 0, true, true, true},  {1, 1, 0, true, false, false},
    };
    for (const auto& c : cases) {
        Audio::MusicPlayer::Instance().SetSongsForTests({});
        db().SetInt("SEASON_STORY_INITIALIZED", c.story);
        db().SetInt("RADIO", c.radio);
        GuiSetSingleRewind(c.rewind);
        g_msFrontEnd = c.frontEnd;
        g_msWon = c.won;
        // The reply is empty whichever source starts, so the choice has to be read from the player
        // on the next line.
        EXPECT_EQ(Call("GuiStartMusic"), "");
        EXPECT_EQ(Audio::MusicPlayer::Instance().IsPlaylist(), c.playlist)
            << c.story << c.radio << c.rewind << c.frontEnd << c.won;
    }
}

} // namespace music_score_test
