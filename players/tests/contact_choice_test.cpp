// Meeting a ball with a volley, header or touch: the reach test, the order in which the ladders
// try their animations, the contested aerial contact, and the contact table of kick requests
// built from the default catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "players/contact/contact_choice.h"
#include "players/contact/contact_requests.h"
#include "players/tests/contact_test_support.h"
#include "players/trap/trap_choice.h"

namespace {

using Animation::ContactAttempt;

// A contact tag laid out as the bank holds it: frame, direction, distance, height.
struct TagBytes {
    Animation::SequenceTag head;
    uint8_t raw[8];
};
TagBytes makeTag(int frame, float direction, int distance, int height) {
    TagBytes t = {};
    t.head.code = Animation::BankStream::TAG_CONTACT_FRAME;
    t.head.value = uint16_t(frame);
    t.head.bytes = 12;
    uint32_t bits;
    std::memcpy(&bits, &direction, 4);
    for (int i = 0; i < 4; ++i)
        t.raw[i] = uint8_t(bits >> (8 * i));
    t.raw[4] = uint8_t(distance);
    t.raw[5] = uint8_t(distance >> 8);
    t.raw[6] = uint8_t(height);
    t.raw[7] = uint8_t(height >> 8);
    return t;
}

// A skill move's reach: the moving test with its own limits (more pace asked of the player, the
// facing not checked); the flick's ignoreHeight skips the height window.
TEST(ContactReach, SkillMoveLimits) {
    const TagBytes tag = makeTag(10, 0.0f, 20, 0);
    struct Case {
        const char* what;
        float speed;
        Vector3 ball;
        bool ignoreHeight;
        bool expected;
    };
    // The move travels at 4 along +z; the player runs along +z.
    const Case cases[] = {
        {"the ball meets the move from a walk", 2.0f, {0, 0, 30}, false, true},
        {"more than 4.5 faster than the move", 2.0f, {0, 0, 70}, false, false},
        {"a slow player may gain up to 5.5", 3.4f, {0, 0, 63}, false, true},
        {"a faster one only 4.5", 3.6f, {0, 0, 63}, false, false},
        {"more than 4 slower than he runs", 8.5f, {0, 0, 20}, false, false},
        {"the same ball a little faster", 8.5f, {0, 0, 60}, false, true},
        {"40 degrees off the run at pace", 4.0f, {50, 0, 40}, false, false},
        {"40 degrees off the run when slow", 3.0f, {50, 0, 40}, false, true},
        {"ball above the window", 2.0f, {0, 20, 30}, false, false},
        {"the flick ignores the height", 2.0f, {0, 20, 30}, true, true},
    };
    for (const Case& c : cases) {
        ContactAttempt a = {};
        a.record.maxBallHeight = 8;
        a.record.minBallHeight = -1.6f;
        a.record.motionSpeed = 4;
        a.record.contactTag = &tag.head;
        a.ignoreHeight = c.ignoreHeight;
        AI::ReachInput in = {};
        in.travel = 0;
        in.speed = c.speed;
        in.ball = c.ball;
        AI::ReachResult r;
        EXPECT_EQ(AI::CONTACT_skillReachTestAt(a, in, &r), c.expected) << c.what;
    }
}

TEST(ContactReach, StandingAndMovingLimits) {
    const TagBytes tag = makeTag(10, 0.0f, 20, 24);
    struct Case {
        const char* what;
        bool standing;
        float motionSpeed;
        float speed;
        float facing;
        Vector3 ball;
        bool ignoreHeight;
        bool expected;
    };
    // The player stands at the origin facing +z, travelling along +z.
    const Case cases[] = {
        {"standing, ball 40 ahead at the window's height", true, 0, 0, 0, {0, 24, 40}, false, true},
        {"standing, ball above the height window", true, 0, 0, 0, {0, 40, 40}, false, false},
        {"height window ignored", true, 0, 0, 0, {0, 40, 40}, true, true},
        {"standing, ball behind: more than a quarter turn off",
         true,
         0,
         0,
         0,
         {0, 24, -40},
         false,
         false},
        {"standing, too far for 3 a tick", true, 0, 0, 0, {0, 24, 60}, false, false},
        // Moving: the step to the contact point is the pace the animation itself runs at, so a
        // ball met where the player's run at 6 a tick takes him in 10 ticks (60, plus the tag's
        // 20) needs no change of pace, and a ball that stays where he is now is run past.
        {"moving, the ball meets the animation", false, 6, 6, 0, {0, 24, 80}, false, true},
        {"moving, a little to the side", false, 6, 6, 0, {30, 24, 80}, false, true},
        {"moving, the ball stays where he is", false, 6, 6, 0, {0, 24, 20}, false, false},
        {"moving, needs a big slow-down", false, 6, 6, 0, {0, 24, -40}, false, false},
        {"moving, needs to speed up beyond the animation",
         false,
         6,
         6,
         0,
         {0, 24, 140},
         false,
         false},
        {"moving, ball wide of the run", false, 6, 6, 0, {60, 24, 80}, false, false},
    };
    for (const Case& c : cases) {
        ContactAttempt a = {};
        a.record.maxBallHeight = 32;
        a.record.minBallHeight = 22.4f;
        a.record.standing = c.standing;
        a.record.motionSpeed = c.motionSpeed;
        a.record.contactTag = &tag.head;
        AI::ReachInput in = {};
        in.facing = c.facing;
        in.travel = 0;
        in.speed = c.speed;
        in.ball = c.ball;
        AI::ReachResult r;
        EXPECT_EQ(AI::CONTACT_reachTestAt(a, in, c.ignoreHeight, &r), c.expected) << c.what;
    }
}

// A trier that records every try and succeeds for one name.
struct Recorder {
    std::vector<std::string> tried;
    std::string succeed;
    static bool name(void* c, const char* n, const char* alt, bool widen) {
        auto* r = static_cast<Recorder*>(c);
        r->tried.push_back(std::string(n) + (alt ? std::string("|") + alt : "") +
                           (widen ? "+w" : ""));
        return r->succeed == n;
    }
    static bool flags(void* c, uint32_t f, int foot) {
        auto* r = static_cast<Recorder*>(c);
        char buf[32];
        std::snprintf(buf, sizeof buf, "flags %#x/%d", f, foot);
        r->tried.push_back(buf);
        return r->succeed == buf;
    }
    static bool power(void* c) {
        static_cast<Recorder*>(c)->tried.push_back("power");
        return false;
    }
    AI::ContactTrier trier() { return {name, flags, power, nullptr, this}; }
};

AI::ContactSituation base(int kind, float speed) {
    AI::ContactSituation s = {};
    s.requestKind = kind;
    s.speed = speed;
    s.launchSpeed = 25;
    s.goalDistance = 2000;
    s.ballHeight = 30;
    s.passingClass = 2;
    s.side = 0;
    s.lean = 2;
    s.turnTest = true;
    return s;
}

TEST(ContactLadder, PowerKickVolleysAndHeaders) {
    {
        // A moving player with the ball below 8 plays no volley at all.
        Recorder r;
        AI::ContactSituation s = base(AI::CONTACT_REQUEST_POWER, 6);
        s.ballHeight = 4;
        EXPECT_FALSE(AI::CONTACT_chooseLadder(s, r.trier()));
        EXPECT_EQ(r.tried, std::vector<std::string>{"power"});
    }
    {
        // A slow one still tries the close volley and the header; with the overhead chance and a
        // kick turned away, the bicycle of his foot (widened) first.
        Recorder r;
        AI::ContactSituation s = base(AI::CONTACT_REQUEST_POWER, 1);
        s.ballHeight = 4;
        s.overheadChance = true;
        s.relativeDirection = 0.45f;
        s.leftFooted = true;
        EXPECT_FALSE(AI::CONTACT_chooseLadder(s, r.trier()));
        EXPECT_EQ(r.tried,
                  (std::vector<std::string>{"power", "0SP_BIKE_180_LFOOT_CP+w",
                                            "0SP_CLOSE_VOLLEY_SHOT_CP", "0SP_HEADER_SHOT_CP"}));
    }
    {
        // Running straight near goal, odd random: the flair shot on pressure, the 7SP volley pair,
        // the close volley, the 3SP volleys, then the headers.
        Recorder r;
        AI::ContactSituation s = base(AI::CONTACT_REQUEST_POWER, 6);
        s.goalDistance = 600;
        s.pressure = 0.2f;
        s.kickRandom = 51;
        EXPECT_FALSE(AI::CONTACT_chooseLadder(s, r.trier()));
        EXPECT_EQ(r.tried,
                  (std::vector<std::string>{"power", "7SP_FLAIR_SHOT_CP",
                                            "7SP_VOLLEY_SHOT1_RLEG_CP|7SP_VOLLEY_SHOT1_LLEG_CP",
                                            "7SP_CLOSE_VOLLEY_SHOT_CP", "3SP_VOLLEY_SHOT_CP",
                                            "3SP_CLOSE_VOLLEY_SHOT_CP", "7SP_HEADER_SHOT_0_45_CP",
                                            "7SP_HEADER_SHOT_90_135L_CP|7SP_HEADER_SHOT_90_135R_CP",
                                            "3SP_HEADER_SHOT_CP"}));
    }
}

TEST(ContactLadder, PassAndClearanceLadders) {
    struct Case {
        const char* what;
        int kind;
        float speed;
        int facingClass;
        int touches;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"slow pass",
         AI::CONTACT_REQUEST_PASS,
         1,
         0,
         1,
         {"flags 0x2/0", "flags 0x22/0", "0SP_VOLLEY_PASS_CP"}},
        {"backwards pass after a touch",
         AI::CONTACT_REQUEST_PASS,
         5,
         1,
         1,
         {"flags 0x2/0", "flags 0x22/0", "4SP_BP_VOLLEY_PASS_CP"}},
        {"sideways pass first time: the header ladder first",
         AI::CONTACT_REQUEST_PASS,
         5,
         2,
         0,
         {"flags 0x2/0", "flags 0x22/0", "4SP_SSL_HEADER_CP", "7SP_HEADER_PASS_CP",
          "3SP_CLOSE_HEADER_PASS_CP", "SSL_VOLLEY_PASS_CP"}},
        {"slow clearance",
         AI::CONTACT_REQUEST_AIMED,
         1,
         0,
         1,
         {"flags 0x4/0", "flags 0x24/0", "0SP_CLEARING_VOLLEY_CP", "0SP_HEADER_SHOT_CP"}},
        {"running clearance after a touch",
         AI::CONTACT_REQUEST_AIMED,
         8,
         0,
         1,
         {"flags 0x4/0", "flags 0x24/0", "7SP_CLEARING_VOLLEY_CP+w", "7SP_CLOSE_VOLLEY_SHOT_CP"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        AI::ContactSituation s = base(c.kind, c.speed);
        s.facingClass = c.facingClass;
        s.touchCount = c.touches;
        EXPECT_FALSE(AI::CONTACT_chooseLadder(s, r.trier())) << c.what;
        EXPECT_EQ(r.tried, c.expected) << c.what;
    }
    // A poor passer asks for the plain contact (0x20) before the usual one; a short pass first
    // asks for the soft close touch.
    Recorder r;
    AI::ContactSituation s = base(AI::CONTACT_REQUEST_PASS, 1);
    s.passingClass = 0;
    s.launchSpeed = 10;
    r.succeed = "flags 0x22/0";
    EXPECT_TRUE(AI::CONTACT_chooseLadder(s, r.trier()));
    EXPECT_EQ(r.tried, (std::vector<std::string>{"flags 0x502/0", "flags 0x22/0"}));
}

TEST(ContactLadder, HeaderLadder) {
    Recorder r;
    AI::ContactSituation s = base(AI::CONTACT_REQUEST_AIMED, 5);
    s.facingClass = 1;
    EXPECT_FALSE(AI::CONTACT_tryHeaders(s, r.trier()));
    EXPECT_EQ(r.tried, std::vector<std::string>{"4SP_BP_HEADER_CP"});
    // Straight, but the turn test fails: no header at all.
    r.tried.clear();
    s.facingClass = 0;
    s.turnTest = false;
    EXPECT_FALSE(AI::CONTACT_tryHeaders(s, r.trier()));
    EXPECT_TRUE(r.tried.empty());
    // Fast players skip the 3SP headers.
    r.tried.clear();
    s.turnTest = true;
    s.speed = 8;
    s.requestKind = AI::CONTACT_REQUEST_PASS;
    EXPECT_FALSE(AI::CONTACT_tryHeaders(s, r.trier()));
    EXPECT_EQ(r.tried, std::vector<std::string>{"7SP_HEADER_PASS_CP"});
}

TEST(ContactLadder, TurnTestAndOverheadChance) {
    // Slow or not straight: always; straight and fast: fails only when the kick and the reversed
    // ball heading lie on opposite sides and together turn more than 181 degrees.
    EXPECT_TRUE(AI::CONTACT_turnTest(2, 6, 0.4f, 0.0f, 0.0f));
    EXPECT_TRUE(AI::CONTACT_turnTest(0, 2, 0.4f, 0.0f, 0.0f));
    EXPECT_TRUE(AI::CONTACT_turnTest(0, 6, 0.1f, 0.4f, 0.0f));
    EXPECT_TRUE(AI::CONTACT_turnTest(0, 6, 0.3f, 0.3f, 0.0f));
    EXPECT_FALSE(AI::CONTACT_turnTest(0, 6, 0.3f, 0.25f, 0.0f));
    EXPECT_TRUE(AI::CONTACT_overheadChance(true, 119, true, 2, false, 0));
    EXPECT_FALSE(AI::CONTACT_overheadChance(true, 119, false, 2, false, 0));
    EXPECT_FALSE(AI::CONTACT_overheadChance(true, 5, true, 1, false, 0));
    EXPECT_FALSE(AI::CONTACT_overheadChance(false, 5, true, 3, false, 0));
    EXPECT_FALSE(AI::CONTACT_overheadChance(true, 5, true, 3, true, 0));
    EXPECT_TRUE(AI::CONTACT_overheadChance(true, 5, true, 3, true, 1));
}

TEST(ContactLadder, PowerKickTable) {
    float side = 0;
    const AI::PowerKickRow* row = AI::CONTACT_powerKickRow(0x44 | 0x10, &side);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->count, 4);
    EXPECT_EQ(row->masks[0], 0x308u);
    EXPECT_EQ(side, 1.0f);
    AI::CONTACT_powerKickRow(0x10 | 0x80 | 8, &side);
    EXPECT_EQ(side, -1.0f);
    EXPECT_EQ(AI::CONTACT_powerKickRow(0x3, &side), nullptr);
}

TEST(ContactAerial, RunAndContestLimits) {
    // Uncontested: (n - frame) x 5 + frame x 2 and at most 5 a tick; contested frame x 4.
    EXPECT_TRUE(AI::CONTACT_canRunToContact(70, 20, 10, false));
    EXPECT_FALSE(AI::CONTACT_canRunToContact(71, 20, 10, false));
    EXPECT_TRUE(AI::CONTACT_canRunToContact(40, 20, 10, true));
    EXPECT_FALSE(AI::CONTACT_canRunToContact(41, 20, 10, true));
    // A contested header needs the ball 88 high; against an opponent in front also flag 16.
    EXPECT_FALSE(AI::CONTACT_contestedAttemptOk(87.9f, 1, 16));
    EXPECT_TRUE(AI::CONTACT_contestedAttemptOk(88, 1, 2));
    EXPECT_FALSE(AI::CONTACT_contestedAttemptOk(100, 0, 2));
    EXPECT_TRUE(AI::CONTACT_contestedAttemptOk(100, 0, 16));
}

// The default catalogue holds every animation the ladders name, and the request table built from
// it answers the flags the ladders ask for with contacts that fit them.
class DefaultContacts : public contact_test::DefaultBank {
  protected:
    void TearDown() override {
        AI::CONTACT_loadRequestTable(nullptr);
        DefaultBank::TearDown();
    }
};

TEST_F(DefaultContacts, EveryLadderNameIsInTheBank) {
    std::vector<std::string> names;
    Recorder r;
    auto collect = [&](const AI::ContactSituation& s) {
        r.tried.clear();
        AI::CONTACT_chooseLadder(s, r.trier());
        for (const std::string& t : r.tried) {
            if (t.rfind("flags", 0) == 0 || t == "power") continue;
            std::string n = t.substr(0, t.find_first_of("|+"));
            names.push_back(n);
            if (t.find('|') != std::string::npos)
                names.push_back(t.substr(t.find('|') + 1, t.find('+') - t.find('|') - 1));
        }
    };
    for (int kind : {1, 2, 4})
        for (float speed : {1.0f, 5.0f, 8.0f})
            for (int fc = 0; fc < 4; ++fc) {
                AI::ContactSituation s = base(kind, speed);
                s.facingClass = fc;
                s.goalDistance = 600;
                s.pressure = 0.2f;
                s.overheadChance = true;
                s.inOwnPenaltyArea = true;
                s.diveHeaderAllowed = true;
                collect(s);
                s.relativeDirection = 0.45f;
                s.kickRandom = 1;
                collect(s);
            }
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names)
        EXPECT_NE(bank_.FindByName(n.c_str()), nullptr) << n;
}

TEST_F(DefaultContacts, RequestTableFollowsTheClips) {
    ASSERT_GT(AI::CONTACT_loadRequestTable(&bank_), 0);
    // The flags follow the clip's own contact: a touch pass is a quick, close ground pass.
    const uint32_t touch = AI::CONTACT_requestFlagsOf(bank_.FindByName("7SP_CLOSE_TOUCH_PASS_CP"));
    EXPECT_EQ(touch & (AI::CRF_PASS | AI::CRF_GROUND | AI::CRF_CLOSE | AI::CRF_QUICK),
              uint32_t(AI::CRF_PASS | AI::CRF_GROUND | AI::CRF_CLOSE | AI::CRF_QUICK));
    EXPECT_EQ(AI::CONTACT_requestFlagsOf(bank_.FindByName("TRAP_STAND")), 0u);
    // Every answer holds every requested flag, is near the speed and fits the foot.
    for (uint32_t flags : {0x502u, 0x2u, 0x22u, 0x4u, 0x104u, 0x8u, 0x28u, 0x1118u})
        for (float speed : {0.0f, 3.0f, 7.0f})
            for (int foot : {0, 1}) {
                const Animation::Sequence* s = AI::CONTACT_lookupRequest(flags, speed, 0, foot);
                if (!s) continue;
                EXPECT_EQ(AI::CONTACT_requestFlagsOf(s) & flags, flags) << s->Name();
                const Animation::SequenceTag* tag = nullptr;
                ASSERT_TRUE(s->GetContactFrameTag(&tag));
                const float dir = Animation::ContactTagDirection(tag);
                EXPECT_TRUE(dir == 0.0f || (dir > 0.0f) == (foot == 0)) << s->Name();
            }
    EXPECT_NE(AI::CONTACT_lookupRequest(0x502, 7, 0, 0), nullptr);
    EXPECT_EQ(AI::CONTACT_lookupRequest(0x8000, 7, 0, 0), nullptr);
    // A clip the table calls a ground contact meets a ball lying on the grass, and an aimed kick
    // off the ground has a clip at a walk and at a run.
    for (int32_t i = 0; i < bank_.Count(); ++i) {
        const Animation::Sequence* s = bank_.Get(uint32_t(i));
        if (!(AI::CONTACT_requestFlagsOf(s) & AI::CRF_GROUND)) continue;
        Animation::ContactRecord r{};
        Animation::BuildContactRecord(s, &r, nullptr);
        EXPECT_LE(r.minBallHeight, 0.0f) << s->Name();
    }
    for (float speed : {3.0f, 7.0f})
        EXPECT_NE(AI::CONTACT_lookupRequest(0x4u | AI::CRF_GROUND, speed, 0, 0), nullptr) << speed;
}

TEST_F(DefaultContacts, EveryTrapLadderNameIsInTheBank) {
    struct Rec {
        std::vector<std::string> names;
        static bool name(void* c, const char* n) {
            static_cast<Rec*>(c)->names.push_back(n);
            return false;
        }
        static bool no(void*) { return false; }
        static bool with(void* c, const char* n) { return name(c, n); }
    } rec;
    AI::TrapTrier t = {Rec::name, Rec::no, Rec::no, Rec::with, &rec};
    for (float speed : {0.5f, 4.0f, 6.0f, 9.0f})
        for (int fc = 0; fc < 4; ++fc)
            for (int side = 0; side < 3; ++side)
                for (int lean = 0; lean < 3; ++lean)
                    for (bool ft : {false, true}) {
                        AI::TrapSituation s = {};
                        s.speed = speed;
                        s.facingClass = fc;
                        s.side = side;
                        s.lean = lean;
                        s.directionalTouch = ft;
                        s.dribbleSpeed = 2;
                        s.starChance = true;
                        s.kickRandom = uint16_t(side + lean);
                        s.ballHeight = 40;
                        s.ballSpeed = 12;
                        s.ballInFront = true;
                        s.overheadWanted = true;
                        s.overheadFromLeft = side == 1;
                        s.fakeShot = true;
                        s.slidingTrap = true;
                        s.passPending = lean == 0;
                        AI::TRAP_chooseLadder(s, t);
                    }
    ASSERT_GT(rec.names.size(), 40u);
    for (const std::string& n : rec.names)
        EXPECT_NE(bank_.FindByName(n.c_str()), nullptr) << n;
}

} // namespace
