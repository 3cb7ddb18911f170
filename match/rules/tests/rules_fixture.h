// Two sides of eleven real match players on the team records (side 0 attacks +z), the team sheet
// behind them for the statistics, the referee's listeners subscribed and the layers above the
// match left out (neutral hooks), so the rules run on their own.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "flow/layer_hooks.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/people_fixture.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace rules_test {

// The log is one global shared by the tests in a program, so SetUp has to empty it or posted would
// answer for an earlier test.
inline std::vector<int> gEvents;

inline void record(int id, const void*) {
    gEvents.push_back(id);
}

// Stops at the first match, so an event fired twice looks the same as one fired once; count the
// entries in gEvents when the number matters.
inline bool posted(int id) {
    for (int e : gEvents)
        if (e == id) return true;
    return false;
}

class RulesTest : public ::testing::Test {
  protected:
    // The fixture owns the players and the team records hold bare pointers into this array, so the
    // records must not be used once the fixture is gone.
    AI::MatchPlayer men[2][11];

    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        const std::string tuning = ball_test::readTuningText();
        SettingsDatabase::Instance().LoadText(tuning.c_str(), tuning.size(), "");
        TEAMSHEET_resetForTests();
        MatchEventBus::Clear();
        AI::MATCH_setTeamHooks(nullptr);
        AI::MATCH_setPlayerStateHooks(nullptr);
        AI::BALL_setWorldHooks(nullptr);
        AI::MATCH_setPeopleHooks(nullptr);
        AI::AICMD_freeFrameBuffer();
        AI::AICMD_allocFrameBuffer();
        AI::MATCH_resetState();
        AI::FIELD_reset();
        GAMERAND_reset();
        // A fixed seed keeps the random draws the same from run to run.
        GAMERAND_seed(99);
        people_test::buildSquads();
        AI::STATS_reset();
        AI::BALL_init();
        AI::MatchState& ms = AI::MATCH_state();
        ms.sideDirection[0] = AI::END_NEG_Z;
        ms.sideDirection[1] = AI::END_POS_Z;
        for (int side = 0; side < 2; ++side) {
            AI::TeamRecord& team = AI::MATCH_team(side);
            team.side = side;
            team.direction = ms.sideDirection[side];
            team.count = 11;
            for (int i = 0; i < 11; ++i) {
                AI::MatchPlayer& p = men[side][i];
                p = AI::MatchPlayer{};
                p.index = i;
                p.side = side;
                // Player 0 takes role 0 and becomes the team's goalkeeper below; the other ten
                // share role 5.
                p.role = i == 0 ? 0 : 5;
                p.rosterIndex = i;
                p.playerId = people_test::idOf(side, i);
                p.fitness = 1.0f;
                p.stamina = 1.0f;
                // Each side stands in its own half, in five rows from 200 to 1400 off the centre
                // line. For i = 7 the row is 200 + 300 * 2 = 800, so z is -800 for side 0 and 800
                // for side 1, with x = 300.
                const float z = (side == 0 ? -1.0f : 1.0f) * (200.0f + 300.0f * (i % 5));
                p.body.position = {static_cast<float>(i * 150 - 750), 0.0f, z};
                team.players[i] = &p;
            }
            team.goalkeeper = &men[side][0];
            team.opponent = &AI::MATCH_team(1 - side);
        }
        AI::REF_initBadDecisions();
        // Each test starts a fresh match: no foul temperature carried over from the last one.
        AI::REFEREE_clearDecays();
        AI::REF_setRestartsTakenByPlayers(false);
        AI::REF_registerListeners();
        // The recorder is subscribed after the referee's own listeners. Event 61 is left out, so
        // posted(61) is false even when that event was fired.
        for (int id = 0; id < MatchEventBus::kEventCount; ++id)
            if (id != 61) MatchEventBus::Subscribe(id, 0, &record);
        gEvents.clear();
        ms.phase = AI::PHASE_IN_PLAY;
    }
    void TearDown() override {
        MatchEventBus::Clear();
        AI::BALL_shutdown();
        AI::AICMD_freeFrameBuffer();
        // Assigning empty records drops the pointers into men, since the records outlive this
        // fixture object.
        AI::MATCH_team(0) = AI::TeamRecord{};
        AI::MATCH_team(1) = AI::TeamRecord{};
        FLOW_installLayerHooks();
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
    }
    static void set(const char* key, int value) { SettingsDatabase::Instance().SetInt(key, value); }
    AI::MatchPlayer* man(int side, int i) { return &men[side][i]; }
};

} // namespace rules_test
