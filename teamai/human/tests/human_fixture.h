// Human control on the hand-placed match of the positioning tests: controller slot 0 bound to a
// player of side 0 (who attacks +z), controller states fed as the command stream feeds them, one
// tick at a time, and every request the actions make recorded in place of the player states.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "match/aicmd.h"
#include "match/ball.h"
#include "match/match_state.h"
#include "players/kick_requests.h"
#include "system/settings_database.h"
#include "teamai/human/controller.h"
#include "teamai/human/gestures.h"
#include "teamai/human/human_control.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/pass_choice.h"
#include "teamai/human/power_bar.h"
#include "teamai/human/sniper.h"
#include "teamai/human/user_actions.h"
#include "teamai/position/tests/position_fixture.h"
#include "teamai/team_services.h"

namespace human_test {

struct Request {
    enum Kind { PASS, PASS_EX, KICK, SHOT, FAKE_SHOT, TOUCH, CHALLENGE, SET_PIECE } kind;
    AI::MatchPlayer* player;
    Vector3 target;
    AI::MatchPlayer* receiver;
    int arrival;
    int passKind; // pass kind, kick flag A, shot early, or the set piece's number
    float value;  // shot power, kick curve, heading, or the set piece's level
};
inline std::vector<Request>& requests() {
    static std::vector<Request> list;
    return list;
}
inline void setPiece(AI::MatchPlayer* p, int which, float level) {
    requests().push_back({Request::SET_PIECE, p, {}, nullptr, 0, which, level});
}
inline const AI::HumanOutlets& recordingOutlets() {
    using AI::MatchPlayer;
    static const AI::HumanOutlets outlets = {
        .requestPass =
            [](MatchPlayer* p, const Vector3& t, MatchPlayer* r, int a) {
                requests().push_back({Request::PASS, p, t, r, a, 0, 0.0f});
            },
        .requestPassEx =
            [](MatchPlayer* p, const Vector3& t, MatchPlayer* r, int a, int k) {
                requests().push_back({Request::PASS_EX, p, t, r, a, k, 0.0f});
            },
        .requestKick =
            [](const AI::KickRequest& k) {
                requests().push_back({Request::KICK, k.player, k.target, k.receiver, k.arrivalTick,
                                      k.flagA, k.curve});
            },
        .requestShot =
            [](const AI::ShotKickRequest& s) {
                requests().push_back({Request::SHOT, s.player, {}, nullptr, 0, s.early, s.power});
            },
        .requestFakeShot =
            [](MatchPlayer* p, float h) {
                requests().push_back({Request::FAKE_SHOT, p, {}, nullptr, 0, 0, h});
            },
        .requestTouch =
            [](const AI::TouchRequest& t) {
                requests().push_back(
                    {Request::TOUCH, t.player, {}, nullptr, 0, t.move, t.direction});
            },
        .startChallenge =
            [](MatchPlayer* p, int k) {
                requests().push_back({Request::CHALLENGE, p, {}, nullptr, 0, k, 0.0f});
            },
        .restartKick = [](MatchPlayer* p, float l) { setPiece(p, 1, l); },
        .restartPass = [](MatchPlayer* p, float l) { setPiece(p, 2, l); },
        .throwIn = [](MatchPlayer* p, float l) { setPiece(p, 3, l); },
        .throwInLong = [](MatchPlayer* p, float l) { setPiece(p, 4, l); },
        .throwInShort = [](MatchPlayer* p) { setPiece(p, 5, 0.0f); },
        .freeKickShot = [](MatchPlayer* p, float l) { setPiece(p, 6, l); },
        .freeKickPass = [](MatchPlayer* p) { setPiece(p, 7, 0.0f); },
        .freeKickLofted = [](MatchPlayer* p, float l) { setPiece(p, 8, l); },
    };
    return outlets;
}

// One sampled controller state of an analogue pad (device kind 4).
struct Pad {
    int16_t ch[AI::CONTROL_CHANNELS] = {};
    Pad() { ch[23] = 4; }
    Pad& stick(int x, int y) {
        ch[0] = int16_t(x);
        ch[1] = int16_t(y);
        return *this;
    }
    Pad& right(int x, int y) {
        ch[2] = int16_t(x);
        ch[3] = int16_t(y);
        return *this;
    }
    Pad& press(int channel) {
        ch[channel] = 1;
        return *this;
    }
    Pad& device(int kind) {
        ch[23] = int16_t(kind);
        return *this;
    }
};

class HumanTest : public position_test::PositionTest {
  protected:
    void SetUp() override {
        PositionTest::SetUp();
        AI::AICMD_freeFrameBuffer();
        AI::AICMD_allocFrameBuffer();
        AI::CONTROL_resetAll();
        AI::HUMAN_initForMatch();
        AI::HUMAN_setOutlets(&recordingOutlets());
        requests().clear();
        AI::MATCH_state().stepTicks = 1;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < team(side).count; ++i)
                player(side, i)->controller = nullptr;
        team(0).humanCount = team(1).humanCount = 0;
        me = player(0, 6);
        place(me, 0.0f, -400.0f);
        AI::CONTROL_bind(AI::CONTROL_get(0), me);
        pad = AI::CONTROL_get(0);
    }
    void TearDown() override {
        AI::HUMAN_setOutlets(nullptr);
        AI::HUMAN_setPassChoice(nullptr);
        AI::CONTROL_resetAll();
        AI::AICMD_freeFrameBuffer();
        PositionTest::TearDown();
    }
    // The state arrives as the command stream brings it: written into the non-current half,
    // then the whole record sent as command `slot`.
    static void feed(int slot, const Pad& p) {
        std::memcpy(AI::CONTROL_getWriteState(slot), p.ch, sizeof p.ch);
        AI::AICMD_execute(slot, AI::CONTROL_get(slot)->state, 96);
    }
    // One tick of the human input step with that state.
    void step(const Pad& p) {
        feed(0, p);
        AI::MATCH_state().tick += 1;
        AI::USERCTL_updateControllers();
    }
    void giveBall(AI::MatchPlayer* p) {
        AI::BallState& ball = AI::BALL_get();
        ball.owner = ball.lastToucher = p;
        ball.position = p->body.position;
    }
    int count(Request::Kind kind) const {
        int n = 0;
        for (const Request& r : requests())
            n += r.kind == kind;
        return n;
    }
    AI::MatchPlayer* me = nullptr;
    AI::ControllerRecord* pad = nullptr;
};

} // namespace human_test
