// Two sides of eleven players on the team records with their animation controllers, the default
// animation bank and the ball, stepped as the match steps its players: the bodies begin the step,
// the ball moves, then each player's animation upkeep and state handler. Side 0 attacks +z.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "players/tests/scripted_team_ai.h"
#include "anim/control/player_controller.h"
#include "anim/tests/default_anim_data.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/body_contact.h"
#include "match/rules/player_collision.h"
#include "match/tests/ball_fixture.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "players/team_orders.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/team_records.h"

namespace state_test {

inline std::vector<int> gEvents;
inline void record(int id, const void*) {
    gEvents.push_back(id);
}
inline int countOf(int id) {
    int n = 0;
    for (int e : gEvents)
        n += e == id;
    return n;
}

class StateTest : public ::testing::Test {
  protected:
    AI::MatchPlayer men[2][11];

    void SetUp() override {
        ASSERT_TRUE(anims_.Start());
        const std::string tuning = ball_test::readTuningText();
        SettingsDatabase::Instance().LoadText(tuning.c_str(), tuning.size(), "");
        for (const char* name : {"players.ini", "player_states.ini"}) {
            std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/" + name);
            std::stringstream text;
            text << in.rdbuf();
            const std::string t = text.str();
            ASSERT_FALSE(t.empty()) << name;
            SettingsDatabase::Instance().LoadText(t.c_str(), t.size(), "");
        }
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        AI::FIELD_reset();
        GAMERAND_reset();
        GAMERAND_seed(7);
        AI::BALL_init();
        AI::MatchState& ms = AI::MATCH_state();
        ms.sideDirection[0] = AI::END_NEG_Z;
        ms.sideDirection[1] = AI::END_POS_Z;
        for (int side = 0; side < 2; ++side) {
            AI::TeamRecord& team = AI::MATCH_team(side);
            team.side = side;
            team.direction = ms.sideDirection[side];
            team.count = 11;
            team.opponent = &AI::MATCH_team(1 - side);
            for (int i = 0; i < 11; ++i) {
                AI::MatchPlayer& p = men[side][i];
                p = AI::MatchPlayer{};
                p.index = i;
                p.side = side;
                p.role = i == 0 ? 0 : 5;
                p.rosterIndex = i;
                p.playerId = 100 * side + i + 1;
                p.fitness = p.stamina = 1.0f;
                p.formationSlot = i;
                p.callbackTick = -1;
                p.previousState = -1;
                p.body.maxSpeed = 9.0f;
                const float z = (side == 0 ? -1.0f : 1.0f) * (300.0f + 250.0f * (i % 4));
                p.body.position = {float(i * 160 - 800), 0.0f, z};
                p.body.facing = side == 0 ? 0.0f : -0.5f;
                team.players[i] = &p;
            }
            team.goalkeeper = &men[side][0];
        }
        // The men here have no posed bodies for the ball to strike. A suite run before in the same
        // process may have left the game's bone source and placer installed (a fixture that
        // installs the program's hooks when it ends); with them the ball glances off the feet of
        // a receiver before his trap takes it, and the result would hang on the order of suites.
        AI::BODY_setBoneSource(nullptr);
        AI::BODY_setPlacer(nullptr);
        AI::BODY_setDeflection(nullptr);
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int side) { return AI::MATCH_team(side).count; };
        hooks.playerAt = [](int side, int i) { return AI::TEAM_playerAt(side, i); };
        AI::MATCH_setPeopleHooks(&hooks);
        AI::PLAYER_createAnimControllers();
        // The team AI's orders and a person's controls answer as in a match; the ball carrier's,
        // the challenges' and the goalkeeper's concerns stay neutral, so a state is tested alone.
        AI::TEAMAI_installPlayerTeamAi();
        AI::BALLCONTROL_setHooks(nullptr);
        AI::TACKLE_setTeamHooks(nullptr);
        AI::TACKLE_setHumanHooks(nullptr);
        AI::SKILL_setTeamHooks(nullptr);
        AI::KEEPER_setTeamHooks(nullptr);
        for (int id = 0; id < MatchEventBus::kEventCount; ++id)
            MatchEventBus::Subscribe(id, 0, &record);
        gEvents.clear();
    }
    void TearDown() override {
        AI::PLAYERS_setTeamServices(nullptr);
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        MatchEventBus::Clear();
        AI::BALL_shutdown();
        AI::MATCH_team(0) = AI::TeamRecord{};
        AI::MATCH_team(1) = AI::TeamRecord{};
        anims_.Stop();
        SettingsDatabase::Instance().ResetForTests();
    }
    AI::MatchPlayer* man(int side, int i) { return &men[side][i]; }
    static void set(const char* key, int value) { SettingsDatabase::Instance().SetInt(key, value); }

    // One simulation step of the players and the ball.
    void step() {
        AI::MatchState& ms = AI::MATCH_state();
        ms.stepTicks = 1;
        AI::PLAYER_beginBodiesStep(1.0f);
        AI::BALL_update();
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i) {
                AI::MatchPlayer& p = men[side][i];
                ++p.stateTicks;
                if (p.stateTimer > 0) --p.stateTimer;
                AI::PLAYER_updateLocomotion(&p);
                AI::PLAYER_stepState(&p);
            }
        AI::BALL_resolvePlayerContacts();
        ++ms.tick;
    }
    template <typename Until> int run(Until until, int most) {
        for (int n = 0; n < most; ++n) {
            if (until()) return n;
            step();
        }
        return -1;
    }

  private:
    anim_data::DefaultAnimations anims_;
};

} // namespace state_test
