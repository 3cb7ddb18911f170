// The set-play clips of the default catalogue and the states that play them: the restart taker
// stands where his kick clip's contact meets the ball and strikes at its contact frame, and a
// set-play runner heads a ball that comes to him at head height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "players/tests/scripted_team_ai.h"
#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/ball_tables.h"
#include "match/controller_record.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "match/shot.h"
#include "players/ball/ball_control.h"
#include "players/ball/next_contact.h"
#include "players/contact_animations.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "platform/maths.h"
#include "players/restart/restart_states.h"
#include "players/restart_taker.h"
#include "players/set_play_states.h"
#include "players/stoppage_idle.h"
#include "players/team_orders.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "players/tests/contact_test_support.h"

namespace {

using AI::MatchPlayer;

class SetPlayCatalogue : public contact_test::DefaultBank {
  protected:
    const Animation::Sequence* clip(const char* name) {
        const Animation::Sequence* s = bank_.FindByName(name);
        EXPECT_NE(s, nullptr) << name;
        if (s) {
            EXPECT_EQ(s->TypeCode(), 1u) << name << " is a clip";
        }
        return s;
    }
};

// Every clip the set-play states look up is in the catalogue; the kicks meet the ball ahead of the
// kicker at their contact frame, and the short touch's marker comes before its contact.
TEST_F(SetPlayCatalogue, HoldsEveryClipTheSetPlayStatesPlay) {
    for (const char* name :
         {"SP_KICKOFF_DEFFK_STAND", "SP_FREE_KICK_STAND_LOOP", "SP_WALL_BASE", "SP_WALL_JUMP",
          "SP_WALL_LEFT", "SP_WALL_LEFT_B", "SP_WALL_LEFT_1", "SP_WALL_LEFT_2", "SP_WALL_LEFT_3"})
        clip(name);
    for (const char* name :
         {"SP_KICKOFF_DEFFK_ISF_PASS", "SP_KICKOFF_DEFFK_ISF_MED", "SP_KICKOFF_DEFFK_ISF_LONG",
          "SP_FREE_KICK_ISF_FINESSE", "SP_FREE_KICK_ISF_SHORT", "SP_FREE_KICK_ISF_POWER",
          "SP_FREE_KICK_LACES_POWER"}) {
        SCOPED_TRACE(name);
        const Animation::Sequence* s = clip(name);
        if (!s) continue;
        const Animation::SequenceTag* contact = nullptr;
        ASSERT_TRUE(s->GetContactFrameTag(&contact));
        EXPECT_GT(contact->Frame(), 0);
        EXPECT_GT(Animation::ContactTagDistance(contact), 16.0f);
        EXPECT_NE(s->FindTag(21), nullptr);
    }
    // The second kicker's tap touches at its marker's frame, which comes before the offset that
    // starts it ahead of the taker's contact (so the tap precedes the strike), and its contact
    // tag places him beside the ball.
    const Animation::Sequence* touch = clip("SP_FREE_KICK_SECOND_TOUCH");
    const Animation::SequenceTag* marker = nullptr;
    const Animation::SequenceTag* contact = nullptr;
    ASSERT_TRUE(Animation::ANIM_findBallContactMarker(touch, &marker));
    ASSERT_TRUE(touch->GetContactFrameTag(&contact));
    EXPECT_EQ(marker->Frame(), contact->Frame());
    EXPECT_GT(marker->I32(8), marker->Frame());
    EXPECT_GT(Animation::ContactTagDistance(contact), 0.0f);
    // A clip without tags has no marker.
    EXPECT_FALSE(Animation::ANIM_findBallContactMarker(clip("SP_WALL_BASE"), &marker));
    EXPECT_EQ(marker, nullptr);
}

// Each gesture family the stoppage scripts ask for has a clip in the stoppage cells (families
// outside the relaxation groups have no fallback).
TEST_F(SetPlayCatalogue, EveryStoppageFamilyHasAClip) {
    const uint32_t masks[] = {0x10,      0x400010,  0x20,      0x20100,  0x20101,  0x20102,
                              0x20104,   0x200100,  0x200101,  0x200102, 0x200104, 0x1200000,
                              0x1200001, 0x1200002, 0x1200004, 0x80000,  0x100000, 0x2000020,
                              0x2000100, 0x2080000, 0x2100000, 0x500000, 0x480000, 0x420100};
    for (const uint32_t mask : masks) {
        bool found = false;
        for (int32_t i = 0; i < bank_.Count() && !found; ++i) {
            const Animation::Sequence* s = bank_.Get(uint32_t(i));
            found = s && s->TypeCode() == 1 && s->Column() == 8 && (s->Flags() & mask) == mask;
        }
        EXPECT_TRUE(found) << std::hex << mask;
    }
}

// ---- On the pitch -------------------------------------------------------------------------------

constexpr int kMen = 3;
MatchPlayer g_men[kMen];

class SetPlayPitch : public contact_test::Pitch {
  protected:
    void SetUp() override {
        for (int i = 0; i < kMen; ++i) {
            MatchPlayer& p = g_men[i];
            p = MatchPlayer{};
            p.side = 0;
            p.role = 1;
            p.rosterIndex = i;
            p.body.facing = 0.0f;
            p.body.maxSpeed = 9.0f;
            p.body.speedChangeRate = 0.4f;
        }
        g_men[0].body.position = Vector3{0.0f, 0.0f, -530.0f};
        g_men[1].body.position = Vector3{0.0f, 0.0f, 1200.0f};
        g_men[2].body.position = Vector3{300.0f, 0.0f, 2200.0f};
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int side) { return side == 0 ? kMen : 0; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return side == 0 && i >= 0 && i < kMen ? &g_men[i] : nullptr;
        };
        StartPitch(hooks);
        AI::SETPLAY_reset();
        AI::TeamRecord& team = AI::MATCH_team(0);
        team.direction = AI::END_NEG_Z;
        team.count = kMen;
        for (int i = 0; i < kMen; ++i)
            team.players[i] = &g_men[i];
        AI::MATCH_team(1).direction = AI::END_POS_Z;
    }
    void TearDown() override {
        for (int i = 0; i < kMen; ++i)
            AI::MATCH_team(0).players[i] = nullptr;
        AI::MATCH_team(0).count = 0;
        Pitch::TearDown();
    }
    static float ground(const Vector3& a, const float b[3]) {
        return std::hypot(a.x - b[0], a.z - b[2]);
    }
};

// What a listener reading the free kick's event with a whole event record was handed.
AI::MatchEventRecord g_freeKickEvent;
int g_freeKickEvents = 0;
void onFreeKickTaken(int, const void* payload) {
    std::memcpy(&g_freeKickEvent, payload, sizeof g_freeKickEvent);
    ++g_freeKickEvents;
}

// The computer's restart taker: his kick clip follows the kick he chose, he stands behind the
// ball at its contact distance on the line of the kick, and the ball leaves at the clip's contact
// frame; he plays on once the clip has run out.
TEST_F(SetPlayPitch, TheRestartTakerStrikesAtHisClipsContactFrame) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    ms.restartPoint[0] = 0.0f;
    ms.restartPoint[2] = -500.0f;
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -500.0f}, false);
    MatchPlayer& taker = g_men[0];
    AI::SETPIECE_startTaker(&taker);
    ASSERT_EQ(taker.state, 40);
    const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(&taker);
    ASSERT_NE(t.clip, nullptr);
    EXPECT_STREQ(t.clip->Name(), "SP_KICKOFF_DEFFK_STAND");
    const Animation::PlayerController* c = AI::PLAYER_animController(&taker);
    ASSERT_NE(c, nullptr);
    // A listener may read the taken kick's event as a whole event record: the taker's three words
    // reach it padded with zeros, never read past.
    g_freeKickEvents = 0;
    MatchEventBus::Subscribe(102, sizeof(AI::MatchEventRecord), &onFreeKickTaken);
    const int serial = AI::BALL_get().flightSerial;
    int played = -1, kicked = -1;
    for (int tick = 0; tick < 400 && taker.state == 40; ++tick) {
        ++ms.tick;
        taker.body.position = taker.body.moveTarget;
        AI::SETPIECE_stateTaker(&taker);
        if (played < 0 && taker.subState >= 4) {
            played = ms.tick;
            EXPECT_EQ(c->GetCurrentSequence(), t.clip);
        }
        if (kicked < 0 && AI::BALL_get().flightSerial != serial) kicked = ms.tick;
    }
    ASSERT_TRUE(t.fixed);
    const char* expected = t.kind == 2       ? "SP_KICKOFF_DEFFK_ISF_PASS"
                           : t.power < 0.33f ? "SP_KICKOFF_DEFFK_ISF_MED"
                                             : "SP_KICKOFF_DEFFK_ISF_LONG";
    EXPECT_STREQ(t.clip->Name(), expected);
    const Animation::SequenceTag* contact = nullptr;
    ASSERT_TRUE(t.clip->GetContactFrameTag(&contact));
    EXPECT_EQ(t.contactFrame, contact->Frame());
    // Behind the ball on the line of the kick, at the contact distance, facing along it.
    const Vector3 ball{0.0f, 0.0f, -500.0f};
    EXPECT_NEAR(ground(ball, t.stand), Animation::ContactTagDistance(contact), 0.01f);
    EXPECT_NEAR(GEOM_wrapTurns(AI::GEOM_headingTo(Vector3{t.stand[0], 0.0f, t.stand[2]}, ball) -
                               t.aimHeading),
                0.0f, 1e-4f);
    EXPECT_NEAR(GEOM_wrapTurns(t.facing - t.aimHeading), 0.0f, 1e-5f);
    ASSERT_GE(played, 0);
    EXPECT_EQ(kicked - played, t.contactFrame);
    EXPECT_EQ(taker.state, 3);
    EXPECT_GE(float(ms.tick - played), AI::SEQUENCE_getDuration(t.clip) - 1.0f);
    ASSERT_EQ(g_freeKickEvents, 1);
    EXPECT_EQ(g_freeKickEvent.words[0], taker.side * 11 + taker.rosterIndex);
    EXPECT_EQ(g_freeKickEvent.words[1], t.kind);
    EXPECT_EQ(g_freeKickEvent.words[2], 50);
    for (int w = 3; w < 17; ++w)
        EXPECT_EQ(g_freeKickEvent.words[w], 0) << w;
    MatchEventBus::Clear();
}

// A runner under a ball dropping at head height heads it: he is in ball control with his touch
// planned; a ball that stays far above him is left alone.
TEST_F(SetPlayPitch, ARunnerHeadsTheSetPlaysBallAtHeadHeight) {
    ASSERT_NE(AI::CONTACT_single("0SP_HEADER_SHOT_CP"), nullptr);
    AI::MatchState& ms = AI::MATCH_state();
    MatchPlayer& kicker = g_men[0];
    MatchPlayer& runner = g_men[2];
    struct Case {
        const char* what;
        float height;
        bool heads;
    };
    for (const Case& c : {Case{"head height", 72.0f, true}, Case{"far above", 420.0f, false}}) {
        SCOPED_TRACE(c.what);
        AI::PLAYER_setState(&runner, 45, false, 0, 0);
        runner.body.position = Vector3{300.0f, 0.0f, 2200.0f};
        runner.body.facing = -0.5f;
        runner.body.speed = 0.0f;
        AI::BALL_placeAt(Vector3{300.0f, 0.0f, 1400.0f}, false);
        AI::KickToTarget kick{};
        kick.player = &kicker;
        kick.target = Vector3{300.0f, c.height, 2190.0f};
        kick.ticks = 60;
        kick.touchKind = 1;
        AI::BALL_kickToTarget(kick);
        AI::SETPLAY_setBallSerial(AI::BALL_get().flightSerial);
        ASSERT_TRUE(AI::SETPLAY_isBallFromSetPlay());
        bool headed = false;
        for (int tick = 0; tick < 70 && !headed; ++tick) {
            ++ms.tick;
            AI::BALL_update();
            headed = AI::CONTACT_tryHeaderAtSetPlay(&runner);
        }
        EXPECT_EQ(headed, c.heads);
        if (c.heads) {
            EXPECT_EQ(runner.state, 27);
            MatchPlayer* next = nullptr;
            EXPECT_TRUE(AI::BALL_getNextContact(&next, nullptr, nullptr));
            EXPECT_EQ(next, &runner);
        } else {
            EXPECT_EQ(runner.state, 45);
        }
    }
}

// ---- Two sides: runners, the wall, the set play's pass ------------------------------------------

// Side 0 attacks with two men, side 1 defends with two.
MatchPlayer g_sides[2][2];

class SetPlaySides : public contact_test::Pitch {
  protected:
    void SetUp() override {
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 2; ++i) {
                MatchPlayer& p = g_sides[side][i];
                p = MatchPlayer{};
                p.side = side;
                p.role = 1;
                p.rosterIndex = i;
                p.body.maxSpeed = 9.0f;
                p.body.speedChangeRate = 0.4f;
            }
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int) { return 2; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return (side == 0 || side == 1) && i >= 0 && i < 2 ? &g_sides[side][i] : nullptr;
        };
        StartPitch(hooks);
        AI::PLAYER_initMoveGroups();
        AI::SETPLAY_reset();
        for (int side = 0; side < 2; ++side) {
            AI::TeamRecord& team = AI::MATCH_team(side);
            team.direction = side == 0 ? AI::END_NEG_Z : AI::END_POS_Z;
            team.count = 2;
            for (int i = 0; i < 2; ++i)
                team.players[i] = &g_sides[side][i];
        }
        AI::SETPLAY_state().attackingSide = 0;
    }
    void TearDown() override {
        AI::PLAYERS_setTeamServices(nullptr);
        AI::BALLCONTROL_setHooks(nullptr);
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < 2; ++i)
                AI::MATCH_team(side).players[i] = nullptr;
            AI::MATCH_team(side).count = 0;
        }
        Pitch::TearDown();
    }
    static int kindOf(const MatchPlayer* p) {
        const Animation::PlayerController* c = AI::PLAYER_animController(p);
        return c && c->Current() ? c->Current()->Kind() : -1;
    }
    static float ground(const Vector3& a, const float b[3]) {
        return std::hypot(a.x - b[0], a.z - b[2]);
    }
    // One simulation step of the ball and the four players, in the order of the match step.
    static void Step() {
        ++AI::MATCH_state().tick;
        AI::BALL_update();
        AI::PLAYER_beginBodiesStep(1.0f);
        for (auto& side : g_sides)
            for (MatchPlayer& p : side) {
                AI::PLAYER_stepState(&p);
                AI::PLAYER_applyStateAnimFlags(&p);
                AI::PLAYER_updateLocomotion(&p);
            }
    }
};

// A defender marks his man in the corner marking group; a matched pair standing together jostles
// on the spot, each at his own pace, until they part; the final run and leaving the run put the
// phase group back.
TEST_F(SetPlaySides, RunnersMarkAndJostleTheirMatchedOpponents) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_CORNER;
    AI::BALL_placeAt(Vector3{1700.0f, 0.0f, 2700.0f}, false);
    MatchPlayer& attacker = g_sides[0][0];
    MatchPlayer& defender = g_sides[1][0];
    const AI::PlayerMoveGroups& groups = AI::PLAYER_moveGroups();
    ASSERT_NE(groups.cornerMarking, nullptr);
    ASSERT_NE(groups.jostleStand, nullptr);
    struct Case {
        const char* what;
        float gap;           // across between the two
        float defenderSpeed; // his body's speed when they meet
        bool jostle;
    };
    for (const Case& c :
         {Case{"standing together", 24.0f, 0.0f, true}, Case{"too far apart", 40.0f, 0.0f, false},
          Case{"the defender still moving", 24.0f, 1.5f, false}}) {
        SCOPED_TRACE(c.what);
        attacker.body.position = Vector3{0.0f, 0.0f, 2000.0f};
        defender.body.position = Vector3{c.gap, 0.0f, 2000.0f};
        AI::SETPLAY_startRun(&attacker, false);
        AI::SETPLAY_startRun(&defender, false);
        AI::SetPlayRunner& a = *AI::SETPLAY_runnerOf(&attacker);
        AI::SetPlayRunner& d = *AI::SETPLAY_runnerOf(&defender);
        ASSERT_TRUE(d.defending);
        ASSERT_FALSE(a.defending);
        a.opponent = &defender;
        d.opponent = &attacker;
        a.startDelay = d.startDelay = 50;
        attacker.body.speed = 0.0f;
        defender.body.speed = c.defenderSpeed;
        ++ms.tick;
        AI::SETPLAY_stateRun(&defender);
        AI::SETPLAY_stateRun(&attacker);
        if (!c.jostle) {
            EXPECT_EQ(defender.subState, 0);
            EXPECT_EQ(attacker.subState, 0);
            EXPECT_EQ(AI::PLAYER_currentMoveGroup(&defender), groups.cornerMarking);
            continue;
        }
        EXPECT_EQ(defender.subState, 3);
        EXPECT_EQ(attacker.subState, 3);
        EXPECT_EQ(kindOf(&defender), Animation::KIND_STEERED_MOVE_GROUP);
        EXPECT_EQ(kindOf(&attacker), Animation::KIND_STEERED_MOVE_GROUP);
        EXPECT_FLOAT_EQ(d.jostlePace, 7.5f);
        EXPECT_FLOAT_EQ(a.jostlePace, 2.5f);
        // They keep jostling while together; the jostle spends the wait before the run.
        ++ms.tick;
        AI::SETPLAY_stateRun(&defender);
        AI::SETPLAY_stateRun(&attacker);
        EXPECT_EQ(defender.subState, 3);
        EXPECT_EQ(attacker.subState, 3);
        EXPECT_EQ(d.startDelay, 0);
        // Parted: back to the phase group and the waypoints, and the defender to his marking.
        attacker.body.position.x = -30.0f;
        ++ms.tick;
        AI::SETPLAY_stateRun(&defender);
        AI::SETPLAY_stateRun(&attacker);
        EXPECT_EQ(defender.subState, 0);
        EXPECT_EQ(attacker.subState, 0);
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&attacker), groups.phase);
        EXPECT_EQ(d.jostlePace, 0.0f);
        ++ms.tick;
        AI::SETPLAY_stateRun(&defender);
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&defender), groups.cornerMarking);
        // Together again, then the final run is due: he runs in the phase group.
        attacker.body.position.x = 0.0f;
        ++ms.tick;
        AI::SETPLAY_stateRun(&defender);
        AI::SETPLAY_stateRun(&attacker);
        ASSERT_EQ(attacker.subState, 3);
        a.runEnd[2] = 2400.0f;
        a.finalRunTick = ms.tick + 1;
        ++ms.tick;
        AI::SETPLAY_stateRun(&attacker);
        EXPECT_EQ(attacker.subState, 4);
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&attacker), groups.phase);
        // Leaving the run while jostling: the phase group, standing where he is.
        ASSERT_EQ(kindOf(&defender), Animation::KIND_STEERED_MOVE_GROUP);
        AI::SETPLAY_exitRun(&defender);
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&defender), groups.phase);
        EXPECT_FLOAT_EQ(defender.body.moveTarget.x, defender.body.position.x);
        EXPECT_FLOAT_EQ(defender.body.moveTarget.z, defender.body.position.z);
    }
}

// A goal-line guard who never left his post is let go into open play soon after the set play's
// ball is played on, even while the ball stays in the width of his box: held there, a guard stood
// at his post through 24 seconds of open play.
TEST_F(SetPlaySides, AGuardAtHisPostGoesBackToOpenPlaySoonAfterTheBallIsPlayedOn) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_CORNER;
    MatchPlayer& guard = g_sides[1][0];
    const float hl = AI::FIELD_get().halfLength;
    // Beside the post of the goal his side defends, with the ball in his box.
    const float end = AI::END_defendedBy(AI::MATCH_team(guard.side).direction) == 1 ? 1.0f : -1.0f;
    guard.body.position = Vector3{-200.0f, 0.0f, end * (hl - 90.0f)};
    AI::BALL_placeAt(Vector3{900.0f, 0.0f, end * (hl - 400.0f)}, false);
    AI::SETPLAY_startRun(&guard, true);
    AI::SetPlayRunner& r = *AI::SETPLAY_runnerOf(&guard);
    ASSERT_TRUE(r.defending);
    std::memcpy(r.target, &guard.body.position, sizeof r.target);
    r.serial = AI::BALL_get().flightSerial;
    // The corner was played and an attacker has played the ball on: open play.
    ms.phase = AI::PHASE_IN_PLAY;
    ++AI::BALL_get().flightSerial;
    int ticks = 0;
    for (; ticks < 500 && guard.state == 45; ++ticks) {
        ++ms.tick;
        AI::SETPLAY_stateRun(&guard);
    }
    EXPECT_NE(guard.state, 45) << "still at his post after " << ticks << " ticks";
    EXPECT_LE(ticks, 150);
}

// After each sidestep a wall player stands his balance of average steps across from his row's
// start, and stays there.
TEST_F(SetPlaySides, TheWallStandsItsSidestepsAcrossFromItsStart) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    AI::SETPLAY_state().attackingSide = 1;
    // The catalogue's steps go a quarter turn to the left.
    AI::SetPlayState& s = AI::SETPLAY_state();
    s.wallStepKnown = 1;
    s.wallStepDistance = 23.6f;
    s.wallStepTurn = -0.25f;
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 1000.0f}, false);
    MatchPlayer& w = g_sides[0][1];
    const Vector3 start{0.0f, 0.0f, 1480.0f};
    w.body.position = start;
    AI::SETPLAY_startWall(&w);
    ASSERT_EQ(w.state, 44);
    EXPECT_FLOAT_EQ(s.wallStepDistance, 23.6f); // measured once a match
    const AI::SetPlayWall& b = *AI::SETPLAY_wallOf(&w);
    auto settle = [&] {
        for (int t = 0; t < 60 && (b.action != AI::WALL_NONE || w.subState != 1); ++t) {
            ++ms.tick;
            AI::SETPLAY_stateWall(&w);
        }
        ASSERT_EQ(b.action, AI::WALL_NONE);
    };
    settle();
    for (const int action : {AI::WALL_STEP_LEFT, AI::WALL_STEP_LEFT, AI::WALL_STEP_RIGHT}) {
        AI::SETPLAY_triggerWall(&w, action);
        settle();
        // Facing the ball, the left is a quarter turn anticlockwise of his facing.
        const float left = w.body.facing - 0.25f;
        const float off = -float(b.balance) * 23.6f;
        EXPECT_NEAR(w.body.position.x, start.x + MATH_sin(left) * off, 0.01f) << b.balance;
        EXPECT_NEAR(w.body.position.z, start.z + MATH_cos(left) * off, 0.01f) << b.balance;
        EXPECT_FLOAT_EQ(w.body.moveTarget.x, w.body.position.x);
        EXPECT_EQ(w.body.desiredSpeed, 0.0f);
    }
    EXPECT_EQ(b.balance, -1);
}

// The average sidestep is a fifth of the root travel summed over the five clips: the default
// catalogue's five steps, about 24 units each to the left; a missing clip adds nothing.
TEST(WallSidestep, IsAFifthOfTheFiveClipsRootTravel) {
    ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
    Tools::AnimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                         &catalogue, &error))
        << error;
    Animation::ProceduralMotionLibrary motions;
    ASSERT_TRUE(motions.Set(catalogue.motions.data(), int(catalogue.motions.size())));
    Animation::SetMotionLibrary(&motions);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
    Animation::SequenceBank bank;
    ASSERT_EQ(bank.Load(bytes.data(), bytes.size(), nullptr, false), Animation::BANK_OK);
    const Animation::ClipSequence* clips[5] = {};
    const char* names[5] = {"SP_WALL_LEFT", "SP_WALL_LEFT_B", "SP_WALL_LEFT_1", "SP_WALL_LEFT_2",
                            "SP_WALL_LEFT_3"};
    // The catalogue's lengths and speeds: 16 x 1.5, 18 x 1.4, 14 x 1.6, 16 x 1.4, 20 x 1.2.
    for (int i = 0; i < 5; ++i) {
        const Animation::Sequence* s = bank.FindByName(names[i]);
        ASSERT_NE(s, nullptr) << names[i];
        ASSERT_EQ(s->TypeCode(), 1u);
        clips[i] = static_cast<const Animation::ClipSequence*>(s);
    }
    float distance = 0.0f, turn = 0.0f;
    AI::SETPLAY_averageSidestep(clips, &distance, &turn);
    EXPECT_NEAR(distance, 0.2f * (24.0f + 25.2f + 22.4f + 22.4f + 24.0f), 0.5f);
    EXPECT_NEAR(turn, -0.25f, 1e-3f);
    clips[1] = nullptr;
    AI::SETPLAY_averageSidestep(clips, &distance, &turn);
    EXPECT_NEAR(distance, 0.2f * (24.0f + 22.4f + 22.4f + 24.0f), 0.5f);
    EXPECT_NEAR(turn, -0.2f, 1e-3f);
    bank.Destroy();
    Animation::SequenceBankList::Reset();
    Animation::SetMotionLibrary(nullptr);
}

// The set play's pass goes to the smart-pass receiver found along the stick (or the aim without
// it) with the smart-pass weights, 1 where the settings lack one: a worked free kick leads him,
// a corner plays to his feet, and with nobody found the ball is rolled along the aim.
MatchPlayer* g_receiver = nullptr;
float g_weights[5] = {};
float g_direction = 0.0f;
int g_candidates = 0;

TEST_F(SetPlaySides, TheSetPlaysPassFindsTheSmartPassReceiver) {
    AI::PlayerTeamServices services{};
    services.smartReceiver = [](MatchPlayer*, float direction, const float weights[5],
                                int candidates) {
        std::memcpy(g_weights, weights, sizeof(g_weights));
        g_direction = direction;
        g_candidates = candidates;
        return g_receiver;
    };
    AI::PLAYERS_setTeamServices(&services);
    AI::BallControlHooks hooks{};
    hooks.leadSmartTarget = [](const MatchPlayer*, const MatchPlayer* r, Vector3* target,
                               int* ticks, bool*) {
        *target = Vector3{r->body.position.x + 100.0f, 0.0f, r->body.position.z};
        *ticks = 33;
        return true;
    };
    AI::BALLCONTROL_setHooks(&hooks);
    SettingsDatabase::Instance().SetFloat("SMARTPASS_DIST_SCORE_WEIGHT", 0.6f);
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    ms.restartPoint[0] = 0.0f;
    ms.restartPoint[2] = 1200.0f;
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 1200.0f}, false);
    MatchPlayer& taker = g_sides[0][0];
    MatchPlayer& mate = g_sides[0][1];
    taker.body.position = Vector3{0.0f, 0.0f, 1150.0f};
    mate.body.position = Vector3{600.0f, 0.0f, 1200.0f};
    AI::SetPlay play{};
    AI::ControllerRecord pad{};
    struct Case {
        const char* what;
        int playKind;
        bool found;
        bool stick;
    };
    for (const Case& c : {Case{"worked free kick", 2, true, false}, Case{"corner", 0, true, true},
                          Case{"nobody found", 2, false, false}}) {
        SCOPED_TRACE(c.what);
        play.kind = c.playKind;
        AI::SETPLAY_state().play = &play;
        g_receiver = c.found ? &mate : nullptr;
        AI::SETPIECE_startSetPlayTaker(&taker);
        AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(&taker);
        t.aimHeading = 0.2f;
        pad.magnitude = c.stick ? 1.0f : 0.0f;
        pad.direction = 0.3f;
        taker.controller = c.stick ? &pad : nullptr;
        AI::SETPIECE_fixSetPlayPass(&taker);
        taker.controller = nullptr;
        ASSERT_TRUE(t.fixed);
        EXPECT_EQ(t.kind, 2);
        EXPECT_EQ(g_candidates, 5);
        EXPECT_FLOAT_EQ(g_direction, c.stick ? 0.3f : 0.2f);
        EXPECT_FLOAT_EQ(g_weights[0], 1.0f);
        EXPECT_FLOAT_EQ(g_weights[1], 0.6f);
        EXPECT_FLOAT_EQ(g_weights[4], 1.0f);
        EXPECT_EQ(t.receiver, g_receiver);
        if (!c.found) {
            EXPECT_NEAR(t.target[0], MATH_sin(0.2f) * 960.0f, 0.01f);
            EXPECT_NEAR(t.target[2], 1200.0f + MATH_cos(0.2f) * 960.0f, 0.01f);
            EXPECT_EQ(t.flightTicks, AI::BALL_rollTableLookup(960.0f, 20.0f));
        } else if (c.playKind != 0) {
            EXPECT_FLOAT_EQ(t.target[0], 700.0f);
            EXPECT_EQ(t.flightTicks, 33);
        } else {
            EXPECT_FLOAT_EQ(t.target[0], 600.0f);
            EXPECT_EQ(t.flightTicks, int((600.0f - 192.0f) / 13.0f));
        }
        // The choice is made once a restart.
        g_receiver = nullptr;
        AI::SETPIECE_fixSetPlayPass(&taker);
        EXPECT_EQ(t.receiver, c.found ? &mate : nullptr);
        AI::PLAYER_setState(&taker, 3, false, 0, 0);
    }
    AI::SETPLAY_state().play = nullptr;
}

// A stoppage walk goes in the walk group. A walk or stroll with the arm flag raises the arm: the
// walk a little later (the goalkeeper's way for him), the stroll the goalkeeper's way; the
// goalkeeper's arm comes down by itself; a player on the ball keeps his arm down.
TEST_F(SetPlaySides, AStoppageWalkRaisesAndLowersTheArm) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = 10;
    ms.tick = 500;
    const AI::PlayerMoveGroups& groups = AI::PLAYER_moveGroups();
    ASSERT_NE(groups.armUp, nullptr);
    MatchPlayer& p = g_sides[0][0];
    p.body.position = Vector3{0.0f, 0.0f, 0.0f};
    AI::PLAYER_switchMoveGroup(&p, groups.phase);
    struct Case {
        const char* what;
        int role;
        bool stroll;
        void (*expected)(MatchPlayer*);
        int first, last;
    };
    for (const Case& c : {Case{"walk", 1, false, &AI::PLAYER_startArmUp, 15, 24},
                          Case{"goalkeeper's walk", 0, false, &AI::GOALIE_startArmUp, 15, 24},
                          Case{"stroll", 1, true, &AI::GOALIE_startArmUp, 0, 29}}) {
        SCOPED_TRACE(c.what);
        p.role = c.role;
        p.callback = nullptr;
        AI::IdleItem item{};
        item.armFlag = 1;
        item.destination = Vector3{400.0f, 0.0f, 0.0f};
        item.desiredSpeed = 1.5f;
        if (c.stroll)
            AI::IDLEQ_runStroll(&p, 0, &item);
        else
            AI::IDLEQ_runWalk(&p, 0, &item);
        EXPECT_EQ(p.callback, c.expected);
        // A walk goes in the walk group.
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), c.stroll ? groups.phase : groups.walk);
        AI::PLAYER_switchMoveGroup(&p, groups.phase);
        EXPECT_GE(p.callbackTick, ms.tick + c.first);
        EXPECT_LE(p.callbackTick, ms.tick + c.last);
    }
    p.role = 1;
    p.callback = nullptr;
    AI::PLAYER_startArmUp(&p);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), groups.armUp);
    EXPECT_EQ(p.callback, nullptr);
    AI::PLAYER_lowerArm(&p);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), groups.phase);
    AI::GOALIE_startArmUp(&p);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), groups.armUp);
    EXPECT_EQ(p.callback, &AI::PLAYER_lowerArm);
    EXPECT_GE(p.callbackTick, ms.tick + 20);
    EXPECT_LE(p.callbackTick, ms.tick + 39);
    AI::PLAYER_lowerArm(&p);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), groups.phase);
    p.state = 27;
    AI::PLAYER_startArmUp(&p);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), groups.phase);
    p.state = 0;
}

// A stroll without a raised arm plays a stroll clip (one that turns back toward the pitch centre
// when the stroll would leave it) and ends once it has run; with the arm raised he walks instead.
TEST_F(SetPlaySides, AStoppageStrollPlaysAStrollClip) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = 10;
    MatchPlayer& p = g_sides[0][0];
    const float hw = AI::FIELD_get().halfWidth;
    struct Case {
        const char* what;
        float x;
        const char* clip;
    };
    for (const Case& c : {Case{"on the pitch", 0.0f, nullptr},
                          Case{"at the touchline", hw - 2.0f, "STOPPAGE_STROLL_CENTRE"}}) {
        SCOPED_TRACE(c.what);
        p.body.position = Vector3{c.x, 0.0f, 0.0f};
        p.body.locomotionHeading = 0.25f; // toward +x
        p.body.clipRemaining = 0.0f;
        AI::IdleItem item{};
        // A draw that strolls him at least a little way.
        for (int tries = 0; tries < 50 && item.stage != 1; ++tries) {
            item = AI::IdleItem{};
            AI::IDLEQ_runStroll(&p, 0, &item);
            if (AI::GEOM_groundDistance(p.body.position, item.destination) < 16.0f) item.stage = 0;
        }
        ASSERT_EQ(item.stage, 1);
        ASSERT_NE(item.clip, nullptr);
        EXPECT_NE(item.clip->Flags() & 0x10u, 0u);
        if (c.clip) {
            EXPECT_STREQ(item.clip->Name(), c.clip);
        }
        EXPECT_FALSE(AI::IDLEQ_runStroll(&p, 1, &item));
        EXPECT_EQ(item.stage, 2);
        EXPECT_EQ(AI::PLAYER_animController(&p)->GetCurrentSequence(), item.clip);
        const int ends = ms.tick + int(AI::SEQUENCE_getDuration(item.clip));
        EXPECT_EQ(item.expiryTick, ends);
        while (ms.tick < ends) {
            EXPECT_FALSE(AI::IDLEQ_runStroll(&p, 2, &item));
            ++ms.tick;
        }
        EXPECT_TRUE(AI::IDLEQ_runStroll(&p, 3, &item));
    }
    AI::IdleItem arm{};
    arm.armFlag = 1;
    AI::IDLEQ_runStroll(&p, 0, &arm);
    EXPECT_EQ(arm.stage, 3);
    EXPECT_EQ(arm.clip, nullptr);
}

// When the stoppage ends with a goalkeeper still in a stroll clip (the walk to the centre at
// half-time), he is put back in his move groups: his positioning in play steers only those, and
// the clip would carry him on at its own heading for the rest of the half.
TEST_F(SetPlaySides, AKeepersStrollClipEndsWithTheStoppage) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = 10;
    MatchPlayer& p = g_sides[0][0];
    p.role = 0;
    AI::PLAYER_setState(&p, 26, false, 0, 0);
    p.body.position = Vector3{AI::FIELD_get().halfWidth - 2.0f, 0.0f, 0.0f};
    p.body.locomotionHeading = 0.25f;
    AI::IdleItem item{};
    for (int tries = 0; tries < 50 && item.stage != 1; ++tries) {
        item = AI::IdleItem{};
        AI::IDLEQ_runStroll(&p, 0, &item);
    }
    ASSERT_EQ(item.stage, 1);
    AI::IDLEQ_runStroll(&p, 1, &item);
    ASSERT_EQ(AI::PLAYER_animController(&p)->GetCurrentSequence(), item.clip);
    AI::PLAYER_setState(&p, 13, false, 0, 0);
    EXPECT_NE(AI::PLAYER_animController(&p)->GetCurrentSequence(), item.clip);
    EXPECT_NE(AI::PLAYER_currentMoveGroup(&p), nullptr);
    p.role = 1;
    AI::PLAYER_setState(&p, 0, false, 0, 0);
}

// The one-shot clips of stoppages, tackles, falls, challenge reactions and blocks each hand on to
// a move group when they end: a clip without a follow-on loops, carrying the player on for ever.
TEST_F(SetPlayCatalogue, OneShotClipsHandOnToAMoveGroup) {
    for (const char* name :
         {"STOPPAGE_STROLL", "STOPPAGE_STROLL_CENTRE", "STOPPAGE_SHRUG", "STOPPAGE_CORNER_WAIT",
          "SLIDETACKLE_0L", "STRIP_0L_SUCCESS", "STRIP_90L_FAKE_SHOT", "TACKLED_FALL_FWD",
          "TACKLED_FALL_INJURED", "AVOID_SIDESTEP_L", "REACT_BODY_FALL", "JOSTLE_AGGR_TACKLE_RIGHT",
          "JOSTLE_AGGR_TACKLE_FOUL_LEFT_2", "BLOCK_SLIDE_L", "BLOCK_STAND_SHOT"}) {
        SCOPED_TRACE(name);
        const Animation::Sequence* s = clip(name);
        if (!s) continue;
        EXPECT_NE(s->FollowOn(), nullptr);
        EXPECT_EQ(s->GetFollowOnClip(), nullptr);
    }
}

// A set-play taker stands in his loop at his place; when his place moves on to the stand for his
// kick he walks there, since the loop never ends by itself and the kick waits on his arrival.
TEST_F(SetPlaySides, ASetPlayTakerLeavesHisStandingLoopToWalkToHisKick) {
    MatchPlayer& p = g_sides[0][0];
    const Animation::PlayerController* c = AI::PLAYER_animController(&p);
    ASSERT_NE(c, nullptr);
    const Animation::Sequence* loop = Animation::MainBank()->FindByName("SP_FREE_KICK_STAND_LOOP");
    ASSERT_NE(loop, nullptr);
    AI::SetPlayTaker t{};
    p.state = 41;
    p.body.position = Vector3{0.0f, 0.0f, 0.0f};
    AI::PLAYER_setMoveTarget(&p, p.body.position);
    AI::SETPIECE_keepStanding(&p, t);
    EXPECT_EQ(c->GetCurrentSequence(), loop) << "at his place he stands in the loop";
    AI::PLAYER_setMoveTarget(&p, Vector3{200.0f, 0.0f, 0.0f});
    AI::SETPIECE_keepStanding(&p, t);
    EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), AI::PLAYER_moveGroups().walk) << "sent on, he walks";
    p.state = 0;
}

// A wall player leaves the wall walking, whatever he leaves it for: its stance and jump are clips
// that never end by themselves, and one left playing held a receiver on the spot for ever.
TEST_F(SetPlaySides, AWallPlayerLeavesTheWallWalking) {
    MatchPlayer& p = g_sides[1][0];
    Animation::PlayerController* c = AI::PLAYER_animController(&p);
    ASSERT_NE(c, nullptr);
    for (const char* name : {"SP_WALL_BASE", "SP_WALL_JUMP"}) {
        SCOPED_TRACE(name);
        const Animation::Sequence* s = Animation::MainBank()->FindByName(name);
        ASSERT_NE(s, nullptr);
        AI::PLAYER_setState(&p, 44, false, 0, 0);
        c->PlayClip(static_cast<const Animation::ClipSequence*>(s), 0.0f, 1.0f, 0.0f, 0.0f, false);
        AI::PLAYER_setState(&p, 28, false, 0, 0);
        EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), AI::PLAYER_moveGroups().walk);
        p.exitHandler = nullptr;
        p.state = 0;
    }
}

// A stoppage gesture is played once: left alone it hands on to walking, and a player leaving the
// stoppage walks at once, so that a stroll never carries him on (off the pitch, deaf to his
// targets) once play has resumed.
TEST_F(SetPlaySides, AStoppageStrollNeverOutlastsTheStoppage) {
    AI::MatchState& ms = AI::MATCH_state();
    MatchPlayer& p = g_sides[0][0];
    const Animation::Sequence* stroll = Animation::MainBank()->FindByName("STOPPAGE_STROLL_CENTRE");
    ASSERT_NE(stroll, nullptr);
    ASSERT_EQ(stroll->TypeCode(), 1u);
    const auto* clip = static_cast<const Animation::ClipSequence*>(stroll);
    Animation::PlayerController* c = AI::PLAYER_animController(&p);
    ASSERT_NE(c, nullptr);
    const AI::PlayerMoveGroups& groups = AI::PLAYER_moveGroups();
    const int length = int(AI::SEQUENCE_getDuration(stroll));
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "play resumes" : "left to run");
        ms.phase = 10;
        p.body.position = Vector3{0.0f, 0.0f, 0.0f};
        p.state = 26;
        p.exitHandler = &AI::STATE_stoppageIdleExit;
        c->PlayClip(clip, 0.0f, 1.0f, 0.0f, 0.0f, false);
        ASSERT_EQ(kindOf(&p), Animation::KIND_CLIP);
        if (leaves) {
            ms.phase = AI::PHASE_IN_PLAY;
            AI::PLAYER_setState(&p, 3, false, 0, 0);
            EXPECT_EQ(AI::PLAYER_currentMoveGroup(&p), groups.walk);
        }
        for (int t = 0; t < length + 2; ++t) {
            AI::PLAYER_beginBodiesStep(1.0f);
            AI::PLAYER_updateLocomotion(&p);
        }
        // Standing, he may idle in place, but no stoppage gesture plays any more.
        const Animation::Sequence* now = c->GetCurrentSequence();
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now->Column(), stroll->Column()) << now->Name();
        // Standing, he goes where he is sent.
        AI::PLAYER_setMoveTarget(&p, Vector3{300.0f, 0.0f, 0.0f});
        AI::PLAYER_setTargetSpeed(&p, 2.0f);
        const Vector3 from = p.body.position;
        for (int t = 0; t < 60; ++t) {
            AI::PLAYER_beginBodiesStep(1.0f);
            AI::PLAYER_updateLocomotion(&p);
        }
        EXPECT_GT(p.body.position.x - from.x, 40.0f);
        p.exitHandler = nullptr;
        p.state = 0;
    }
}

namespace {
// A free kick is awarded at the spot, with the ball placed on it.
void AwardFreeKickAt(const Vector3& spot) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    ms.tick = 1000;
    ms.restartPoint[0] = spot.x;
    ms.restartPoint[1] = spot.y;
    ms.restartPoint[2] = spot.z;
    AI::BALL_placeAt(spot, false);
}
} // namespace

// A computer direct free-kick taker who stands at his start point before the kick is chosen waits
// in the stand loop; the chosen kick gives him a stand point elsewhere, and he walks there under
// his controller and strikes. One held off his stand point still strikes once the wait runs out.
TEST_F(SetPlaySides, TheDirectFreeKickTakerLeavesHisLoopForTheStandPoint) {
    AI::MatchState& ms = AI::MATCH_state();
    const Vector3 spot{0.0f, 0.0f, 1500.0f};
    const Vector3 start{420.0f, 0.0f, 1100.0f};
    MatchPlayer& taker = g_sides[0][0];
    const Animation::Sequence* loop = Animation::MainBank()->FindByName("SP_FREE_KICK_STAND_LOOP");
    ASSERT_NE(loop, nullptr);
    struct Case {
        const char* what;
        bool held; // his body is put back on the start point every tick
    };
    for (const Case& c : {Case{"free to walk", false}, Case{"held off", true}}) {
        SCOPED_TRACE(c.what);
        AwardFreeKickAt(spot);
        taker.body.position = start;
        taker.body.speed = 0.0f;
        AI::PLAYER_switchMoveGroup(&taker, AI::PLAYER_moveGroups().phase);
        AI::SETPIECE_startDirectFreeKick(&taker);
        ASSERT_EQ(taker.state, 41);
        const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(&taker);
        const Animation::PlayerController* ctl = AI::PLAYER_animController(&taker);
        const int serial = AI::BALL_get().flightSerial;
        bool looped = false;
        int fixedTick = -1, kickTick = -1;
        float gapAtKick = -1.0f;
        for (int tick = 0; tick < 800 && AI::BALL_get().flightSerial == serial; ++tick) {
            Step();
            if (c.held) taker.body.position = start;
            looped = looped || ctl->GetCurrentSequence() == loop;
            if (fixedTick < 0 && t.fixed) fixedTick = ms.tick;
            if (kickTick < 0 && taker.subState >= 4) {
                kickTick = ms.tick;
                gapAtKick = ground(taker.body.position, t.stand);
            }
        }
        // He waited at his start in the loop, and the stand point lies well away from it.
        EXPECT_TRUE(looped);
        ASSERT_GE(fixedTick, 0);
        EXPECT_GT(ground(start, t.stand), 100.0f);
        ASSERT_GE(kickTick, 0);
        EXPECT_NE(AI::BALL_get().flightSerial, serial) << "the kick was struck";
        if (c.held) {
            EXPECT_GT(kickTick - fixedTick, 300);
        } else {
            EXPECT_LE(gapAtKick, 16.0f);
            EXPECT_LT(kickTick - fixedTick, 300);
        }
        AI::PLAYER_setState(&taker, 3, false, 0, 0);
        AI::BALL_setOwner(nullptr, false);
    }
}

// A computer's direct free kick at goal flies in the speed range the kick code gives a shot from
// that far out (it used to fly at the set's own pace, up to 58 a tick, faster than any shot), and
// the keeper facing it is asked at once to line up his save, as for a shot in open play.
TEST_F(SetPlaySides, ADirectFreeKickFliesAtShotPaceAndTheKeeperFacesIt) {
    static int asked = 0;
    asked = 0;
    AI::KeeperAlignHooks align{};
    align.cancelPending = [](MatchPlayer*, int) {
        ++asked;
        return false;
    };
    align.planSave = [](MatchPlayer*, int, float, bool, int, int, Vector3*, int*) { return false; };
    AI::KICK_setKeeperAlignHooks(&align);
    const float hl = AI::FIELD_get().halfLength;
    MatchPlayer& keeper = g_sides[1][0];
    keeper.role = 0;
    keeper.body.position = Vector3{0.0f, 0.0f, hl - 40.0f};
    AI::MATCH_team(1).goalkeeper = &keeper;

    const Vector3 spot{120.0f, 0.0f, hl - 900.0f};
    AwardFreeKickAt(spot);
    MatchPlayer& taker = g_sides[0][0];
    taker.body.position = Vector3{spot.x + 60.0f, 0.0f, spot.z - 200.0f};
    AI::PLAYER_switchMoveGroup(&taker, AI::PLAYER_moveGroups().phase);
    AI::SETPIECE_startDirectFreeKick(&taker);
    ASSERT_EQ(taker.state, 41);
    const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(&taker);
    const int serial = AI::BALL_get().flightSerial;
    for (int tick = 0; tick < 800 && AI::BALL_get().flightSerial == serial; ++tick)
        Step();
    ASSERT_NE(AI::BALL_get().flightSerial, serial) << "the kick was struck";
    ASSERT_EQ(t.kind, 4);
    ASSERT_GT(t.flightTicks, 0);
    const float distance = std::hypot(t.target[0] - spot.x, t.target[2] - spot.z);
    float lo = 0.0f, hi = 0.0f;
    AI::SHOT_speedRange(distance, false, 0.0f,
                        AI::PLAYER_getAttributeClass(&taker, AI::ATTR_SHOT_POWER), &lo, &hi);
    const float speed = distance / float(t.flightTicks);
    EXPECT_GE(speed, lo);
    // Whole ticks make the flight at most one tick short.
    EXPECT_LE(speed, distance / (distance / hi - 1.0f));
    EXPECT_EQ(asked, 1) << "the keeper faced the shot";

    AI::PLAYER_setState(&taker, 3, false, 0, 0);
    AI::BALL_setOwner(nullptr, false);
    AI::MATCH_team(1).goalkeeper = nullptr;
    keeper.role = 1;
    AI::KICK_setKeeperAlignHooks(nullptr);
}

// A direct free kick with a second kicker: he stands beside the ball, his tap rolls it toward
// goal before the taker's strike, and the taker meets it at the touch point, whatever the
// taker's aim and power. Neither holds up the restart.
TEST_F(SetPlaySides, TheSecondKickerTapsTheBallJustBeforeTheStrike) {
    const Vector3 spot{150.0f, 0.0f, 1500.0f};
    MatchPlayer& taker = g_sides[0][0];
    MatchPlayer& second = g_sides[0][1];
    struct Touch {
        int tick, player, serial;
        Vector3 ball;
    };
    static std::vector<Touch> touches;
    MatchEventBus::Subscribe(86, 12, [](int, const void* payload) {
        int32_t who = 0;
        std::memcpy(&who, payload, 4);
        touches.push_back(Touch{AI::MATCH_state().tick, who, AI::BALL_get().flightSerial,
                                AI::BALL_get().position});
    });
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        GAMERAND_seed(seed);
        touches.clear();
        AwardFreeKickAt(spot);
        taker.body.position = Vector3{spot.x - 100.0f, 0.0f, spot.z - 250.0f};
        second.body.position = Vector3{spot.x + 120.0f, 0.0f, spot.z - 60.0f};
        for (MatchPlayer* p : {&taker, &second}) {
            p->body.speed = 0.0f;
            AI::PLAYER_switchMoveGroup(p, AI::PLAYER_moveGroups().phase);
        }
        AI::SETPIECE_startDirectFreeKick(&taker);
        AI::SETPIECE_startSecondKicker(&second);
        ASSERT_EQ(second.state, 42);
        const AI::SetPlayTaker& t2 = *AI::SETPLAY_takerOf(&second);
        ASSERT_TRUE(t2.hasMarker);
        // His touch point lies on the line from the spot to the penalty spot, short of the wall.
        const Vector3 pen = AI::FIELD_get().penaltySpots[1];
        const float reach = std::hypot(t2.target[0] - spot.x, t2.target[2] - spot.z);
        EXPECT_GT(reach, 0.0f);
        EXPECT_LT(reach, 100.0f);
        EXPECT_NEAR(
            GEOM_wrapTurns(AI::GEOM_headingTo(spot, Vector3{t2.target[0], 0.0f, t2.target[2]}) -
                           AI::GEOM_headingTo(spot, pen)),
            0.0f, 1e-3f);
        int ticks = 0;
        for (; ticks < 1200 && (taker.state == 41 || second.state == 42); ++ticks)
            Step();
        EXPECT_NE(taker.state, 41) << "the taker struck";
        EXPECT_NE(second.state, 42) << "the second kicker plays on";
        ASSERT_EQ(touches.size(), 2u);
        EXPECT_EQ(touches[0].player, AI::PLAYER_pitchSlot(&second));
        EXPECT_EQ(touches[1].player, AI::PLAYER_pitchSlot(&taker));
        // The tap comes first by the marker's lead, and is a kick of its own.
        const int lead = t2.markerOffset - t2.markerFrame;
        EXPECT_GE(touches[1].tick - touches[0].tick, 1);
        EXPECT_LE(touches[1].tick - touches[0].tick, lead + 1);
        EXPECT_NE(touches[0].serial, touches[1].serial);
        // The taker struck the tapped ball where it rolled to, and the shot is the set play's.
        EXPECT_GT(std::hypot(touches[1].ball.x - spot.x, touches[1].ball.z - spot.z), 10.0f);
        EXPECT_LT(ground(touches[1].ball, t2.target), 16.0f);
        EXPECT_TRUE(AI::SETPLAY_isBallFromSetPlay());
        AI::PLAYER_setState(&taker, 3, false, 0, 0);
        AI::PLAYER_setState(&second, 3, false, 0, 0);
        AI::BALL_setOwner(nullptr, false);
    }
    MatchEventBus::Clear();
}

// A second kicker whom no direct free-kick taker will start (a worked play's kick group, a taker
// moved off the kick) or who sees the ball played without him does not stand out of the game.
TEST_F(SetPlaySides, ASecondKickerNobodyStartsPlaysOn) {
    AI::MatchState& ms = AI::MATCH_state();
    const Vector3 spot{150.0f, 0.0f, 1500.0f};
    MatchPlayer& taker = g_sides[0][0];
    MatchPlayer& second = g_sides[0][1];
    enum Taker { WORKED, TAKEN_OFF, IN_PLAY };
    for (const Taker c : {WORKED, TAKEN_OFF, IN_PLAY}) {
        SCOPED_TRACE(c);
        AwardFreeKickAt(spot);
        taker.body.position = Vector3{spot.x, 0.0f, spot.z - 60.0f};
        second.body.position = Vector3{spot.x + 60.0f, 0.0f, spot.z - 30.0f};
        if (c == WORKED)
            AI::SETPIECE_startSetPlayTaker(&taker);
        else
            AI::SETPIECE_startDirectFreeKick(&taker);
        AI::SETPIECE_startSecondKicker(&second);
        ASSERT_EQ(second.state, 42);
        if (c == TAKEN_OFF) AI::PLAYER_setState(&taker, 3, false, 0, 0);
        if (c == IN_PLAY) ms.phase = AI::PHASE_IN_PLAY;
        int ticks = 0;
        for (; ticks < 600 && second.state == 42; ++ticks)
            Step();
        EXPECT_EQ(second.state, 3);
        // A worked play's taker still takes his kick.
        if (c == WORKED) {
            EXPECT_LT(ticks, 3);
            for (int i = 0; i < 800 && taker.state == 43; ++i)
                Step();
            EXPECT_EQ(taker.state, 3);
        }
        AI::PLAYER_setState(&taker, 3, false, 0, 0);
        AI::BALL_setOwner(nullptr, false);
    }
}

// A worked corner's finesse cross is struck with curl, a driven one flat: the taker of a worked
// play has no free-kick flight set to take a curl from.
TEST_F(SetPlaySides, AWorkedCornersFinesseCrossCurlsAndADrivenOneDoesNot) {
    AI::MatchState& ms = AI::MATCH_state();
    const float hw = AI::FIELD_get().halfWidth, hl = AI::FIELD_get().halfLength;
    MatchPlayer& taker = g_sides[0][0];
    struct Case {
        const char* what;
        bool finesse;
    };
    for (const Case& c : {Case{"finesse", true}, Case{"driven", false}}) {
        SCOPED_TRACE(c.what);
        AwardFreeKickAt(Vector3{hw, 0.0f, hl});
        ms.phase = AI::PHASE_CORNER;
        taker.body.position = Vector3{hw + 20.0f, 0.0f, hl + 20.0f};
        AI::SETPIECE_startSetPlayTaker(&taker);
        ASSERT_EQ(taker.state, 43);
        if (c.finesse)
            AI::SETPIECE_fixFinesseCross(&taker, 0.6f);
        else
            AI::SETPIECE_fixDrivenCross(&taker, 0.6f);
        const int serial = AI::BALL_get().flightSerial;
        for (int i = 0; i < 800 && AI::BALL_get().flightSerial == serial; ++i)
            Step();
        ASSERT_NE(AI::BALL_get().flightSerial, serial) << "the cross was struck";
        if (c.finesse)
            EXPECT_GT(std::fabs(AI::BALL_get().spin), 0.01f);
        else
            EXPECT_EQ(AI::BALL_get().spin, 0.0f);
        AI::PLAYER_setState(&taker, 3, false, 0, 0);
        AI::BALL_setOwner(nullptr, false);
    }
}

} // namespace
