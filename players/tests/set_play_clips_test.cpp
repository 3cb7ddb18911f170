// The set-play clips of the default catalogue and the states that play them: the restart taker
// stands where his kick clip's contact meets the ball and strikes at its contact frame, and a
// set-play runner heads a ball that comes to him at head height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/setplay/set_play.h"
#include "players/ball/next_contact.h"
#include "players/contact_animations.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "platform/maths.h"
#include "players/restart/restart_states.h"
#include "players/restart_taker.h"
#include "players/set_play_states.h"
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
    const Animation::Sequence* touch = clip("SP_FREE_KICK_ISF_SHORT");
    const Animation::SequenceTag* marker = nullptr;
    const Animation::SequenceTag* contact = nullptr;
    ASSERT_TRUE(AI::ANIM_findBallContactMarker(touch, &marker));
    ASSERT_TRUE(touch->GetContactFrameTag(&contact));
    EXPECT_GT(marker->I32(8), 0);
    EXPECT_LT(marker->I32(8), contact->Frame());
    // A clip without tags has no marker.
    EXPECT_FALSE(AI::ANIM_findBallContactMarker(clip("SP_WALL_BASE"), &marker));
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
        team.direction = 1;
        team.count = kMen;
        for (int i = 0; i < kMen; ++i)
            team.players[i] = &g_men[i];
        AI::MATCH_team(1).direction = 0;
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

} // namespace
