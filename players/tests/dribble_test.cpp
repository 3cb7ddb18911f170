// Dribbling: the touch catalogue built from the bank refuses touches beyond its room with a
// result, and a dribbler on the default bank keeps the ball at his feet on a curved run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "anim/anim_services.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/dribble_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/ball_tables.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/mem/mem.h"
#include "players/ball/ball_control_block.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/ball/ball_control.h"
#include "players/contact/contact_choice.h"
#include "players/tackle/jostle.h"
#include "match/match_state.h"
#include "players/tests/contact_test_support.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

using AI::MatchPlayer;

std::vector<uint8_t> bankBytes(const std::string& text, Tools::AnimCatalogue* catalogue) {
    std::string error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(Tools::parseAnimCatalogue(text, catalogue, &error)) << error;
    EXPECT_TRUE(Tools::buildAnimBank(catalogue->bank, &bytes, nullptr, &error)) << error;
    return bytes;
}

// A touch clip of the dribbling cell: direction of the touch, speed, with or without the tag that
// says where it sends the ball.
std::string touch(const std::string& name, float direction, float speed, bool tagged = true) {
    std::ostringstream s;
    s << "clip " << name << " column 14 flags 1 length 12 speed " << speed << " turn 0\n"
      << "  contact 6 0 24 0\n";
    if (tagged) s << "  tag 21 f32 " << direction << "\n";
    s << "  info group G speed " << speed << " phase 0 direction 0\n";
    return s.str();
}

class DribbleTables : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(System::TufaMemory::Start(16 << 20)); }
    void TearDown() override {
        Animation::LoadDribbleTables(nullptr);
        bank_.Destroy();
        Animation::SequenceBankList::Reset();
    }
    int Load(const std::string& touches) {
        const std::string text = "motion AAAAAA length 30 speed 0 turn 0\n"
                                 "clip S length 32 speed 0 turn 0\n  speedtag 0\n  dirtag 0\n"
                                 "gait C\n  gaitclip S\nmovegroup G\n  cycle C\n" +
                                 touches;
        Tools::AnimCatalogue catalogue;
        const std::vector<uint8_t> bytes = bankBytes(text, &catalogue);
        EXPECT_EQ(bank_.Load(bytes.data(), bytes.size(), nullptr, false), Animation::BANK_OK);
        return Animation::LoadDribbleTables(&bank_);
    }
    Animation::SequenceBank bank_;
};

// The catalogue keeps the touches it has room for and says how many it refused; clips without a
// contact direction or faster than a dribble are no touches and are not counted.
TEST_F(DribbleTables, CatalogueRefusesTouchesBeyondItsRoom) {
    struct Case {
        int touches;
        int result, kept, refused;
    } cases[] = {
        {10, Animation::DRIBBLE_TABLES_OK, 10, 0},
        {64, Animation::DRIBBLE_TABLES_OK, 64, 0},
        {65, Animation::DRIBBLE_TABLES_FULL, 64, 1},
        {70, Animation::DRIBBLE_TABLES_FULL, 64, 6},
    };
    for (const Case& c : cases) {
        std::string touches = touch("UNTAGGED", 0.0f, 5.0f, false) + touch("SPRINT", 0.0f, 8.5f);
        for (int i = 0; i < c.touches; ++i)
            touches += touch("T" + std::to_string(i), float(i % 16) / 16.0f - 0.5f, 5.0f);
        bank_.Destroy();
        Animation::SequenceBankList::Reset();
        EXPECT_EQ(Load(touches), c.result) << c.touches;
        const Animation::DribbleTouchCatalogue& cat = Animation::DribbleCatalogue();
        EXPECT_EQ(cat.Count(), c.kept) << c.touches;
        EXPECT_EQ(Animation::DribbleTablesRefused(), c.refused) << c.touches;
        for (int i = 0; i < cat.Count(); ++i) {
            const std::string name = cat.Entry(i).chosen->Name();
            EXPECT_EQ(name, "T" + std::to_string(i)) << "the first ones are kept, in bank order";
            EXPECT_EQ(cat.Entry(i).speed, 5.0f);
            EXPECT_EQ(cat.Entry(i).contact.motionHeading, 0.0f);
        }
    }
    EXPECT_EQ(Animation::LoadDribbleTables(nullptr), Animation::DRIBBLE_TABLES_NO_BANK);
    EXPECT_EQ(Animation::DribbleCatalogue().Count(), 0);
}

// Touches that suit one side of the body or the other by their flags.
TEST(DribbleVariantKey, SideTestReadsTheLegAndSideFlags) {
    struct Case {
        uint32_t flags;
        float side;
        bool fits;
    } cases[] = {
        {0x4000 | 0x8000, 1.0f, true},
        {0x2000 | 0x10000, 1.0f, true},
        {0x4000 | 0x10000, 1.0f, false},
        {0x4000 | 0x10000, -1.0f, true},
        {0x2000 | 0x8000, -1.0f, true},
        {0x2000 | 0x8000, 1.0f, false},
        {0x4000, 0.0f, true},
        {0x8000, 0.0f, false},
        {0x10000, 0.0f, false},
        {0, 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Animation::SequenceFitsSide(c.flags, c.side), c.fits)
            << std::hex << c.flags << " " << c.side;
}

// The variant index keeps the touches sharing a bit of 14, by key; the choice by side keeps the
// first unless a later one is played with the leg asked for (or suits the side while the kept one
// does not have the leg), and stops at one that has both.
TEST_F(DribbleTables, VariantsAreFoundByKeyLegAndSide) {
    std::string touches;
    for (const char* v : {"K 0x2", "L 0x2002", "M 0xA002", "N 0x4"}) {
        const std::string name(v, 1);
        touches += "clip " + name + " column 14 flags " + std::string(v + 2) +
                   " length 12 speed 5 turn 0\n  tag 21 f32 0\n"
                   "  info group G speed 5 phase 0 direction 0\n";
    }
    EXPECT_EQ(Load(touches), Animation::DRIBBLE_TABLES_OK);
    EXPECT_EQ(Animation::DribbleCatalogue().Count(), 0) << "none of them has bit 0x1";
    auto name = [](const Animation::Sequence* s) { return std::string(s ? s->Name() : "-"); };
    EXPECT_EQ(name(Animation::FindDribbleVariant(0x2, 5.0f, 0.0f, 0.0f)), "K");
    EXPECT_EQ(name(Animation::FindDribbleVariant(0x4, 5.0f, 0.0f, 0.0f)), "N");
    EXPECT_EQ(name(Animation::FindDribbleVariant(0x2, 9.0f, 0.0f, 0.0f)), "-") << "other speed";
    EXPECT_EQ(name(Animation::FindDribbleVariant(0x2, 5.0f, 0.25f, 0.0f)), "-") << "other octant";
    EXPECT_EQ(name(Animation::FindDribbleVariantBySide(0x2, 5.0f, 0.0f, 0, 0.0f)), "K");
    EXPECT_EQ(name(Animation::FindDribbleVariantBySide(0x2, 5.0f, 0.0f, 1, 0.0f)), "L");
    EXPECT_EQ(name(Animation::FindDribbleVariantBySide(0x2, 5.0f, 0.0f, 1, -1.0f)), "M");
    EXPECT_EQ(name(Animation::FindDribbleVariantBySide(0x8, 5.0f, 0.0f, 0, 0.0f)), "-");
}

// The variant key packs the sequence flags, the speed class and the octant of the direction.
TEST(DribbleVariantKey, PacksFlagsSpeedClassAndOctant) {
    EXPECT_EQ(Animation::DribbleVariantKey(0x1, 0.0f, 0.0f), 0x20u);
    EXPECT_EQ(Animation::DribbleVariantKey(0x2, 9.0f, 0.25f), (0x2u << 5) | (3u << 3) | 2u);
    EXPECT_EQ(Animation::DribbleVariantKey(0x4000 | 0x4, 5.5f, -0.125f),
              (0x4u << 5) | (2u << 3) | 7u)
        << "flags above 0x1FFF are left out";
    EXPECT_EQ(Animation::DribbleVariantKey(0, 2.0f, 0.5f), (1u << 3) | 4u);
}

// ---- A dribbler on the pitch
// ---------------------------------------------------------------------

MatchPlayer g_dribbler;

class Dribbler : public contact_test::Pitch {
  protected:
    void SetUp() override {
        g_dribbler = MatchPlayer{};
        g_dribbler.side = 0;
        g_dribbler.role = 1;
        g_dribbler.rosterIndex = 7;
        g_dribbler.state = 27; // ball control: no steering clips, no idling
        g_dribbler.body.position = Vector3{0.0f, 0.0f, -1200.0f};
        g_dribbler.body.maxSpeed = 9.0f;
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int side) { return side == 0 ? 1 : 0; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return side == 0 && i == 0 ? &g_dribbler : nullptr;
        };
        StartPitch(hooks);
    }
};

int g_played = 0;

// He runs a long bend (asked to turn a quarter turn over the run) with the ball at his feet: every
// step it stays within his playing distance, and he plays it on again and again.
TEST_F(Dribbler, KeepsTheBallWithinPlayingDistanceOnACurvedRun) {
    // The farthest a sprinting touch plays the ball ahead of him.
    constexpr float kPlayingDistance = 105.0f;
    constexpr int kSteps = 500;
    Animation::PlayerController* c = AI::PLAYER_animController(&g_dribbler);
    ASSERT_NE(c, nullptr);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -1180.0f}, false);
    AI::BALLCONTROL_block(&g_dribbler)->ballSerial = AI::BALL_get().flightSerial;
    g_played = 0;
    Animation::SequenceInstanceRef handle = Animation::MakeInstance<Animation::DribbleInstance>(
        5.0f, 0.0f, 0.0f,
        [](Animation::DribbleInstance*, MatchPlayer* p, const Vector3&, float, int,
           const Animation::SequenceInstanceRef&) {
            // As ball control does: he keeps control of the flight he has just started.
            AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
            ++g_played;
        },
        nullptr, &g_dribbler, Animation::MainBank(), 7);
    ASSERT_TRUE(handle);
    auto* dribble = static_cast<Animation::DribbleInstance*>(handle.Get());
    EXPECT_FALSE(AI::PLAYER_isDribbling(&g_dribbler));
    c->Play(handle, 0.0f, 0.0f);
    ASSERT_TRUE(AI::PLAYER_isDribbling(&g_dribbler));

    const Vector3 start = g_dribbler.body.position;
    for (int step = 0; step < kSteps; ++step) {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        dribble->SetDesiredDirection(-0.25f * float(step) / float(kSteps));
        dribble->SetDesiredSpeed(6.0f, false);
        AI::PLAYER_beginBodiesStep(1.0f);
        AI::PLAYER_applyStateAnimFlags(&g_dribbler);
        AI::PLAYER_updateLocomotion(&g_dribbler);
        ASSERT_TRUE(c->IsDribbling()) << step;
        const Vector3& ball = AI::BALL_get().position;
        const Vector3& at = g_dribbler.body.position;
        const float gap =
            std::sqrt((ball.x - at.x) * (ball.x - at.x) + (ball.z - at.z) * (ball.z - at.z));
        ASSERT_LT(gap, kPlayingDistance) << "step " << step;
    }
    const Vector3& end = g_dribbler.body.position;
    EXPECT_GE(g_played, 6) << "he kept playing the ball on";
    EXPECT_GT(std::fabs(end.z - start.z) + std::fabs(end.x - start.x), 1500.0f) << "he ran";
    EXPECT_LT(end.x - start.x, -300.0f) << "bending the way he was asked";
    EXPECT_EQ(AI::PLAYER_getDribbleHeading(&g_dribbler), dribble->Facing());
    EXPECT_NEAR(g_dribbler.body.facing, dribble->Facing(), 0.05f);
}

} // namespace

namespace {

// A change of the wanted direction below 1/72 turn is ignored; a larger one asks for a new plan.
TEST_F(Dribbler, SmallChangesOfTheWantedDirectionAreIgnored) {
    Animation::SequenceInstanceRef handle = Animation::MakeInstance<Animation::DribbleInstance>(
        5.0f, 0.0f, 0.0f, nullptr, nullptr, &g_dribbler, Animation::MainBank(), 7);
    ASSERT_TRUE(handle);
    auto* dribble = static_cast<Animation::DribbleInstance*>(handle.Get());
    EXPECT_EQ(dribble->DesiredDirection(), 0.5f);
    EXPECT_EQ(dribble->MoveGroup(), Animation::MainBank()->FindByName("PLAYER_WALK_MG"))
        << "from a standstill he walks with the ball";
    dribble->ScanReach();
    ASSERT_FALSE(dribble->Replanning());
    dribble->SetDesiredDirection(0.5f + 1.0f / 80.0f);
    EXPECT_EQ(dribble->DesiredDirection(), 0.5f);
    EXPECT_FALSE(dribble->Replanning());
    dribble->SetDesiredDirection(-0.5f + 1.0f / 60.0f); // across the wrap: still a small turn
    EXPECT_NEAR(dribble->DesiredDirection(), -0.5f + 1.0f / 60.0f, 1e-6f);
    EXPECT_TRUE(dribble->Replanning());
    dribble->ScanReach();
    dribble->SetDesiredSpeed(5.05f, false);
    EXPECT_FALSE(dribble->Replanning()) << "a speed change of 0.1 or less keeps the plan";
    dribble->SetDesiredSpeed(6.0f, false);
    EXPECT_TRUE(dribble->Replanning());
}

} // namespace

namespace {

MatchPlayer g_challenger;

// A challenged dribbler shields the ball by turning his body toward the challenger running beside
// him, and runs on along his own line at a jostle's pace: a shielding dribbler who turned his run
// toward the challenger, or slowed to a shuffle, ended every duel the tick after it started.
TEST_F(Dribbler, ShieldingTurnsTheBodyButKeepsTheRun) {
    Animation::PlayerController* c = AI::PLAYER_animController(&g_dribbler);
    ASSERT_NE(c, nullptr);
    // The challenger keeps level with him, a shoulder's width to his right or left.
    for (float side : {1.0f, -1.0f}) {
        g_dribbler.body.position = Vector3{0.0f, 0.0f, -1200.0f};
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, -1180.0f}, false);
        AI::BALLCONTROL_block(&g_dribbler)->ballSerial = AI::BALL_get().flightSerial;
        Animation::SequenceInstanceRef handle = Animation::MakeInstance<Animation::DribbleInstance>(
            6.5f, 0.0f, 0.0f,
            [](Animation::DribbleInstance*, MatchPlayer* p, const Vector3&, float, int,
               const Animation::SequenceInstanceRef&) {
                AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
            },
            nullptr, &g_dribbler, Animation::MainBank(), 7);
        ASSERT_TRUE(handle);
        auto* dribble = static_cast<Animation::DribbleInstance*>(handle.Get());
        c->Play(handle, 0.0f, 0.0f);
        g_challenger = MatchPlayer{};
        g_challenger.side = 1;
        for (int step = 0; step < 160; ++step) {
            AI::MATCH_state().tick++;
            AI::BALL_update();
            const Vector3& at = g_dribbler.body.position;
            g_challenger.body.position = Vector3{at.x + 40.0f * side, 0.0f, at.z};
            if (step == 80) {
                ASSERT_GT(g_dribbler.body.speed, 5.0f) << "he ran before the duel";
                dribble->SetShielding(true, &g_challenger);
            }
            dribble->SetDesiredDirection(0.0f);
            dribble->SetDesiredSpeed(6.5f, false);
            AI::PLAYER_beginBodiesStep(1.0f);
            AI::PLAYER_applyStateAnimFlags(&g_dribbler);
            AI::PLAYER_updateLocomotion(&g_dribbler);
            ASSERT_TRUE(c->IsDribbling()) << step;
            if (step < 80) continue;
            EXPECT_EQ(dribble->MoveGroup(),
                      Animation::MainBank()->FindByName("DRIBBLE_JOSTLE_MG_05"));
            const Vector3& v = g_dribbler.body.velocity;
            EXPECT_GT(g_dribbler.body.speed, 5.5f) << "side " << side << " step " << step;
            ASSERT_FALSE(v.x == 0.0f && v.z == 0.0f) << step;
            // Within 1/12 turn of his line (+z): tan(30 degrees) = 0.577.
            EXPECT_LT(std::fabs(v.x), 0.577f * v.z)
                << "he runs on along his line; side " << side << " step " << step;
        }
    }
}

} // namespace

namespace {

MatchPlayer g_jostler;

// A dribble started by ball control tells the other side of every touch: its touch notice is
// published for the marking defenders, and a defender jostling the dribbler turns to closing him
// down when the dribble chooses its next touch.
TEST_F(Dribbler, DribbleTouchesAreNoticedByTheOtherSide) {
    g_jostler = MatchPlayer{};
    g_jostler.side = 1;
    g_jostler.role = 4;
    g_jostler.state = 37; // jostling the carrier
    g_jostler.body.position = Vector3{60.0f, 0.0f, -1100.0f};
    AI::TeamRecord& other = AI::MATCH_team(1);
    const AI::TeamRecord saved = other;
    other.count = 1;
    other.players[0] = &g_jostler;

    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -1180.0f}, false);
    AI::BALL_setLastToucher(&g_dribbler);
    const int32_t before = AI::TACKLE_jostleNotice().touchTick;
    ASSERT_TRUE(AI::PLAYER_startDribble(&g_dribbler, 5.0f, nullptr));
    bool noticed = false;
    for (int step = 0; step < 200 && !(noticed && g_jostler.state != 37); ++step) {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        AI::PLAYER_beginBodiesStep(1.0f);
        AI::PLAYER_updateLocomotion(&g_dribbler);
        noticed = noticed || AI::TACKLE_jostleNotice().touchTick != before;
    }
    other = saved;
    EXPECT_TRUE(noticed) << "a touch of the dribble was published";
    EXPECT_EQ(g_jostler.state, 31) << "the jostler turned to closing down";
}

} // namespace

namespace {

// The contact choice reads its live inputs from the match: a dribble is fresh only once its last
// touch began more than ten ticks ago (and without a dribble), and the flair shot's ball is high
// only when the ball will be above 40 at that clip's contact frame.
TEST_F(Dribbler, ContactChoiceReadsTheDribbleAndTheFlairBall) {
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -1180.0f}, false);
    EXPECT_TRUE(AI::CONTACT_isDribbleFresh(&g_dribbler)) << "no dribble";
    EXPECT_FALSE(AI::CONTACT_isFlairBallHigh()) << "a ball on the ground";
    AI::BALL_placeAt(Vector3{0.0f, 300.0f, -1180.0f}, false);
    EXPECT_TRUE(AI::CONTACT_isFlairBallHigh()) << "a ball dropping from high";

    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -1180.0f}, false);
    AI::BALL_setLastToucher(&g_dribbler);
    ASSERT_TRUE(AI::PLAYER_startDribble(&g_dribbler, 5.0f, nullptr));
    int fresh = 0, notFresh = 0;
    for (int step = 0; step < 300; ++step) {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        AI::PLAYER_beginBodiesStep(1.0f);
        AI::PLAYER_updateLocomotion(&g_dribbler);
        if (AI::CONTACT_isDribbleFresh(&g_dribbler))
            ++fresh;
        else
            ++notFresh;
    }
    EXPECT_GT(notFresh, 0) << "just after each touch began";
    EXPECT_GT(fresh, 0) << "between touches";
}

} // namespace
