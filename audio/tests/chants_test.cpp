// The supporters' songs: the table and its lists per side and category, the quiet times, the
// streams' levels under the fade hold, and the state machine's rules for when a side sings.
#include "audio/crowd/chants.h"

#include "audio/music/music_services.h"
#include "audio/stream_channel.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "sound/tests/snd_fixture.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/chant_table_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace chants_test {

class Chants : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 22));
        ASSERT_EQ(lib_.result(), 0);
        // The songs are files: the file system runs (the tests' songs do not exist; the streams
        // stay silent).
        ASSERT_NE(FILESYS_start(8, 0, 32), 0);
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        AI::MATCH_state().periodLength = 600;
        AI::BALL_get().position = {0, 0, 0};
        TEAMSHEET_resetForTests();
        ChantSet& s = CHANTS_get();
        delete[] s.table;
        std::memset(&s, 0, sizeof s);
        s.enabled = 1;
        s.homeVolume = 100;
        s.awayVolume = 100;
    }
    void TearDown() override {
        CHANTS_releaseMatch();
        delete[] CHANTS_get().table;
        std::memset(&CHANTS_get(), 0, sizeof(ChantSet));
        MUSIC_closeSharedStream();
        MatchEventBus::Clear();
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
        FILESYS_shutdown();
        System::TufaMemory::Shutdown();
        MEM_reset();
    }
    // The table made by the writer, read as the game reads it, then a match set up for teams 5
    // (chant type 1) and 6 (chant type 2).
    void setUpMatch(const std::string& text, int homeCountry = 10, int awayCountry = 11) {
        std::vector<Tools::ChantTableRecord> records;
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(Tools::parseChantTableText(text, &records, &error)) << error;
        ASSERT_TRUE(Tools::buildChantTable(records, &bytes, &error)) << error;
        ChantSet& s = CHANTS_get();
        ASSERT_TRUE(CHANTS_parseTable(bytes.data(), int(bytes.size()), &s.table, &s.recordCount));
        CHANTS_setupMatch(5, 6, 1, 2, homeCountry, awayCountry);
    }
    std::vector<std::string> list(int side, int category) {
        std::vector<std::string> names;
        const ChantSet& s = CHANTS_get();
        for (int i = 0; i < s.counts[side][category]; ++i)
            names.push_back(s.table[s.lists[side][category][i]].name);
        return names;
    }
    static void updates(int n) {
        for (int i = 0; i < n; ++i)
            CHANTS_update();
    }

    snd_test::Library lib_{{.rate = 22050, .mainChannels = 1}};
};

TEST_F(Chants, QuietTimesFollowThePeriodLength) {
    const struct {
        int seconds, longFrames, shortFrames;
    } cases[] = {{600, 2400, 1200}, {100, 1200, 600}, {720, 1200, 600}, {240, 960, 480}};
    for (const auto& c : cases) {
        int32_t l = 0, s = 0;
        CHANTS_quietTimes(c.seconds, &l, &s);
        EXPECT_EQ(l, c.longFrames) << c.seconds;
        EXPECT_EQ(s, c.shortFrames) << c.seconds;
    }
}

// A club's own anthem placed before its chant type's replaces it; after it, both are kept. The
// away side sings the home anthems, with their count; the player section fills category 13.
TEST_F(Chants, ListsByTeamChantTypeAndPlayer) {
    TEAMSHEET_get()->teams[1].getPlayerSlot(4)->playerId = 777;
    setUpMatch("1 5 6 club_anthem\n"
               "2 1 6 type_anthem\n"
               "2 2 6 away_anthem\n"
               "1 6 6 away_club\n"
               "2 1 0 type_song\n"
               "1 9 0 other_club\n"
               "3 777 0 p_seven\n"
               "3 778 0 p_eight\n");
    EXPECT_EQ(list(0, CHANT_ANTHEM), (std::vector<std::string>{"club_anthem"}));
    EXPECT_EQ(list(0, CHANT_GENERAL), (std::vector<std::string>{"type_song"}));
    // The away side's type anthem came before its club's: both were listed, then the home
    // anthems replaced the list and its count.
    EXPECT_EQ(list(1, CHANT_ANTHEM), (std::vector<std::string>{"club_anthem"}));
    EXPECT_EQ(list(1, CHANT_PLAYER), (std::vector<std::string>{"p_seven"}));
    EXPECT_TRUE(list(0, CHANT_PLAYER).empty());
}

TEST_F(Chants, TheTableIsReadWholeRecordsWithTerminatedNames) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Tools::buildChantTable({{3, 2, 0, "twelve_chars"}}, &bytes, &error));
    ChantRecord* records = nullptr;
    int count = 0;
    ASSERT_TRUE(CHANTS_parseTable(bytes.data(), int(bytes.size()), &records, &count));
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(records[0].name, "twelve_chars");
    delete[] records;
    EXPECT_FALSE(CHANTS_parseTable(bytes.data(), int(bytes.size()) - 1, &records, &count));
    EXPECT_EQ(records, nullptr);
    EXPECT_FALSE(Tools::buildChantTable({{1, 1, 0, "thirteen_char"}}, &bytes, &error));
    // Whole records that are no songs (a zeroed table, a kind or category the crowd does not
    // know, a name of control bytes) make the table damaged, not a list of nameless songs.
    ASSERT_TRUE(Tools::buildChantTable({{3, 2, 0, "song"}}, &bytes, &error));
    for (const auto& [at, value] :
         std::vector<std::pair<size_t, uint8_t>>{{4, 0}, {4, 9}, {6, 17}, {8, 0}, {9, 0x07}}) {
        std::vector<uint8_t> damaged = at == 8 && value == 0 ? std::vector<uint8_t>(20, 0) : bytes;
        damaged[at] = value;
        EXPECT_FALSE(CHANTS_parseTable(damaged.data(), int(damaged.size()), &records, &count))
            << at;
        EXPECT_EQ(records, nullptr);
    }
}

// While the fade hold is on (event 198) the level only changes the stored start levels; event
// 199 brings the streams back.
TEST_F(Chants, FadeHoldKeepsTheStreamsWhereTheyAre) {
    setUpMatch("2 1 0 song\n");
    CHANTS_setLevel(80, 0);
    AUDIO_StreamChannel& shared = MUSIC_sharedStream();
    EXPECT_EQ(shared.getVolume(), 80);
    MatchEventBus::Fire(198);
    CHANTS_setLevel(50, 0);
    EXPECT_EQ(CHANTS_get().homeLevel, 50);
    EXPECT_EQ(CHANTS_get().fadeHold, 1);
    MatchEventBus::Fire(199);
    EXPECT_EQ(CHANTS_get().fadeHold, 0);
}

// A song starts only with the ball between the zone lines: beyond them the crowd holds its
// breath, and the drown-out waits too.
TEST_F(Chants, NoSongStartsWithTheBallNearAGoal) {
    setUpMatch("2 1 0 home_song\n2 2 0 away_song\n");
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    ChantSet& s = CHANTS_get();
    s.quietTime = 10;
    s.drownOutDone = 0;
    s.framesSinceAway = 1000;
    AI::BALL_get().position = {0, 0, AI::FIELD_get().penaltyAreaLine + 10.0f};
    updates(50);
    EXPECT_EQ(s.songsStarted, 0);
    EXPECT_EQ(s.drownOutDone, 0);
    AI::BALL_get().position = {0, 0, 0};
    updates(50);
    EXPECT_GT(s.songsStarted, 0);
}

// Trigger A is drawn once a period: a miss of the motivational chance makes it used until the
// next period start.
TEST_F(Chants, TheLosingSidesSongIsDrawnOnce) {
    setUpMatch("2 1 2 come_on\n2 2 2 come_on_away\n");
    ChantSet& s = CHANTS_get();
    s.motivationalSpread = 2;
    s.motivPercentage = 0;
    s.homePercentage = 100; // the home side is always the one considered
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::MATCH_state().goals[1] = 3;
    updates(5);
    EXPECT_EQ(s.triggers[0], 2);
    EXPECT_EQ(s.songsStarted, 0);
    s.motivPercentage = 100;
    updates(200);
    EXPECT_EQ(s.triggers[0], 2);
    EXPECT_EQ(s.songsStarted, 0);
    // A new period clears it; drawn again it becomes pending, the streams fade and the song of
    // category 2 follows.
    int32_t periodStart[2] = {0, 1};
    MatchEventBus::Fire(30, periodStart);
    EXPECT_EQ(s.triggers[0], 0);
    updates(3);
    EXPECT_EQ(s.triggers[0], 2);
    EXPECT_EQ(s.lastSong[0], 0);
}

// A home goal to 2-0: the 2-0 song on the home stream, then the anthem.
TEST_F(Chants, AGoalStartsTheScoreSongAndTheAnthem) {
    setUpMatch("2 1 4 two_nil\n2 1 6 anthem\n");
    AI::MATCH_state().goals[0] = 2;
    int32_t flag = 0;
    MatchEventBus::Fire(90, &flag);
    EXPECT_EQ(CHANTS_get().songsStarted, 2);
    EXPECT_EQ(CHANTS_get().lastSong[0], 0);
    EXPECT_EQ(CHANTS_get().lastSong[1], 1); // the away end takes up the anthem
}

} // namespace chants_test
