// One simulation step of a match in open play with both teams of eleven on the pitch, in
// microseconds: the floor each later piece of the match is measured against. The match is set up
// as the match control does it, once without animation data and once with the default bank built
// from the catalogue of the source tree, so that every player's body runs on his animation
// controller.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "flow/layer_hooks.h"
#include "flow/match_control.h"
#include "anim/motion/motion_source.h"
#include "gamedb/team_sheet.h"
#include "match/aicmd.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "matchrun/match_run.h"
#include "match/match_state.h"
#include "matchrun/match_step.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

#include <cstring>
#include <string>
#include <vector>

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

// The default bank as the flow hands it to the match (a block it takes over), with its motion
// sources; null without the catalogue.
void* defaultAnimationList(size_t* size, Animation::ProceduralMotionLibrary* motions) {
    Tools::AnimCatalogue catalogue;
    std::string error;
    std::vector<uint8_t> bank, sources;
    if (!Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt", &catalogue,
                                  &error) ||
        !Tools::buildAnimBank(catalogue.bank, &bank, nullptr, &error))
        return nullptr;
    Tools::buildMotionSources(catalogue.motions, &sources);
    if (!motions->Load(sources.data(), sources.size())) return nullptr;
    void* block = MEM_alloc("bench animlist", int(bank.size()), 0);
    std::memcpy(block, bank.data(), bank.size());
    *size = bank.size();
    return block;
}

void OpenPlayStep(benchmark::State& state) {
    const bool animated = state.range(0) != 0;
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
    Animation::ProceduralMotionLibrary motions;
    size_t listSize = 0;
    void* list = animated ? defaultAnimationList(&listSize, &motions) : nullptr;
    if (animated && !list) state.SkipWithError("no default bank");
    AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, list, listSize);
    if (animated) Animation::SetMotionLibrary(&motions);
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
    state.SetLabel(animated ? "22 players on their controllers, ball in play"
                            : "22 players without animation data, ball in play");
    AI::MATCH_shutdown();
    if (animated) Animation::SetMotionLibrary(nullptr);
    AI::AICMD_freeFrameBuffer();
    TEAMSHEET_resetForTests();
}
BENCHMARK(OpenPlayStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace open_play_step_bench

BENCHMARK_MAIN();
