// Skill moves chosen by stick gestures and the dribbling tier, the flick and fake-shot choices,
// and the receiver's first-touch ladder: dead traps for slow receivers, star traps and the
// ladders of a moving receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "players/contact/skill_moves.h"
#include "players/tests/contact_test_support.h"
#include "players/trap/trap_choice.h"
#include "players/trap/trap_state.h"

namespace {

int32_t step(uint16_t required, uint16_t forbidden) {
    return int32_t(required) << 5 | (forbidden & 0x1F);
}

TEST(SkillGesture, StepsInOrderAndBackwardsEntries) {
    using AI::SkillInputHistory;
    const int32_t steps[4] = {step(16, 0), step(4, 0), step(4, 0), step(16, 0)};
    struct Case {
        const char* what;
        std::vector<uint16_t> masks; // one per tick from tick 100
        bool matched;
        int32_t firstTick;
    };
    const Case cases[] = {
        {"forward, back, back, forward", {1, 17, 5, 5, 17}, true, 101},
        {"a step missing", {17, 5, 17, 1}, false, 100},
        {"samples between the steps do not matter", {17, 1, 1, 5, 1, 5, 1, 17}, true, 100},
    };
    for (const Case& c : cases) {
        SkillInputHistory h;
        h.Clear();
        for (size_t i = 0; i < c.masks.size(); ++i)
            h.Push(c.masks[i], int32_t(100 + i));
        int32_t first = -2;
        EXPECT_EQ(AI::SKILL_matchSteps(h, steps, &first), c.matched) << c.what;
        EXPECT_EQ(first, c.firstTick) << c.what;
    }
    // A forbidden sample resets the first tick but keeps the completed steps.
    const int32_t guarded[4] = {step(16, 8), step(2, 8), step(2, 8), step(16, 8)};
    SkillInputHistory h;
    h.Clear();
    for (uint16_t m : {17, 3, 9, 3, 17})
        h.Push(m, int32_t(h.count + 200));
    int32_t first = 0;
    EXPECT_TRUE(AI::SKILL_matchSteps(h, guarded, &first));
    EXPECT_EQ(first, -1);
    // Only the last 30 samples count.
    h.Clear();
    for (int i = 0; i < 40; ++i)
        h.Push(i == 0 ? 17 : 1, i);
    EXPECT_EQ(h.count, 30);
    EXPECT_EQ(h.At(0).tick, 10);
}

TEST(SkillGesture, DecodingAndStickQuarters) {
    uint16_t req = 0, forb = 0;
    AI::SKILL_decodeStep(step(4, 0x10), &req, &forb);
    EXPECT_EQ(req, 4);
    EXPECT_EQ(forb, 0xFFF0); // the low five bits are sign-extended
    AI::SKILL_decodeStep(step(2, 8), &req, &forb);
    EXPECT_EQ(forb, 8);
    struct Case {
        float stick;
        int quarter;
        uint16_t mask;
    };
    const Case cases[] = {{0.0f, 0, 16},  {0.25f, 1, 2},  {-0.25f, -1, 8},  {0.5f, 2, 4},
                          {-0.45f, 2, 4}, {0.125f, 1, 2}, {-0.125f, -1, 8}, {0.1f, 0, 16}};
    for (const Case& c : cases) {
        const int q = AI::SKILL_stickQuarter(c.stick, 0.0f);
        EXPECT_EQ(q, c.quarter) << c.stick;
        EXPECT_EQ(AI::SKILL_maskOfQuarter(q), c.mask) << c.stick;
    }
}

TEST(SkillTier, ThresholdsByDribblingClass) {
    struct Case {
        int cls;
        bool easier;
        uint32_t roll;
        int tier;
    };
    const Case cases[] = {
        {0, false, 59, 1},
        {0, false, 60, 2},
        {0, false, 89, 2},
        {0, false, 90, 4},
        {3, false, 1, 1},
        {3, false, 2, 2},
        {3, false, 19, 2},
        {3, false, 20, 4},
        // Easier: poor 60 -> 85 and 30 -> 10 (the sum stays at 95); excellent 2 -> 12.
        {0, true, 84, 1},
        {0, true, 94, 2},
        {0, true, 95, 4},
        {3, true, 11, 1},
        {3, true, 29, 2},
        {3, true, 30, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI::SKILL_tierFor(c.cls, c.easier, c.roll), c.tier)
            << c.cls << " " << c.easier << " " << c.roll;
}

TEST(SkillChance, FlickAndFakeShot) {
    EXPECT_FALSE(AI::SKILL_flickChanceRoll(1, 1, 0));
    EXPECT_TRUE(AI::SKILL_flickChanceRoll(1, 2, 10));
    EXPECT_FALSE(AI::SKILL_flickChanceRoll(1, 2, 11));
    EXPECT_TRUE(AI::SKILL_flickChanceRoll(2, 0, 30));
    EXPECT_TRUE(AI::SKILL_flickChanceRoll(3, 0, 100));
    EXPECT_EQ(AI::SKILL_fakeShotChance(100, 100, true), 100.0f);
    EXPECT_EQ(AI::SKILL_fakeShotChance(10, 100, true), 25.0f);
    EXPECT_EQ(AI::SKILL_fakeShotChance(100, 100, false), 75.0f);
    AI::FakeShotView v = {};
    EXPECT_STREQ(AI::SKILL_fakeShotName(v, 50, 10), "FAKESHOT_FWD");
    EXPECT_STREQ(AI::SKILL_fakeShotName(v, 50, 60), "FAKESHOT_RIGHT");
    v.hasTarget = true;
    v.left = true;
    v.targetIsKeeper = true;
    v.offset = 0.02f;
    EXPECT_STREQ(AI::SKILL_fakeShotName(v, 50, 10), "FAKESHOT_FWD");
    v.offset = 0.05f;
    EXPECT_STREQ(AI::SKILL_fakeShotName(v, 50, 10), "FAKESHOT_LEFT");
}

class DefaultSkills : public contact_test::DefaultBank {
  protected:
    static AI::SkillInputHistory gesture(std::vector<uint16_t> masks) {
        AI::SkillInputHistory h;
        h.Clear();
        for (size_t i = 0; i < masks.size(); ++i)
            h.Push(masks[i], int32_t(500 + i));
        return h;
    }
};

TEST_F(DefaultSkills, GestureChoosesTheMoveOfTheTier) {
    struct Case {
        const char* what;
        std::vector<uint16_t> masks;
        int tier;
        bool held;
        const char* expected; // null: none
    };
    const Case cases[] = {
        {"step-over left", {17, 9, 9, 17}, 1, false, "STEP_OVER_LEFT"},
        {"step-over right", {17, 3, 3, 17}, 1, false, "STEP_OVER_RIGHT"},
        {"the same gesture at tier 2 picks nothing", {17, 3, 3, 17}, 2, false, nullptr},
        {"heel flick needs the button held", {17, 5, 5, 17}, 1, false, nullptr},
        {"heel flick with the button", {17, 5, 5, 17}, 1, true, "9SP_HEEL_FLICK"},
        {"drag back at tier 2", {17, 5, 5, 5}, 2, false, "DRAG_BACK"},
        {"no gesture", {1, 1, 1, 1}, 1, false, nullptr},
    };
    for (const Case& c : cases) {
        const Animation::Sequence* s =
            AI::SKILL_findGestureMoveIn(&bank_, gesture(c.masks), c.tier, c.held, 510);
        if (!c.expected) {
            EXPECT_EQ(s, nullptr) << c.what << ": " << (s ? s->Name() : "");
        } else {
            ASSERT_NE(s, nullptr) << c.what;
            EXPECT_STREQ(s->Name(), c.expected) << c.what;
        }
    }
    // A gesture that began more than 100 ticks ahead does not count.
    EXPECT_EQ(AI::SKILL_findGestureMoveIn(&bank_, gesture({17, 9, 9, 17}), 1, false, 350), nullptr);
}

TEST_F(DefaultSkills, HeldMovesBlockLonger) {
    const Animation::Sequence* heel = bank_.FindByName("9SP_HEEL_FLICK");
    const Animation::Sequence* step = bank_.FindByName("STEP_OVER_LEFT");
    ASSERT_NE(heel, nullptr);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(AI::SKILL_blockTicks(heel), int32_t(heel->GetDuration()));
    EXPECT_EQ(AI::SKILL_blockTicks(step), int32_t(step->GetDuration()));
    for (const char* n : {"FAKESHOT_FWD", "FAKESHOT_LEFT", "FAKESHOT_RIGHT", "FLICK",
                          "FLICK_JUMPOVER", "7SP_FAKE_SHOT_TRAPG"})
        EXPECT_NE(bank_.FindByName(n), nullptr) << n;
}

// The trap ladder: a recorder that succeeds for one name.
struct TrapRecorder {
    std::vector<std::string> tried;
    std::string succeed;
    bool request = false;
    static bool name(void* c, const char* n) {
        auto* r = static_cast<TrapRecorder*>(c);
        r->tried.push_back(n);
        return r->succeed == n;
    }
    static bool req(void* c) {
        auto* r = static_cast<TrapRecorder*>(c);
        r->tried.push_back("request");
        return r->request;
    }
    static bool aerial(void* c) {
        static_cast<TrapRecorder*>(c)->tried.push_back("aerial");
        return false;
    }
    static bool with(void* c, const char* n) { return name(c, n); }
    AI::TrapTrier trier() { return {name, req, aerial, with, this}; }
};

TEST(TrapLadder, SlowReceivers) {
    AI::TrapSituation s = {};
    s.speed = 0.5f;
    s.ballDistance = 100;
    {
        // No wanted speed and no direction: the dead trap, after the aerial contact.
        TrapRecorder r;
        EXPECT_FALSE(AI::TRAP_chooseLadder(s, r.trier()));
        EXPECT_EQ(r.tried, (std::vector<std::string>{"aerial", "0SP_DEAD_TRAP"}));
    }
    {
        // Too far: nothing is tried after the aerial contact.
        TrapRecorder r;
        AI::TrapSituation far = s;
        far.ballDistance = 241;
        EXPECT_FALSE(AI::TRAP_chooseLadder(far, r.trier()));
        EXPECT_EQ(r.tried, std::vector<std::string>{"aerial"});
    }
    {
        // A directional touch with the star chance: the star by the random value, the FT close
        // trap, the standing ground traps; the tight traps only for a fast or high ball.
        TrapRecorder r;
        AI::TrapSituation d = s;
        d.speed = 2;
        d.directionalTouch = true;
        d.starChance = true;
        d.kickRandom = 4;
        EXPECT_FALSE(AI::TRAP_chooseLadder(d, r.trier()));
        EXPECT_EQ(r.tried, (std::vector<std::string>{
                               "request", "0SP_STAR_FT1_FOOT_90_135_CP", "0SP_FT_CLOSE_TRAP",
                               "0SP_FT_FOOT_TRAPG", "3SP_FT_FOOT_TRAPG_BI_CHASE", "SSL_FOOT_TRAPG",
                               "SSL_CLOSE_FOOT_TRAPG", "SSR_FOOT_TRAPG", "SSR_CLOSE_FOOT_TRAPG"}));
        r.tried.clear();
        d.ballHeight = 40;
        r.succeed = "S_FOOT_TRAP_0_CLOSE";
        EXPECT_TRUE(AI::TRAP_chooseLadder(d, r.trier()));
        EXPECT_EQ(r.tried.back(), "S_FOOT_TRAP_0_CLOSE");
        EXPECT_EQ(r.tried[r.tried.size() - 2], "S_FT_TRAP_TIGHT_CP");
    }
    {
        // A kick request that starts ends the choice before any trap.
        TrapRecorder r;
        r.request = true;
        AI::TrapSituation k = s;
        k.speed = 2;
        EXPECT_TRUE(AI::TRAP_chooseLadder(k, r.trier()));
        EXPECT_EQ(r.tried, std::vector<std::string>{"request"});
    }
}

TEST(TrapLadder, MovingReceivers) {
    struct Case {
        const char* what;
        float speed;
        int facingClass;
        int side, lean;
        float ballHeight;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"backwards", 5, 1, 0, 2, 0, {"request", "BP_TRAP_CP"}},
        {"a fake shot asked for",
         4,
         0,
         0,
         2,
         0,
         {"request", "7SP_FAKE_SHOT_TRAPG", "3SP_FOOT_TRAPG_BI_CHASE", "7SP_FOOT_TRAPG_BI_CHASE"}},
        {"sideways left",
         5,
         2,
         0,
         2,
         0,
         {"request", "SSL_CHEST_TRAP_CP", "SSL_FOOT_TRAP_CP", "SSL_FOOT_TRAP_TIGHT_CP",
          "SSL_CLOSE_FOOT_TRAPG"}},
        {"jogging, ground ball from the left",
         4,
         0,
         1,
         2,
         0,
         {"request", "3SP_FOOT_TRAPG_BIL", "7SP_FOOT_TRAPG_BIL"}},
        {"running, ground ball with a lean",
         6,
         0,
         2,
         1,
         0,
         {"request", "7SP_FOOT_TRAPG_BIBR", "9SP_FOOT_TRAPG_BIBR", "7SP_FOOT_TRAPG_BIR",
          "3SP_FOOT_TRAPG_BIR"}},
        {"sprinting, high ball in front",
         9,
         0,
         0,
         2,
         20,
         {"request", "9SP_FOOT_TRAP_RLEG_BI_CHASE", "9SP_CLOSE_TRAP_BI_CHASE",
          "9SP_FOOT_TRAPG_BI_CHASE", "7SP_FOOT_TRAPG_BI_CHASE"}},
    };
    for (const Case& c : cases) {
        TrapRecorder r;
        AI::TrapSituation s = {};
        s.speed = c.speed;
        s.ballDistance = 100;
        s.facingClass = c.facingClass;
        s.side = c.side;
        s.lean = c.lean;
        s.ballHeight = c.ballHeight;
        s.ballInFront = true;
        s.fakeShot = std::string(c.what) == "a fake shot asked for";
        EXPECT_FALSE(AI::TRAP_chooseLadder(s, r.trier())) << c.what;
        EXPECT_EQ(r.tried, c.expected) << c.what;
    }
}

TEST(TrapLadder, StarChance) {
    // Absent rates read 0: the roll never passes, but an excellent player who wins his contest
    // still gets the star trap; a contested player must win.
    EXPECT_FALSE(AI::TRAP_starChance(true, 2, 0.0f, 0.0f, false, false));
    EXPECT_TRUE(AI::TRAP_starChance(true, 3, 0.5f, 0.0f, true, true));
    EXPECT_FALSE(AI::TRAP_starChance(true, 3, 0.0f, 0.5f, false, true));
    EXPECT_TRUE(AI::TRAP_starChance(true, 2, 0.1f, 0.5f, false, false));
    EXPECT_FALSE(AI::TRAP_starChance(false, 3, 0.1f, 0.5f, true, false));
    EXPECT_FALSE(AI::TRAP_starChance(true, 1, 0.1f, 0.5f, true, false));
}

// Only a directional first touch of a contact-variant trap that turns the ball more than 100
// degrees either way can get away from the player.
TEST(TrapLadder, OnlyASharpDirectionalFirstTouchCanStumble) {
    struct Case {
        bool directional, variant;
        float direction;
        bool sharp;
    } const cases[] = {
        {true, true, 0.3f, true},   {true, true, -0.3f, true},  {true, true, 0.27f, false},
        {false, true, 0.4f, false}, {true, false, 0.4f, false}, {true, true, 0.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI::TRAP_isSharpFirstTouch(c.directional, c.variant, c.direction), c.sharp)
            << c.directional << c.variant << " " << c.direction;
}

// The running intercept's run time: the first whole tick count that covers the distance, 8 when
// none within 9 ticks does or the speed would change beyond the limit.
TEST(TrapLadder, RunTime) {
    EXPECT_EQ(AI::TRAP_solveRunTime(5.0f, 2.0f, 20.0f), 4);
    EXPECT_EQ(AI::TRAP_solveRunTime(5.0f, 2.0f, 5.0f), 1);
    EXPECT_EQ(AI::TRAP_solveRunTime(5.0f, 2.0f, 500.0f), 8);
    EXPECT_EQ(AI::TRAP_solveRunTime(0.0f, 0.5f, 30.0f), 8);
}

} // namespace

// The records are found by the name's text, whatever buffer holds it: a name of the table finds
// the first record of that name, and any other text (one character short or long) nothing.
TEST(TrapRecords, EveryNameFindsItsRecord) {
    const Animation::ContactRecord* records = AI::TRAP_record(AI::TRAP_recordName(0));
    const auto expected = [&](const std::string& name) -> const Animation::ContactRecord* {
        for (int i = 0; i < AI::TRAP_RECORDS; ++i)
            if (name == AI::TRAP_recordName(i)) return records + i;
        return nullptr;
    };
    for (int i = 0; i < AI::TRAP_RECORDS; ++i) {
        const std::string name = AI::TRAP_recordName(i);
        for (const std::string& text : {name, name + "X", name.substr(0, name.size() - 1)})
            EXPECT_EQ(AI::TRAP_record(text.c_str()), expected(text)) << text;
    }
    EXPECT_EQ(AI::TRAP_record(""), nullptr);
    EXPECT_EQ(AI::TRAP_record(nullptr), nullptr);
}
