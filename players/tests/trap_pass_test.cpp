// The first touch: where a trapped ball goes (mis-controlled high balls, players who stop with the
// ball, short endings, targets behind the ball), and a pass from one player to another on the
// default bank and tuning that ends with the receiver in ball control owning the ball.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "anim/anim_services.h"
#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/instances/trap_instance.h"
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_tables.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/mem/mem.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/trap/trap_state.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

using AI::MatchPlayer;

Animation::TrapPlanInput plainTrap() {
    Animation::TrapPlanInput in = {};
    in.ball = Vector3{0.0f, 0.0f, 30.0f};
    in.endPoint = Vector3{0.0f, 0.0f, 20.0f};
    in.ballDirection = 0.0f;
    in.endSpeed = 5.0f;
    in.framesLeft = 16;
    in.ballMaxHeight = 4.0f;
    in.failRate = 1.0f;
    in.trapDistance = 20.0f;
    in.failRoll = 0.0f;
    in.deviationRoll = 1.0f;
    return in;
}

TEST(TrapPlan, WhereTheTrappedBallGoes) {
    {
        // A low ball is never mis-controlled, whatever the rate: end point + (TRAP_DIST + 40).
        const Animation::TrapPlan p = Animation::PlanTrapTouch(plainTrap());
        EXPECT_FALSE(p.failed);
        EXPECT_NEAR(p.target.z, 20.0f + 20.0f + 40.0f, 1e-3f);
        EXPECT_EQ(p.ticks, 16 + 5);
        EXPECT_EQ(p.extraTicks, 0);
    }
    {
        // A high ball and a failed roll: 100 further and up to 30 degrees off.
        Animation::TrapPlanInput in = plainTrap();
        in.ballMaxHeight = 40.0f;
        in.highBall = true;
        in.failRoll = 0.5f;
        in.failRate = 0.6f;
        const Animation::TrapPlan p = Animation::PlanTrapTouch(in);
        EXPECT_TRUE(p.failed);
        EXPECT_NEAR(p.ballDirection, 1.0f / 12.0f, 1e-5f);
        const float d =
            std::sqrt(p.target.x * p.target.x + (p.target.z - 20.0f) * (p.target.z - 20.0f));
        EXPECT_NEAR(d, 100.0f + 80.0f, 1e-2f);
        // The same ball with a roll above the rate is controlled.
        in.failRoll = 0.7f;
        EXPECT_FALSE(Animation::PlanTrapTouch(in).failed);
    }
    {
        // A player who stops with the ball keeps it 35 (plus TRAP_DIST) ahead.
        Animation::TrapPlanInput in = plainTrap();
        in.stopAfter = true;
        EXPECT_NEAR(Animation::PlanTrapTouch(in).target.z, 20.0f + 20.0f + 35.0f, 1e-3f);
    }
    {
        // Fewer than 10 frames after the contact: the missing ticks are added and the end point
        // runs on by them at the end speed.
        Animation::TrapPlanInput in = plainTrap();
        in.framesLeft = 6;
        const Animation::TrapPlan p = Animation::PlanTrapTouch(in);
        EXPECT_EQ(p.extraTicks, 4);
        EXPECT_EQ(p.ticks, 6 + 4 + 5);
        EXPECT_NEAR(p.target.z, 20.0f + 4.0f * 5.0f + 20.0f + 40.0f, 1e-3f);
    }
    {
        // A target more than a quarter turn off the ball's way becomes 5 ahead of the ball.
        Animation::TrapPlanInput in = plainTrap();
        in.ball = Vector3{0.0f, 0.0f, 200.0f};
        const Animation::TrapPlan p = Animation::PlanTrapTouch(in);
        EXPECT_NEAR(p.target.z, 205.0f, 1e-3f);
        EXPECT_NEAR(p.target.x, 0.0f, 1e-3f);
    }
}

// ---- A pass on the pitch ------------------------------------------------------------------------

MatchPlayer g_men[2];

std::string readIni(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const AI::BallWorldHooks& worldHooks() {
    static const AI::BallWorldHooks h = {
        [](const MatchPlayer* p) { return p ? p->side : -1; },
        [](int team) { return team == 0 ? 1 : 0; },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        [](const MatchPlayer* p) -> int32_t { return p ? p->side * 11 + p->rosterIndex : -1; },
        [](const MatchPlayer* p, Vector3* out) {
            *out = p->body.position;
            return true;
        },
    };
    return h;
}

class PassAndTrap : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        SettingsDatabase::Instance().ResetForTests();
        for (const char* name : {"ball.ini", "kick.ini", "players.ini"}) {
            const std::string text = readIni(name);
            ASSERT_FALSE(text.empty()) << name;
            SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
        }
        SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 0);
        AI::MATCH_resetState();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().stepTicks = 1;
        GAMERAND_reset();
        ASSERT_EQ(AI::FIELD_initFromSettings(), AI::FIELD_OK);
        AI::BALL_init();
        AI::BALL_setWorldHooks(&worldHooks());
        if (AI::BALL_tablesWeather() != 0) {
            SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 1);
            ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_BUILT);
            SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 0);
        }
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue_, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue_.bank, &bytes, nullptr, &error)) << error;
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        ASSERT_NE(Animation::MainBank(), nullptr);
        ASSERT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        Animation::SetMotionLibrary(&motions_);
        // A at one end facing B, B 600 away facing A.
        for (int i = 0; i < 2; ++i) {
            MatchPlayer& p = g_men[i];
            p = MatchPlayer{};
            p.side = 0;
            p.role = 1;
            p.rosterIndex = i;
            p.body.position = Vector3{0.0f, 0.0f, i == 0 ? -600.0f : 0.0f};
            p.body.facing = i == 0 ? 0.0f : -0.5f;
            p.body.maxSpeed = 9.0f;
            p.body.speedChangeRate = 0.4f;
        }
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int side) { return side == 0 ? 2 : 0; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return side == 0 && i >= 0 && i < 2 ? &g_men[i] : nullptr;
        };
        AI::MATCH_setPeopleHooks(&hooks);
        AI::PLAYER_createAnimControllers();
    }
    void TearDown() override {
        AI::TRAP_resetAll();
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        Animation::SetMotionLibrary(nullptr);
        AI::ANIM_shutdownForMatch();
        AI::BALL_shutdown();
        AI::BALL_setWorldHooks(nullptr);
        AI::FIELD_reset();
        AI::MATCH_resetState();
        SettingsDatabase::Instance().ResetForTests();
    }
    static void Step() {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        AI::PLAYER_beginBodiesStep(1.0f);
        for (MatchPlayer& p : g_men) {
            AI::PLAYER_stepState(&p);
            AI::PLAYER_applyStateAnimFlags(&p);
            AI::PLAYER_updateLocomotion(&p);
        }
    }

    Tools::AnimCatalogue catalogue_;
    Animation::ProceduralMotionLibrary motions_;
};

// A rolls the ball to B, who stands waiting with no wish to run on: he stops it dead, and once
// the trap has played he is in ball control owning the ball.
TEST_F(PassAndTrap, ReceiverEndsInBallControlOwningTheBall) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -570.0f}, false);
    constexpr int kArrival = 45;
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{0.0f, 0.0f, -20.0f}, kArrival, 1), 0);
    AI::TRAP_startStand(&b, kArrival);
    ASSERT_EQ(b.state, 28);
    const char* trap = nullptr;
    int controlledAt = -1;
    for (int step = 0; step < 150 && controlledAt < 0; ++step) {
        Step();
        if (b.state == 28 && b.subState == AI::TRAP_SUB_INSTANCE && !trap) {
            const Animation::Sequence* s = AI::PLAYER_animController(&b)->GetCurrentSequence();
            trap = s ? s->Name() : "";
        }
        if (b.state == 27) controlledAt = step;
    }
    ASSERT_NE(trap, nullptr) << "a trap started";
    EXPECT_STREQ(trap, "0SP_DEAD_TRAP") << "a slow receiver with no wish stops the ball dead";
    ASSERT_GE(controlledAt, 0) << "the receiver passed into ball control";
    EXPECT_EQ(AI::BALL_get().owner, &b);
    const Vector3& ball = AI::BALL_get().position;
    EXPECT_LT(std::hypot(ball.x - b.body.position.x, ball.z - b.body.position.z), 120.0f)
        << "the ball stays at his feet";
}

// The same pass with the ball kicked again before it arrives: the receiver lets it go.
TEST_F(PassAndTrap, ANewKickEndsTheWait) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -570.0f}, false);
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{0.0f, 0.0f, -20.0f}, 45, 1), 0);
    AI::TRAP_startStand(&b, 45);
    for (int i = 0; i < 5; ++i)
        Step();
    ASSERT_EQ(b.state, 28);
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{400.0f, 0.0f, -570.0f}, 30, 1), 0);
    Step();
    EXPECT_NE(b.state, 28);
    EXPECT_NE(AI::BALL_get().owner, &b);
}

} // namespace
