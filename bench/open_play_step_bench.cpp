// One simulation step of a match in open play with both teams of eleven on the pitch, in
// microseconds: the floor each later piece of the match is measured against. The match is set up
// as the match control does it, without animation data (the animation list comes from the flow).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "flow/layer_hooks.h"
#include "flow/match_control.h"
#include "gamedb/team_sheet.h"
#include "match/aicmd.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/sim_step.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"

namespace open_play_step_bench {

// Two sheets of eleven: a goalkeeper, four defenders, four midfielders and two forwards.
void fillTeamSheet() {
    static const int kPositions[11] = {0, 1, 2, 3, 4, 9, 10, 11, 12, 26, 27};
    TeamSheet* sheet = TEAMSHEET_get();
    for (int side = 0; side < 2; ++side) {
        TeamSheetTeam& team = sheet->teams[side];
        team.reset();
        team.teamId = side + 1;
        for (int i = 0; i < 11; ++i) {
            TeamSheetPlayer& slot = team.players[i];
            slot.playerId = 1000 * (side + 1) + i + 1;
            slot.position = slot.inMatchPosition = kPositions[i];
            slot.jerseyNumber = i + 1;
        }
    }
}

void OpenPlayStep(benchmark::State& state) {
    // The match's pools (regions of control among them) come from the memory classes.
    MEM_reset();
    MEM_initmalloc(16 << 20);
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    db.SetInt("NEVERENDING_GAME", 1); // the period's clock never ends the steps being timed
    FLOW_installLayerHooks();
    BE_resetMatchControl();
    AI::AICMD_freeFrameBuffer();
    AI::AICMD_allocFrameBuffer();
    TEAMSHEET_resetForTests();
    fillTeamSheet();
    AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    const uint32_t seed = 1234;
    AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    AI::MATCH_setup();
    AI::MATCH_startPeriod();
    AI::MATCH_setPhase(AI::PHASE_IN_PLAY, 0);
    if (AI::PEOPLE_playersOnPitch(0) != 11 || AI::PEOPLE_playersOnPitch(1) != 11)
        state.SkipWithError("the teams were not placed");
    const AI::MatchState& ms = AI::MATCH_state();
    const int32_t firstTick = ms.tick;
    for (auto _ : state) {
        AI::MATCH_step(0x10000, 0x10000);
        benchmark::ClobberMemory();
    }
    if (ms.phase != AI::PHASE_IN_PLAY) state.SkipWithError("the ball left play");
    if (ms.tick == firstTick) state.SkipWithError("no step ran");
    state.SetLabel("22 players, ball in play");
    AI::MATCH_shutdown();
    AI::AICMD_freeFrameBuffer();
    TEAMSHEET_resetForTests();
}
BENCHMARK(OpenPlayStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace open_play_step_bench

BENCHMARK_MAIN();
