// CPU decisions: tuning files and records, the situation survey, and the ball carrier's
// decision hub choosing among dribble, pass and shot over its cycle of option families.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/mem/mem.h"
#include "players/keeper/keeper_record.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_services.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/pass/regions.h"
#include "team_fixture.h"
#include "teamai/cpu/tests/cpu_test_fixture.h"
#include "tools/lib/data_cpu_tuning.h"

namespace {

using AI::CpuOption;
using AI::MatchPlayer;

const char* const kSwitches[] = {"CPUKEEPAWAY",  "CPUDRIBBLE", "CPULOBPASS", "CPUTHROUGHPASSES",
                                 "CPUCLEARANCE", "CPUSHOTS",   "CPUCROSS"};

class CpuTest : public cpu_test::CpuBase {
  protected:
    void TearDown() override {
        for (const std::string& f : written_)
            std::remove(f.c_str());
        CpuBase::TearDown();
    }
    // A loose tuning file on the data search path.
    void writeLoose(const std::string& name, const std::string& text) {
        const std::string path = team_test::dataRoot().path() + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        written_.push_back(path);
    }
    std::vector<std::string> written_;
};

TEST_F(CpuTest, StyleTeamAndPlayerFilesOverrideInOrder) {
    TEAMSHEET_get()->teams[0].tactics[1] = 1; // long ball
    writeLoose("tm901.ini", "[NORMAL]\nCPU_SHOT_DIST = 999\n");
    const int first = player(0, 3)->playerId, second = player(0, 4)->playerId;
    writeLoose("pl" + std::to_string(first) + ".ini",
               "[NORMAL]\nCPU_DRIBBLE_PERCENT = 77\nOPTION_VALUE_WALLPASS = 5\n");
    writeLoose("pl" + std::to_string(player(0, 10)->playerId) + ".ini", "OPTION_VALUE_CROSS = 9\n");
    AI::CPU_loadTeamTuning(0);
    const AI::CpuTuning* team = AI::CPU_teamTuning(0, 2);
    EXPECT_EQ(team->lobPassPercent, 50); // the long-ball file
    EXPECT_EQ(team->shotDistance, 999);  // the team file
    EXPECT_EQ(team->dribblePercent, 40); // the base file
    EXPECT_EQ(team->ownerId, 901);
    const AI::CpuTuning* a = AI::CPU_playerTuning(3, 0, 2);
    const AI::CpuTuning* b = AI::CPU_playerTuning(4, 0, 2);
    EXPECT_EQ(a->dribblePercent, 77);
    EXPECT_EQ(a->lobPassPercent, 50);
    EXPECT_EQ(a->shotDistance, 999);
    EXPECT_EQ(a->ownerId, first);
    // The next player carries nothing of the first one's file.
    EXPECT_EQ(b->dribblePercent, 40);
    EXPECT_EQ(b->ownerId, second);
    // Option values as the last player's files left the settings.
    EXPECT_EQ(AI::CPU_sideOptions(0)->value[AI::OPT_CROSS], 9);
    EXPECT_EQ(AI::CPU_sideOptions(0)->value[AI::OPT_WALLPASS], 3000);
    EXPECT_EQ(AI::CPU_sideOptions(0)->value[AI::OPT_MAX_OPTION_VALUE], 30000);
    EXPECT_EQ(AI::CPU_sideOptions(0)->value[11], 0);
    EXPECT_EQ(AI::CPU_loadMarker(0), 3);
    EXPECT_EQ(AI::CPU_loadMarker(1), 0);
    EXPECT_EQ(AI::CPU_currentOptions(), AI::CPU_sideOptions(0));
}

TEST_F(CpuTest, RecordComplementsAndMissingFiles) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    const char text[] = "[ATTACK]\nCPU_PASS_PERCENT = 60\nCPU_DRIBBLE_PERCENT = 30\n"
                        "CPU_LOBPASS_PERCENT = 20\nCPU_THROUGHPASS_PERCENT = 30\n"
                        "CPU_CLEARANCE_PERCENT = 10\nCPU_SPRINTDRIBBLE_PERCENT = 45\n";
    db.LoadText(text, sizeof text - 1, "");
    AI::CpuTuning r{};
    AI::CPU_readTuningRecord(&r, 7, 3);
    EXPECT_EQ(r.remainingPercent, 10);
    EXPECT_EQ(r.groundPassPercent, 40);
    EXPECT_EQ(r.plainDribblePercent, 55);
    EXPECT_EQ(r.forwardDribblePercent, 100);
    EXPECT_EQ(r.ownerId, 7);
    // No archive: every value 0, complements 100.
    AI::CPU_setTuningArchive(nullptr, 0);
    db.ResetForTests();
    AI::CPU_loadTeamTuning(1);
    EXPECT_EQ(AI::CPU_teamTuning(1, 2)->passPercent, 0);
    EXPECT_EQ(AI::CPU_teamTuning(1, 2)->remainingPercent, 100);
    EXPECT_EQ(AI::CPU_sideOptions(1)->value[AI::OPT_MAX_OPTION_VALUE], 0);
    // A damaged archive image is the same as none.
    std::vector<uint8_t> broken(archive_.begin(), archive_.begin() + 20);
    AI::CPU_setTuningArchive(broken.data(), int(broken.size()));
    AI::CPU_loadTeamTuning(1);
    EXPECT_EQ(AI::CPU_teamTuning(1, 2)->passPercent, 0);
}

// Percentages from a user's file are held to 0..100 before the complements are taken: extreme
// values neither overflow nor leave a complement outside -200..100.
TEST_F(CpuTest, ExtremePercentagesAreClampedBeforeTheComplements) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    const char text[] =
        "[ATTACK]\nCPU_DRIBBLE_PERCENT = -2147483648\nCPU_PASS_PERCENT = 2147483647\n"
        "CPU_LOBPASS_PERCENT = -2147483647\nCPU_THROUGHPASS_PERCENT = 2147483647\n"
        "CPU_CLEARANCE_PERCENT = 2147483647\nCPU_SPRINTDRIBBLE_PERCENT = -5\n"
        "CPU_DRIBBLE_SAFE_PERCENT = 101\nCPU_GROUNDPASS_SAFE_PERCENT = -2147483648\n"
        "CPU_SHOT_DIST = 2147483647\n";
    db.LoadText(text, sizeof text - 1, "");
    AI::CpuTuning r{};
    AI::CPU_readTuningRecord(&r, 7, 3);
    EXPECT_EQ(r.dribblePercent, 0);
    EXPECT_EQ(r.passPercent, 100);
    EXPECT_EQ(r.remainingPercent, 0);
    EXPECT_EQ(r.groundPassPercent, -100);
    EXPECT_EQ(r.plainDribblePercent, 100);
    EXPECT_EQ(r.forwardDribblePercent, 0);
    EXPECT_EQ(r.forwardGroundPassPercent, 100);
    EXPECT_EQ(r.shotDistance, 2147483647) << "a distance is not a percentage";
}

TEST_F(CpuTest, SubstituteGetsTheTeamRecord) {
    AI::CPU_loadTeamTuning(0);
    MatchPlayer* p = player(0, 5);
    const int attitude = AI::CPU_selectTuning(p, 0);
    EXPECT_EQ(AI::CPU_currentTuning(), AI::CPU_playerTuning(5, 0, attitude));
    EXPECT_EQ(AI::CPU_currentTuning()->ownerId, p->playerId);
    p->playerId = 4242; // another player now in the slot
    AI::CPU_selectTuning(p, 0);
    EXPECT_EQ(AI::CPU_currentTuning()->ownerId, 901);
}

// The survey over a hand-placed situation: side 0 attacks +z.
class SurveyTest : public CpuTest {
  protected:
    void SetUp() override {
        CpuTest::SetUp();
        for (int i = 0; i < 11; ++i) {
            place(0, i, -1500.0f + 300.0f * i, -2000.0f);
            place(1, i, -1500.0f + 300.0f * i, -2600.0f); // far away behind
        }
        AI::MATCH_state().tick = 100;
        AI::BALL_get().position = Vector3{0, 0, 1500};
    }
    void place(int side, int i, float x, float z) {
        player(side, i)->body.position = Vector3{x, 0, z};
        player(side, i)->body.speed = 0.0f;
    }
};

TEST_F(SurveyTest, KeeperBehindCountsNoBlockers) {
    MatchPlayer* carrier = player(0, 9);
    place(0, 9, 0, 1500);
    place(1, 0, 0, 1000); // the keeper behind the carrier (farther from the goal at +z)
    AI::CPU_surveySituation(carrier);
    EXPECT_EQ(AI::CPU_survey().keeperInTheWay, nullptr);
    EXPECT_EQ(AI::CPU_survey().blockers, 0);
    EXPECT_EQ(AI::CPU_isPathClear(), 1);
    EXPECT_NEAR(AI::CPU_survey().goal.distance, 5512.0f / 2 - 1500.0f, 0.5f);
    EXPECT_NEAR(AI::CPU_survey().opponentsNow[0].distance, 500.0f, 0.5f);
}

// A survey's rows measure where everyone stood when it was taken, however much later they are
// read, and a player missing from a later survey keeps the row of the last one that saw him.
TEST_F(SurveyTest, RowsMeasureThePlacesAtTheirSurvey) {
    MatchPlayer* carrier = player(0, 9);
    place(0, 9, 0, 1500);
    place(1, 10, 0, 1100); // 400 away
    AI::CPU_surveySituation(carrier);
    // Before anything reads it: the last opponent leaves the pitch, another moves, and the next
    // survey is taken.
    place(1, 10, 0, -2000);
    AI::MATCH_team(1).count = 10;
    place(1, 0, 0, 500); // 1000 away
    place(1, 3, -600, 1500);
    player(1, 3)->body.facing = 0.25f; // running along +x
    player(1, 3)->body.speed = 5.0f;   // 100 in 20 steps
    AI::CPU_surveySituation(carrier);
    place(1, 0, 0, -2500);
    place(1, 3, 2000, 1500);
    const AI::CpuSurvey& s = AI::CPU_survey();
    EXPECT_NEAR(s.opponentsNow[0].distance, 1000.0f, 0.5f);
    EXPECT_NEAR(s.opponentsNow[10].distance, 400.0f, 0.5f);
    EXPECT_NEAR(s.opponentsNow[3].distance, 600.0f, 0.5f);
    EXPECT_NEAR(s.opponentsAhead[3].distance, 500.0f, 0.5f);
    EXPECT_NEAR(s.opponentsNow[3].heading, -0.25f, 1e-4f);
    EXPECT_NEAR(s.teammates[9].distance, 0.0f, 0.5f);
}

// A keeper between the carrier and the goal is in the way, unless he is down on the ground after a
// dive: then the goal lies open.
TEST_F(SurveyTest, AKeeperDownAfterADiveIsNotInTheWay) {
    MatchPlayer* carrier = player(0, 9);
    MatchPlayer* keeper = player(1, 0);
    ASSERT_EQ(keeper->role, 0);
    place(0, 9, 0, 1500);
    place(1, 0, 0, 2600);
    AI::KEEPER_resetRecords();
    AI::CPU_surveySituation(carrier);
    EXPECT_EQ(AI::CPU_survey().keeperInTheWay, keeper);
    keeper->state = 23; // getting up from where his dive left him
    AI::KEEPER_record(keeper).getupPosition = "ON_LEFTSIDE";
    AI::MATCH_state().tick += 1;
    AI::CPU_surveySituation(carrier);
    EXPECT_EQ(AI::CPU_survey().keeperInTheWay, nullptr);
    keeper->state = 13;
    AI::KEEPER_resetRecords();
}

TEST_F(SurveyTest, NearGoalTheLaneTestReplacesTheCount) {
    MatchPlayer* carrier = player(0, 9);
    place(0, 9, 0, 1800); // 956 from the goal line
    place(1, 0, 0, 2700);
    place(1, 4, 30, 2200);  // in the lane
    place(1, 5, -40, 2300); // in the lane
    AI::CPU_surveySituation(carrier);
    EXPECT_EQ(AI::CPU_survey().blockers, 2);
    EXPECT_EQ(AI::CPU_isPathClear(), 0);
    EXPECT_EQ(AI::CPU_survey().keeperInTheWay, player(1, 0));
    // Both defenders move off the lane: still two blockers by the count, but the lane is clear.
    place(1, 4, 700, 2200);
    place(1, 5, -700, 2300);
    AI::CPU_surveySituation(carrier);
    EXPECT_EQ(AI::CPU_survey().blockers, 0);
    EXPECT_EQ(AI::CPU_isPathClear(), 1);
    // The cached test answers from the survey on the same tick without building the lane.
    AI::RegionDiagram* lane = AI::REGION_getDiagram(AI::REGION_LANE_0);
    lane->state = AI::REGION_STATE_FAILED;
    MatchPlayer* keeper = nullptr;
    EXPECT_TRUE(AI::CPU_isShootingLaneClearCached(0, Vector3{0, 0, 1800}, &keeper));
    EXPECT_EQ(lane->state, AI::REGION_STATE_FAILED);
    AI::MATCH_state().tick = 101;
    place(1, 4, 30, 2200);
    EXPECT_FALSE(AI::CPU_isShootingLaneClearCached(0, Vector3{0, 0, 1800}, &keeper));
    EXPECT_EQ(lane->state, AI::REGION_STATE_READY);
}

// Evaluator doubles: each family yields one option of the score set by the test.
struct Offer {
    int pass = 0, dribble = 0, shot = 0;
    int calls[4] = {0, 0, 0, 0};
    MatchPlayer* receiver = nullptr;
};
Offer g_offer;

int offerOne(CpuOption* out, int kind, int score) {
    if (score <= 0) return 0;
    *out = CpuOption{};
    out->kind = kind;
    out->score = score;
    out->targetX = 0.125f;
    out->targetZ = 2000.0f;
    out->receiver = kind == AI::CPUOPT_PASS ? g_offer.receiver : nullptr;
    return 1;
}
int fakePass(MatchPlayer*, CpuOption* out, int, float, float, MatchPlayer*) {
    ++g_offer.calls[0];
    return offerOne(out, AI::CPUOPT_PASS, g_offer.pass);
}
int fakeDribble(MatchPlayer*, CpuOption* out, int, bool) {
    ++g_offer.calls[1];
    return offerOne(out, AI::CPUOPT_DRIBBLE, g_offer.dribble);
}
int fakeShot(MatchPlayer*, CpuOption* out, int, bool) {
    ++g_offer.calls[2];
    return offerOne(out, AI::CPUOPT_SHOT, g_offer.shot);
}

int fakeClearance(MatchPlayer*, CpuOption*, int) {
    ++g_offer.calls[3];
    return 0;
}

class HubTest : public SurveyTest {
  protected:
    void SetUp() override {
        SurveyTest::SetUp();
        AI::CpuEvaluators table{};
        table.groundPass = fakePass;
        table.plainDribble = fakeDribble;
        table.sprintDribble = fakeDribble;
        table.shot = fakeShot;
        table.clearance = fakeClearance;
        table.firstTouchClearance = fakeClearance;
        AI::CPU_setEvaluators(table);
        g_offer = Offer{};
        g_offer.receiver = player(0, 8);
        carrier_ = player(0, 9);
        place(0, 9, 0, 600); // in the opponents' half, outside the attacking third
        // The goalkeeper has wandered upfield (not between the ball and the goal); one opponent
        // stands 300 away, so the carrier's options are not marked down for lack of pressure.
        place(1, 0, -1000, -1500);
        place(1, 3, 0, 900);
        carrier_->state = 27;
        AI::BallState& ball = AI::BALL_get();
        ball.owner = carrier_;
        ball.lastToucher = carrier_;
        ball.possessionTick = -100;
        ball.position = Vector3{0, 0, 600};
        ball.apexHeight = 0.0f;
        SettingsDatabase::Instance().SetInt("VUZADEVI_CONTROL_TEAM", 0);
        AI::CPU_loadTeamTuning(0);
        AI::CPU_loadTeamTuning(1);
    }
    void switchesOn() {
        for (const char* key : kSwitches)
            SettingsDatabase::Instance().SetInt(key, 1);
    }
    // Four first-touch calls, one per tick: what each returned.
    std::vector<int> cycle(int touchCount = 0, uint8_t attackingThird = 0) {
        std::vector<int> results;
        for (int i = 0; i < 4; ++i) {
            ++AI::MATCH_state().tick;
            results.push_back(AI::CpuBallDecision(carrier_, attackingThird, touchCount, nullptr));
        }
        return results;
    }
    MatchPlayer* carrier_ = nullptr;
};

TEST_F(HubTest, EverySwitchAbsentNeverActs) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    for (const char* key : kSwitches)
        ASSERT_FALSE(db.Exists(key));
    g_offer.pass = g_offer.dribble = g_offer.shot = 900;
    const int serial = AI::CPU_steer().serial;
    for (int touches : {0, 1, 2, 5})
        for (uint8_t third : {0, 1})
            for (int r : cycle(touches, third))
                EXPECT_EQ(r, 1);
    EXPECT_EQ(AI::CPU_steer().serial, serial);
    EXPECT_EQ(g_offer.calls[0] + g_offer.calls[1] + g_offer.calls[2], 0);
    // The switches now exist, created as 0.
    for (const char* key : kSwitches)
        EXPECT_TRUE(db.Exists(key)) << key;
}

TEST_F(HubTest, ChoosesAmongDribblePassAndShot) {
    struct Case {
        const char* name;
        int pass, dribble, shot;
        std::vector<int> results; // of the four first-touch calls
        int lastClass;            // after the cycle
    };
    // Call 1 evaluates the through balls and crosses, call 2 the keep-away pass, call 3 the
    // dribble and the shot, call 4 nothing. A dribble or a shot is carried out on call 3, a pass
    // when the cycle wraps on call 4.
    const Case cases[] = {
        {"dribble beats pass", 300, 500, 0, {1, 1, 0, 1}, 0},
        {"pass beats dribble", 600, 300, 0, {1, 1, 1, 1}, 1},
        {"shot beats both", 300, 500, 700, {1, 1, 1, 1}, 3},
        {"equal: the pass came first", 400, 400, 0, {1, 1, 1, 1}, 1},
        {"nothing worth playing", 0, 0, 0, {1, 1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switchesOn();
        AI::CPU_resetHubState();
        AI::MATCH_team(0).receiver = nullptr;
        g_offer.pass = c.pass;
        g_offer.dribble = c.dribble;
        g_offer.shot = c.shot;
        const int serial = AI::CPU_steer().serial;
        EXPECT_EQ(cycle(), c.results);
        EXPECT_EQ(AI::CPU_decisionState().lastClass, c.lastClass);
        const bool dribbled = c.results[2] == 0;
        EXPECT_EQ(AI::CPU_steer().serial, serial + (dribbled ? 1 : 0));
        if (dribbled) {
            EXPECT_FLOAT_EQ(AI::CPU_steer().heading, 0.125f);
        }
        if (c.lastClass == 1) {
            EXPECT_EQ(AI::MATCH_team(0).receiver, g_offer.receiver);
        }
    }
}

// The dribble heading the hub advises a carrier is his own: one published for another carrier, of
// either side, or for him in an earlier spell on the ball is no advice to him. Followed blindly it
// sent a defender who won the ball along the heading of the attacker he took it from, over his own
// goal line.
TEST_F(HubTest, TheAdvisedHeadingIsTheCarriersOwn) {
    struct Case {
        const char* what;
        int publisher; // roster index on side `side`; -1 publishes nothing
        int side;
        int publishedTick; // possession began at tick 100
        bool advised;
    };
    const Case cases[] = {
        {"published for him since the ball became his", 9, 0, 120, true},
        {"published for him as the ball became his", 9, 0, 100, true},
        {"published for a team-mate", 8, 0, 120, false},
        {"published for the opponent he took the ball from", 3, 1, 120, false},
        {"published for him in an earlier spell on the ball", 9, 0, 90, false},
        {"nothing published", -1, 0, 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::CPU_resetHubState();
        AI::BALL_get().possessionTick = 100;
        if (c.publisher >= 0) {
            AI::MATCH_state().tick = c.publishedTick;
            AI::CPU_publishSteer(player(c.side, c.publisher), 0.375f);
        }
        AI::MATCH_state().tick = 130;
        float heading = -0.25f;
        EXPECT_EQ(AI::CPU_advisedHeading(carrier_, &heading), c.advised);
        EXPECT_FLOAT_EQ(heading, c.advised ? 0.375f : -0.25f) << "left as passed without advice";
    }
}

TEST_F(HubTest, FamiliesFollowTheirSwitches) {
    struct Case {
        const char* off;
        int passCalls, dribbleCalls, shotCalls;
    };
    // Under pressure the sprint dribble is tried first and, as it offers nothing, the plain one.
    const Case cases[] = {
        {nullptr, 1, 2, 1},
        {"CPUKEEPAWAY", 0, 2, 1},
        {"CPUDRIBBLE", 1, 0, 1},
        {"CPUSHOTS", 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off ? c.off : "all on");
        switchesOn();
        if (c.off) SettingsDatabase::Instance().SetInt(c.off, 0);
        AI::CPU_resetHubState();
        g_offer = Offer{};
        g_offer.receiver = player(0, 8);
        cycle();
        EXPECT_EQ(g_offer.calls[0], c.passCalls);
        EXPECT_EQ(g_offer.calls[1], c.dribbleCalls);
        EXPECT_EQ(g_offer.calls[2], c.shotCalls);
    }
}

TEST_F(HubTest, SettledPossessionInTheAttackingThird) {
    switchesOn();
    g_offer.dribble = 500;
    // Settled calls in the attacking third run phase 0 (sprint dribble), 1, 2 (dribble), 3.
    const std::vector<int> results = cycle(3, 1);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 0, 1}));
    const int dribbleCalls = g_offer.calls[1];
    EXPECT_GT(dribbleCalls, 0);
    // Outside the attacking third, after a dribble, the settled families are weighed all the
    // same: a carrier there is never left running with the ball without a choice.
    AI::CPU_resetHubState();
    g_offer = Offer{};
    g_offer.dribble = 500;
    cycle(3, 0);
    EXPECT_EQ(g_offer.calls[1], dribbleCalls);
}

TEST_F(HubTest, AttackStyleLimit) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("TEAM_ATTACKSTYLE_GOOD_PASS_LIMIT", 400);
    struct Case {
        int kind, score, expected;
    };
    // Attributes are 60 in the fixture, so a weighed option keeps 0.75 + 0.5 x 0.6 = 1.05 of its
    // score (truncated); an option of no family the attributes speak for is weighed as a 40.
    const Case cases[] = {
        {AI::CPUOPT_LONG_BALL, 800, 760},
        {AI::CPUOPT_PASS, 300, 300}, // below the limit
        {AI::CPUOPT_PASS, 800, 839},
        {AI::CPUOPT_CROSS, 100, 95},
    };
    for (const Case& c : cases) {
        CpuOption o{};
        o.kind = c.kind;
        o.score = c.score;
        o.receiver = player(0, 8);
        AI::CPU_applyAttackStyleLimit(carrier_, &o);
        EXPECT_EQ(o.score, c.expected) << c.kind;
    }
    // Skill shapes the choice: the same pass weighs more from a better passer to a receiver with
    // a better touch, and a dribble more for a carrier with better ball control.
    struct Skill {
        int kind, passing, control, expected;
    };
    const Skill skills[] = {
        {AI::CPUOPT_PASS, 30, 30, 720},     // 0.75 + 0.5 x 0.30
        {AI::CPUOPT_PASS, 90, 90, 960},     // 0.75 + 0.5 x 0.90
        {AI::CPUOPT_PASS, 100, 100, 1000},  // the best keep five quarters
        {AI::CPUOPT_DRIBBLE, 60, 20, 4250}, // 5000 x (0.75 + 0.5 x 0.20)
        {AI::CPUOPT_DRIBBLE, 60, 80, 5750},
    };
    db.SetInt("TEAM_ATTACKSTYLE_GOOD_DRIBBLE_LIMIT", 400);
    for (const Skill& k : skills) {
        AI::MatchPlayer* receiver = player(0, 8);
        for (AI::MatchPlayer* p : {carrier_, receiver}) {
            TeamSheetPlayer& entry = TEAMSHEET_get()->teams[p->side].players[p->index];
            entry.attributes[AI::ATTR_PASSING] = uint8_t(k.passing);
            entry.attributes[AI::ATTR_BALL_CONTROL] = uint8_t(k.control);
        }
        CpuOption o{};
        o.kind = k.kind;
        o.score = k.kind == AI::CPUOPT_PASS ? 800 : 5000;
        o.receiver = receiver;
        AI::CPU_applyAttackStyleLimit(carrier_, &o);
        EXPECT_EQ(o.score, k.expected) << k.kind << " " << k.passing << " " << k.control;
    }
}

TEST_F(HubTest, GoalkeeperIsOfferedAClearanceEveryPhaseTwo) {
    switchesOn();
    carrier_->role = 0;
    cycle();
    cycle();
    EXPECT_EQ(g_offer.calls[3], 2);
    SettingsDatabase::Instance().SetInt("CPUCLEARANCE", 0);
    cycle();
    EXPECT_EQ(g_offer.calls[3], 2);
}

// The developer reload key reads 0 when nobody set it; that must not reload side 0's files
// before every decision.
TEST_F(HubTest, LiveReloadOnlyWhenAsked) {
    switchesOn();
    AI::CpuTuning* record = AI::CPU_teamTuning(0, 2);
    record->passPercent = -1;
    cycle();
    EXPECT_EQ(record->passPercent, -1);
    SettingsDatabase::Instance().SetInt("VUZADEVI_CONTROL_TEAM", 2);
    cycle();
    EXPECT_EQ(record->passPercent, 35); // NORMAL of the dribbling style (style 0)
}

} // namespace
