// A match of two elevens with every player placed by hand: side 0 attacks +z, side 1 attacks -z;
// the ball in play, nobody owning or having touched it; players in the in-play state, at rest.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "teamai/position/positioning.h"
#include "teamai/team_records.h"
#include "teamai/tests/team_fixture.h"

namespace position_test {

class PositionTest : public team_test::TeamTest {
  protected:
    void SetUp() override {
        TeamTest::SetUp();
        // The players' tuning of the default data (top speeds by class).
        ASSERT_TRUE(loadIni("players.ini"));
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().tick = 1000;
        AI::POSITIONING_init();
        AI::BallState& ball = AI::BALL_get();
        ball.owner = ball.lastToucher = nullptr;
        ball.position = Vector3{0.0f, 0.0f, 0.0f};
        // Everyone parked in a row across the halfway line, out of the way of each case.
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < team(side).count; ++i) {
                AI::MatchPlayer* p = player(side, i);
                p->state = 3;
                p->controller = nullptr;
                p->body.speed = 0.0f;
                p->stamina = 1.0f;
                AI::PLAYER_refreshMaxSpeed(p);
                p->body.position =
                    Vector3{-1600.0f + 150.0f * float(i), 0.0f, side == 0 ? -40.0f : 40.0f};
            }
    }
    // Loads a tuning file of the default data's data/ini into the settings.
    static bool loadIni(const char* name) {
        std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR "/data/ini/") + name);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        return !s.empty() && SettingsDatabase::Instance().LoadText(s.c_str(), s.size(), "") > 0;
    }
    void place(AI::MatchPlayer* p, float x, float z) { p->body.position = Vector3{x, 0.0f, z}; }
};

} // namespace position_test
