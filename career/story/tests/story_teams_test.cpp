// Story team slots and the set-up of a story match.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_teams.h"
#include "career/story_match.h"
#include "gamedb/story_record.h"
#include "career/story/tests/story_world.h"
#include "career/story_match.h"
#include "career/tournament_queries.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "system/settings_database.h"

namespace {

using story_test::StderrCapture;

class StoryTeams : public story_test::StoryWorld {
  protected:
    // slot -> {team, alternate} as the story start left the season's rows.
    static std::map<int, std::pair<int, int>> slots() {
        std::map<int, std::pair<int, int>> out;
        STORYDB_forEach(STORYDB_SEASON, "storyteams", nullptr, [&](const DB::Row& r) {
            out[r.getInt("teamidx")] = {r.getInt("targetteamid"), r.getInt("alternateteamid")};
        });
        return out;
    }
    // A season whose first slots are these rows ("slot team alternate" lines).
    static std::string seasonWithSlots(const std::string& rows) {
        std::string s = story_test::seasonSource();
        const size_t from = s.find("table storyteams");
        const size_t fields = s.find('\n', s.find("fields", from)) + 1;
        const size_t end = s.find("\n\n", fields);
        return s.substr(0, fields) + rows + s.substr(end);
    }
};

TEST_F(StoryTeams, TheUserAndHisRivalTakeSlotsZeroAndOneAndNoOtherSlot) {
    struct Case {
        int user, rival;
    };
    for (Case c : {Case{21, 22}, Case{23, 24}, Case{26, 25}}) {
        startStory(c.user);
        const auto s = slots();
        EXPECT_EQ(s.at(0).first, c.user);
        EXPECT_EQ(s.at(1).first, c.rival);
        for (const auto& [slot, teams] : s)
            if (slot > 1 && slot < STORY_SLOTS) {
                EXPECT_NE(teams.first, c.user) << "slot " << slot;
                EXPECT_NE(teams.first, c.rival) << "slot " << slot;
            }
        // The clubs moved out of the user's and rival's places fill theirs.
        if (c.user != 21) {
            EXPECT_EQ(s.at(c.user - 21).first + s.at(c.rival - 21).first, 43);
        }
        STORY_resetStory();
        GAMEDB_shutdown();
    }
}

TEST_F(StoryTeams, AClubWithItsOwnSlotListGetsExactlyThatList) {
    startStory(28);
    const auto s = slots();
    const int expected[] = {28, 27, 21, 22, 23, 24, 25, 26, 3, 4, 5, 6};
    for (int j = 0; j < 12; ++j) {
        EXPECT_EQ(s.at(j).first, expected[j]) << "slot " << j;
        EXPECT_EQ(s.at(j).second, 0) << "slot " << j;
    }
}

TEST_F(StoryTeams, FurtherRowsPlayTheirAlternateWhenBitFourIsSet) {
    for (int stamp : {0, 0x10, 0x2F}) {
        startStory(21, stamp);
        const auto s = slots();
        const bool alternate = (stamp & 0x10) != 0;
        EXPECT_EQ(s.at(35).first, alternate ? 15 : 5) << stamp;
        EXPECT_EQ(s.at(36).first, alternate ? 16 : 6) << stamp;
        EXPECT_EQ(s.at(35).second, 0);
        EXPECT_EQ(s.at(8).first, 1) << "a story slot keeps its team";
        STORY_resetStory();
        GAMEDB_shutdown();
    }
}

TEST_F(StoryTeams, AClashAmongTheFirstElevenSlotsLeavesNoClubInTwoSlots) {
    // Slot 2 holds the user's club and falls back to 23, which slot 3 already... holds after
    // slot 3 gives the rival's place to its alternate 23: a clash of slots 2 and 3 (both below
    // 11). The first free slot from 11 on gives its alternate (slot 11: 14) instead.
    writeSeason(seasonWithSlots("0 21 0\n1 22 0\n2 21 23\n3 22 23\n4 25 21\n"
                                "5 26 22\n6 27 21\n7 28 22\n8 1 11\n9 2 12\n10 3 13\n"
                                "11 4 14\n12 5 15\n"));
    load();
    StderrCapture quiet;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(STORY_startNewWithStamp(13, 21, 0));
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("For team index 3 and 2 because of constraints based on user team and "
                        "rival both are set to teamid 23"),
              std::string::npos)
        << said;
    const auto s = slots();
    EXPECT_EQ(s.at(2).first, 23);
    EXPECT_EQ(s.at(3).first, 14) << "the later slot of the clash takes the free slot's alternate";
    std::map<int, int> seen;
    for (int j = 0; j < 13; ++j)
        ++seen[s.at(j).first];
    for (const auto& [team, n] : seen)
        EXPECT_EQ(n, 1) << "team " << team;
}

TEST_F(StoryTeams, TheFirstEventIsPlayedWithoutInjuriesAndTheIntersquadGameInItsOwnKits) {
    startStory(21);
    static int kitCalls;
    kitCalls = 0;
    const StoryKitChooser chooser = [](int home, int away, int* homeKit, int* awayKit) {
        ++kitCalls;
        *homeKit = home == away ? 7 : 0;
        *awayKit = 8;
    };
    SettingsDatabase& s = SettingsDatabase::Instance();
    STORY_setupEventMatch(chooser);
    EXPECT_EQ(s.GetInt("HOME_TEAM"), 21);
    EXPECT_EQ(s.GetInt("AWAY_TEAM"), 23);
    EXPECT_EQ(s.GetInt("OPTIONS/INJURIES"), 0) << "event 10";
    EXPECT_EQ(s.GetInt("OPTIONS/BOOKINGS"), 1);
    EXPECT_EQ(s.GetIntDefault("DO_CPU_SUB", -1), -1) << "no substitutes rule before event 20";
    EXPECT_EQ(s.GetInt("STORY/STORY_GAME_TYPE"), 0);
    EXPECT_EQ(s.GetInt("STORY/STORY_CHAPTER"), 1);
    EXPECT_EQ(s.GetInt("OPTIONS/HALF_LENGTH"), 6);
    EXPECT_EQ(s.GetInt("LIGHTING"), 1) << "event 10 is an evening game";
    EXPECT_EQ(kitCalls, 0) << "kits are chosen for the intersquad game only";
    // The match's record names the event and the user's club for the screens and commentary.
    ASSERT_NE(STORY_getMatchRecord(), nullptr);
    EXPECT_EQ(STORY_getCurrentEventId(), 10);
    EXPECT_EQ(STORY_getUserTeamId(), 21);
    EXPECT_EQ(STORY_getMatchRecord()->gameType, 29);
    EXPECT_EQ(STORY_getMatchRecord()->userAway, 0);
    // Event 40, the intersquad game: the first team against its reserves, kits of its own.
    STORY_state().currentEvent = 40;
    STORY_loadEvent();
    STORY_setupEventMatch(chooser);
    EXPECT_EQ(s.GetInt("AWAY_TEAM"), 21);
    EXPECT_EQ(kitCalls, 1);
    EXPECT_EQ(s.GetInt("HOME_TEAM_KIT"), 7);
    EXPECT_EQ(s.GetInt("AWAY_TEAM_KIT"), 8);
    EXPECT_EQ(s.GetInt("STORY/STORY_GAME_TYPE"), 3);
    EXPECT_EQ(s.GetInt("OPTIONS/INJURIES"), 0);
    EXPECT_EQ(s.GetInt("OPTIONS/BOOKINGS"), 0);
    EXPECT_EQ(s.GetInt("DO_CPU_SUB"), 0);
    STORY_clearMatch();
}

TEST_F(StoryTeams, LaterEventsSetTheirGameTypeVenueAndSubstitutes) {
    struct Case {
        int event, gameType, stadium, weather, lighting;
    } cases[] = {
        {50, 0, 21, 1, 1},   // rain at the home ground
        {130, 1, 21, 0, 0},  // a group game
        {230, 2, 101, 0, 2}, // the play-off on a neutral ground
        {250, 1, 39, 0, 0},  // the final's second leg
    };
    startStory(21);
    SettingsDatabase& s = SettingsDatabase::Instance();
    for (const Case& c : cases) {
        STORY_state().currentEvent = c.event;
        STORY_loadEvent();
        STORY_setupEventMatch(nullptr);
        EXPECT_EQ(s.GetInt("STORY/STORY_GAME_TYPE"), c.gameType) << c.event;
        EXPECT_EQ(s.GetInt("STADIUM"), c.stadium) << c.event;
        EXPECT_EQ(s.GetInt("OPTIONS/WEATHER_RAW"), c.weather) << c.event;
        EXPECT_EQ(s.GetInt("LIGHTING"), c.lighting) << c.event;
        EXPECT_EQ(s.GetInt("DO_CPU_SUB"), 1) << c.event;
        EXPECT_EQ(s.GetInt("OPTIONS/INJURIES"), 1) << c.event;
        // The match's record is the event's: the screens and the match read it.
        EXPECT_EQ(STORY_getCurrentEventId(), c.event);
        EXPECT_EQ(STORY_getUserTeamId(), 21) << c.event;
        EXPECT_EQ(STORY_getEventGameType(), STORY_getEventField(c.event, "gametype")) << c.event;
    }
    STORY_clearMatch();
}

} // namespace
