#include "matchrun/match_run.h"
#include "match/situation.h"

#include <cstring>
#include <string>

#include "match/aicmd.h"
#include "match/difficulty.h"
#include "match/tests/people_fixture.h"
#include "teamai/team_services.h"

namespace {

using namespace people_test;

class SituationTest : public PeopleTest {
  protected:
    void SetUp() override {
        PeopleTest::SetUp();
        set("OPTIONS/HALF_LENGTH", 4);
    }
    void TearDown() override {
        AI::SITUATION_release();
        PeopleTest::TearDown();
    }
    static void load(const char* text) {
        SettingsDatabase::Instance().LoadText(text, std::strlen(text), "");
    }
};

// A match started in situation mode: second half, 20 minutes left, 2-1, with a shot history, a
// booking, a sending-off and an injury, and a future injury still to come.
constexpr char kSituation[] = R"(
[SITUATION]
SITUATION_MODE = 1
HOME_SCORE = 2
AWAY_SCORE = 1
STARTING_HALF = 1
TIME_REMAINING_IN_HALF = 20
POSSESSION = 1
BALL_POSITION = 0
NUM_SHOTS = 1
SHOT0_TEAM = 0
SHOT0_PLAYERDBID = 110
SHOT0_SHOTS = 3
NUM_CARDS = 2
CARD0_COLOR = 1
CARD0_TEAM = 1
CARD0_PLAYERDBID = 204
CARD0_TIME = 30
CARD1_COLOR = 2
CARD1_TEAM = 0
CARD1_POSITION = 2
CARD1_SKILL = 0
CARD1_TIME = 40
GOAL0_TEAM = 0
GOAL0_PLAYERDBID = 110
GOAL0_TIME = 12
GOAL1_TEAM = 1
GOAL1_POSITION = 0
GOAL1_SKILL = 0
GOAL1_TIME = 33
GOAL2_TEAM = 0
GOAL2_POSITION = 1
GOAL2_SKILL = 1
GOAL2_TIME = 51
NUM_INJURIES = 1
INJURY0_TEAM = 1
INJURY0_POSITION = 1
INJURY0_SKILL = 0
INJURY0_SEVERITY = 2
INJURY0_TIME = 44
NUM_FUTURE_INJURIES = 1
FUTURE_INJURY0_TEAM = 1
FUTURE_INJURY0_TIME = 4800
FUTURE_INJURY0_SEVERITY = 3
FUTURE_INJURY0_POSITION = 0
FUTURE_INJURY0_SKILL = 1
)";

TEST_F(SituationTest, MatchBeginsAtTheStoredScorePeriodAndMinute) {
    load(kSituation);
    AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    uint32_t seed = 5;
    AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    AI::MATCH_setup();
    buildSquads(); // the set-up reset the sheet's statistics; the squads stay as they were
    AI::MATCH_setPeopleHooks(&peopleHooks());
    AI::MATCH_startPeriod();

    const AI::MatchState& ms = AI::MATCH_state();
    EXPECT_EQ(ms.period, 1);
    EXPECT_EQ(ms.restartSide, 1); // possession side kicks off
    int regular = 0, added = 0;
    AI::MATCH_getClock(&regular, &added);
    EXPECT_EQ(regular / 60, 70);
    EXPECT_EQ(ms.goals[0], 2);
    EXPECT_EQ(ms.goals[1], 1);
    const AI::MatchStatsBlock& b = AI::STATS_get();
    EXPECT_EQ(b.goals[0], 2);
    EXPECT_EQ(b.goals[1], 1);
    ASSERT_EQ(b.goalCount, 3);
    EXPECT_EQ(b.goalList[0].playerId, 110);
    EXPECT_EQ(b.goalList[1].playerId, idOf(1, 9)); // attack band, rank 0
    EXPECT_EQ(b.goalList[2].playerId, idOf(0, 6)); // midfield band, rank 1
    EXPECT_EQ(b.goalList[2].minute, 51);
    // Shots: three on goal by 110, plus at least one per goal and the attempts around them.
    EXPECT_GE(AI::STATS_side(0).shotsOnGoal, 3 + 2);
    EXPECT_GT(AI::STATS_side(0).shotAttempts, AI::STATS_side(0).shotsOnGoal);
    // Cards: the named player booked; the red goes to side 0's best defender, who leaves.
    EXPECT_TRUE(AI::STATS_isPlayerBooked(1, 204));
    EXPECT_EQ(AI::STATS_rowOf(0, idOf(0, 1))->cards, AI::STATSCARD_RED);
    EXPECT_TRUE(gMen[0][1].removed);
    EXPECT_EQ(AI::STATS_side(0).redCards, 1);
    EXPECT_GE(AI::STATS_side(0).fouls, 1);
    // The injury: side 1's best midfielder, forced, at the entry's minute.
    EXPECT_TRUE(gMen[1][5].injured);
    EXPECT_TRUE(gMen[1][5].forced);
    EXPECT_EQ(gMen[1][5].injuredMinute, 44);
    // Even possession from the start; passes preset.
    EXPECT_EQ(AI::STATS_getPossessionPercent(0), 50);
    EXPECT_EQ(AI::STATS_side(1).passAttempts, 30);
    AI::MATCH_shutdown();
}

TEST_F(SituationTest, PeriodTableByExtraTimeFormat) {
    struct Case {
        int format;
        int kind1, kind2, kind3, minutes2, seconds2;
    } cases[] = {
        {0, 2, 0, 2, 15, 80}, {1, 2, 2, 2, 15, 80}, {2, 2, 3, 3, 15, 80},
        {3, 2, 4, 4, 0, 0},   {4, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        AI::SituationMode s{};
        s.extraTimeFormat = c.format;
        AI::PeriodTable t{};
        AI::SITUATION_fillPeriodTable(&s, &t);
        EXPECT_EQ(t.rows[0].seconds, 240) << c.format;
        EXPECT_EQ(t.rows[1].kind, c.kind1) << c.format;
        EXPECT_EQ(t.rows[2].kind, c.kind2) << c.format;
        EXPECT_EQ(t.rows[3].kind, c.kind3) << c.format;
        EXPECT_EQ(t.rows[2].minutes, c.minutes2) << c.format;
        EXPECT_EQ(t.rows[3].seconds, c.seconds2) << c.format;
        for (int i = 4; i < AI::PERIOD_COUNT; ++i) {
            EXPECT_EQ(t.rows[i].kind, AI::PERIOD_KIND_SHOOT_OUT);
            EXPECT_EQ(t.rows[i].seconds, 0);
        }
        EXPECT_EQ(t.rows[6].kickOffSide, 1);
        EXPECT_NE(t.rows[0].kickOffSide, t.rows[1].kickOffSide);
    }
}

// Future injuries strike the linked player at the first check at or after their time; "late
// only" checks wait for 85:00.
TEST_F(SituationTest, FutureInjuriesAtTheirTimes) {
    load(kSituation);
    AI::SITUATION_prepare();
    AI::SituationMode* s = AI::SITUATION_getActive();
    ASSERT_NE(s, nullptr);
    AI::SITUATION_updateFutureInjuries(s, 1);
    AI::MatchPlayer* victim = man(1, 10); // attack band, rank 1
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("SITUATION/FUTURE_INJURY0_PLAYER_ID"),
              idOf(1, 10));
    EXPECT_EQ(AI::SITUATION_takeFutureInjury(s, man(1, 9), false), 0); // not his
    setHalf(1, 4799 - 2700);
    EXPECT_EQ(AI::SITUATION_takeFutureInjury(s, victim, false), 0);
    setHalf(1, 4800 - 2700);
    EXPECT_EQ(AI::SITUATION_takeFutureInjury(s, victim, true), 0); // late only: not yet
    EXPECT_EQ(AI::SITUATION_takeFutureInjury(s, victim, false), 3);
    EXPECT_EQ(AI::SITUATION_takeFutureInjury(s, victim, false), 0); // used
    EXPECT_EQ(s->futureInjuries[1].entries[0].used, 1);

    // Late only: from 85:00.
    s->futureInjuries[1].entries[0].used = 0;
    AI::SITUATION_updateFutureInjuries(s, 1);
    setHalf(1, 5099 - 2700);
    EXPECT_EQ(AI::SITUATION_takeFutureInjury(s, victim, true), 0);
    setHalf(1, 5100 - 2700);
    EXPECT_EQ(AI::SITUATION_takeFutureInjury(s, victim, true), 3);

    // An injured player is not linked when the list is rebuilt: the next of the band is.
    s->futureInjuries[1].entries[0].used = 0;
    gMen[1][10].injured = true;
    AI::SITUATION_updateFutureInjuries(s, 1);
    EXPECT_EQ(s->futureInjuryLink[1][10], -1);
}

// More future injuries or goals than the record holds: the extra entries are refused, the
// rest of the record is intact.
TEST_F(SituationTest, OverflowIsRefused) {
    std::string text = "[SITUATION]\nSITUATION_MODE = 1\nNUM_FUTURE_INJURIES = 10\n";
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        text += "FUTURE_INJURY" + n + "_TEAM = " + (i == 9 ? "1" : "0") + "\n";
        text += "FUTURE_INJURY" + n + "_TIME = " + std::to_string(1000 + i) + "\n";
        text += "FUTURE_INJURY" + n + "_SEVERITY = 2\n";
    }
    text += "HOME_SCORE = 8\nAWAY_SCORE = 5\nNUM_CARDS = 0\nNUM_INJURIES = 0\n";
    for (int i = 0; i < 13; ++i)
        text += "GOAL" + std::to_string(i) + "_TEAM = " + (i < 8 ? "0" : "1") + "\n";
    load(text.c_str());
    AI::SituationMode record{};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AI::SITUATION_load(&record));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(record.futureInjuries[0].count, AI::SITUATION_FUTURE_INJURIES);
    EXPECT_EQ(record.futureInjuries[0].entries[5].time, 1005);
    EXPECT_EQ(record.futureInjuries[1].count, 1);
    EXPECT_EQ(record.futureInjuries[1].entries[0].time, 1009);
    EXPECT_EQ(record.cardCount, 0);
    EXPECT_EQ(record.injuryCount, 0);
    for (const int8_t link : record.futureInjuryLink[0])
        EXPECT_EQ(link, -1);

    // Applied, only ten goals are replayed.
    record.period = 0;
    AI::SITUATION_apply(&record);
    EXPECT_EQ(AI::STATS_get().goalCount, AI::SITUATION_GOALS);
    EXPECT_EQ(AI::STATS_get().goals[0] + AI::STATS_get().goals[1], AI::SITUATION_GOALS);
    (void)printed;
}

// Counts and lengths from damaged settings: bounded to what the match can replay (at once,
// with a message), and sums that cannot wrap round past the checks.
TEST_F(SituationTest, HostileCountsAreBoundedAndSumsCannotWrap) {
    load(kSituation);
    struct Case {
        const char* key;
        int AI::SituationMode::*field;
        int bound;
    } cases[] = {
        {"SITUATION/NUM_SHOTS", &AI::SituationMode::shotCount, AI::SITUATION_SHOT_ENTRIES},
        {"SITUATION/NUM_CARDS", &AI::SituationMode::cardCount, AI::SITUATION_CARD_ENTRIES},
        {"SITUATION/NUM_INJURIES", &AI::SituationMode::injuryCount, AI::SITUATION_INJURY_ENTRIES},
    };
    for (const Case& c : cases) {
        load(kSituation);
        set(c.key, 2147483647);
        AI::SituationMode record{};
        testing::internal::CaptureStdout();
        AI::SITUATION_load(&record);
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.key), std::string::npos) << c.key;
        EXPECT_EQ(record.*c.field, c.bound) << c.key;
    }

    // Endless future injuries, all for one side: six kept, and the scan ends.
    load(kSituation);
    set("SITUATION/NUM_FUTURE_INJURIES", 2147483647);
    set("SITUATION/FUTURE_INJURY0_TEAM", 0);
    AI::SituationMode record{};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AI::SITUATION_load(&record));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(record.futureInjuries[0].count, AI::SITUATION_FUTURE_INJURIES);
    EXPECT_EQ(record.futureInjuries[1].count, 0);

    // Two scores whose sum wraps in 32 bits are still too many goals.
    load(kSituation);
    set("SITUATION/HOME_SCORE", 2147483647);
    set("SITUATION/AWAY_SCORE", 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AI::SITUATION_load(&record));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("goals refused"), std::string::npos);
    record.period = 0;
    AI::STATS_reset();
    AI::SITUATION_apply(&record);
    EXPECT_EQ(AI::STATS_get().goalCount, AI::SITUATION_GOALS);

    // One shot entry claiming endless shots records no more than the match keeps.
    load(kSituation);
    set("SITUATION/SHOT0_SHOTS", 2147483647);
    set("SITUATION/HOME_SCORE", 0);
    set("SITUATION/AWAY_SCORE", 0);
    set("SITUATION/NUM_CARDS", 0);
    testing::internal::CaptureStdout();
    AI::SITUATION_load(&record);
    AI::STATS_reset();
    AI::SITUATION_apply(&record);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SHOT0_SHOTS"), std::string::npos);
    EXPECT_EQ(AI::STATS_side(0).shotsOnGoal, AI::STATS_SHOT_LIST);

    // Minutes left in the half beyond the half, or below nothing, are held to 0..45 with a message.
    for (int minutes : {2147483647, 46, -1}) {
        load(kSituation);
        set("SITUATION/TIME_REMAINING_IN_HALF", minutes);
        testing::internal::CaptureStdout();
        AI::SITUATION_load(&record);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("TIME_REMAINING_IN_HALF"),
                  std::string::npos);
        EXPECT_EQ(record.minutesRemaining, minutes < 0 ? 0 : 45) << minutes;
    }

    // A half length whose seconds overflow is clamped, extra time with it.
    for (int half : {2147483647, 35791395, -5}) {
        set("OPTIONS/HALF_LENGTH", half);
        AI::SituationMode s{};
        AI::PeriodTable t{};
        testing::internal::CaptureStdout();
        AI::SITUATION_fillPeriodTable(&s, &t);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("HALF_LENGTH"), std::string::npos);
        const int minutes = half < 0 ? 0 : AI::MATCH_MAX_HALF_MINUTES;
        EXPECT_EQ(t.rows[0].seconds, minutes * 60) << half;
        EXPECT_EQ(t.rows[2].seconds, minutes * 20) << half;
    }
}

TEST_F(SituationTest, SelectionSkipsBookedAndChosenPlayers) {
    AI::SITUATION_rebuildBands();
    EXPECT_EQ(AI::SITUATION_bandPlayer(0, 2, 0), man(0, 1)); // best defender
    EXPECT_EQ(AI::SITUATION_bandPlayer(0, 0, 1), man(0, 10));
    EXPECT_EQ(AI::SITUATION_bandPlayer(0, 0, 2), nullptr);
    // Two requests for the same place: the second goes to the next of the band.
    const AI::SituationRequest same[2] = {{0, 0}, {0, 0}};
    AI::MatchPlayer* out[2] = {};
    AI::SITUATION_selectPlayers(same, 2, 0, out, false);
    EXPECT_EQ(out[0], man(0, 9));
    EXPECT_EQ(out[1], man(0, 10));
    // Booked players are refused unless accepted; an exhausted band spills into the next.
    TEAMSHEET_get()->teams[0].players[9].stats.yellowCards = 1;
    const AI::SituationRequest three[3] = {{0, 0}, {0, 0}, {0, 0}};
    AI::MatchPlayer* out3[3] = {};
    AI::SITUATION_selectPlayers(three, 3, 0, out3, false);
    EXPECT_EQ(out3[0], man(0, 10));
    EXPECT_EQ(out3[1], man(0, 5)); // midfield, rank 0
    EXPECT_EQ(out3[2], man(0, 6));
    AI::SITUATION_selectPlayers(three, 1, 0, out3, true);
    EXPECT_EQ(out3[0], man(0, 9));
}

TEST_F(SituationTest, StartPointsAndRestarts) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    float p[3];
    AI::SITUATION_getAltFreeKickPoint(6, p);
    EXPECT_EQ(p[0], f.halfWidth - 480.0f);
    EXPECT_EQ(p[2], f.halfLength - 960.0f);
    AI::SITUATION_getFreeKickPoint(5, p);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    AI::SITUATION_getThrowInPoint(3, p);
    EXPECT_EQ(p[0], -f.halfWidth);
    EXPECT_EQ(p[2], 0.5f * f.halfLength);

    AI::SituationMode s{};
    s.period = 1;
    s.possession = 1;
    EXPECT_TRUE(AI::SITUATION_possessionMatchesHalf(&s));
    s.possession = 0;
    EXPECT_FALSE(AI::SITUATION_possessionMatchesHalf(&s));

    // A corner for a side attacking towards -z and side 3 is corner 1.
    AI::MATCH_state().period = 1;
    AI::MATCH_state().sideDirection[1] = AI::END_POS_Z;
    s = AI::SituationMode{};
    s.period = 1;
    s.possession = 1;
    s.restartKind = 2;
    s.side = 3;
    EXPECT_FALSE(AI::SITUATION_startRestart(&s));
    EXPECT_EQ(AI::MATCH_state().phase, AI::PHASE_CORNER);
    EXPECT_EQ(AI::MATCH_state().restartPoint[0], -f.halfWidth);
    EXPECT_TRUE(AI::SITUATION_startRestart(&s)); // started: nothing more
    // Not the situation's period: nothing happens.
    s = AI::SituationMode{};
    s.period = 0;
    s.restartKind = 3;
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    EXPECT_TRUE(AI::SITUATION_startRestart(&s));
    EXPECT_EQ(s.started, 0);
    EXPECT_EQ(AI::MATCH_state().phase, AI::PHASE_IN_PLAY);
}

// The example situation of the default data set loads whole once switched on.
TEST_F(SituationTest, DefaultExampleLoads) {
    ASSERT_GT(
        SettingsDatabase::Instance().LoadFile(
            (std::string(PITCHSIDE_SOURCE_DIR) + "/data/settings/situation.ini").c_str(), nullptr),
        0);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("SITUATION/SITUATION_MODE"), 0);
    set("SITUATION/SITUATION_MODE", 1);
    AI::SituationMode record{};
    EXPECT_TRUE(AI::SITUATION_load(&record));
    EXPECT_EQ(record.homeScore, 2);
    EXPECT_EQ(record.period, 1);
    EXPECT_EQ(record.minutesRemaining, 20);
    EXPECT_EQ(record.restartKind, 5);
    EXPECT_EQ(record.cardCount, 1);
    EXPECT_EQ(record.futureInjuries[0].count, 1);
    EXPECT_EQ(record.futureInjuries[0].entries[0].time, 4800);
}

TEST_F(SituationTest, ModeOffHidesTheRecord) {
    load(kSituation);
    AI::SITUATION_prepare();
    EXPECT_NE(AI::SITUATION_getActive(), nullptr);
    set("SITUATION/SITUATION_MODE", 0);
    EXPECT_EQ(AI::SITUATION_getActive(), nullptr);
}

} // namespace
