// Every entry of the tables the lower folders call up through is filled in once the program's
// start-up installs them: an entry a folder forgets to install stays neutral and silently drops
// the call, so each table is checked slot by slot against its neutral form.
#include "flow/layer_hooks.h"

#include "anim/instances/transition_hooks.h"
#include "frontend/natives/game_mode_natives.h"
#include "gamedb/game_mode_hooks.h"
#include "match/difficulty.h"
#include "match/match_hooks.h"
#include "match/setpiece_requests.h"
#include "net/net_session.h"
#include "players/team_ai.h"
#include "scene/hud/scoreboard_banner.h"
#include "scene/people/player_render.h"
#include "system/input_hooks.h"
#include "teamai/team_ai_for_players.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Slots = std::vector<uintptr_t>;

// The tables hold function pointers only; read them slot by slot.
template <typename Table> Slots slotsOf(const Table& table) {
    static_assert(sizeof(Table) % sizeof(uintptr_t) == 0);
    Slots slots(sizeof(Table) / sizeof(uintptr_t));
    std::memcpy(slots.data(), &table, sizeof(Table));
    return slots;
}

struct TableCase {
    const char* name;
    void (*reset)();
    Slots (*read)();
};

const TableCase kTables[] = {
    {"match team", [] { AI::MATCH_setTeamHooks(nullptr); },
     [] { return slotsOf(AI::MATCH_teamHooks()); }},
    {"match player states", [] { AI::MATCH_setPlayerStateHooks(nullptr); },
     [] { return slotsOf(AI::MATCH_playerStateHooks()); }},
    {"match flow", [] { AI::MATCH_setFlowHooks(nullptr); },
     [] { return slotsOf(AI::MATCH_flowHooks()); }},
    {"game modes", &GAMEDB_resetModeHooks, [] { return slotsOf(GAMEDB_modeHooks()); }},
    {"input system", &INPUTSYS_resetHooks, [] { return slotsOf(INPUTSYS_hooks()); }},
    {"animation transition table", [] { Animation::ANIM_setTransitionTableHooks(nullptr); },
     [] { return slotsOf(Animation::ANIM_transitionTableHooks()); }},
    {"difficulty", [] { AI::DIFFICULTY_setHooks(nullptr); },
     [] { return slotsOf(AI::DIFFICULTY_hooks()); }},
    {"set-piece requests", [] { AI::SETPIECE_setRequestHooks(nullptr); },
     [] { return slotsOf(AI::SETPIECE_requestHooks()); }},
    {"player render", [] { RMPLAYER_setHooks(nullptr); }, [] { return slotsOf(RMPLAYER_hooks()); }},
    {"score banner's overlay layer", [] { RMSCOREBOARD_setHooks(nullptr); },
     [] { return slotsOf(RMSCOREBOARD_hooks()); }},
    {"network session", [] { NETSESSION_setHooks(nullptr); },
     [] { return slotsOf(NETSESSION_hooks()); }},
    // The story's and the tournament's matches return through the flow's hook objects.
    {"front end's flow hook selectors", [] { GUI_setFlowHookSelectors(GuiFlowHookSelectors{}); },
     [] { return slotsOf(GUI_flowHookSelectors()); }},
};

TEST(LayerHooks, StartUpFillsEveryEntryOfEveryTable) {
    for (const TableCase& t : kTables) {
        t.reset();
        const Slots neutral = t.read();
        FLOW_installLayerHooks();
        const Slots installed = t.read();
        ASSERT_EQ(neutral.size(), installed.size());
        for (size_t i = 0; i < installed.size(); ++i) {
            EXPECT_NE(installed[i], 0u) << t.name << " entry " << i;
            EXPECT_NE(installed[i], neutral[i]) << t.name << " entry " << i << " left neutral";
        }
    }
}

// The player states ask the team AI through its interface, installed at start-up.
TEST(LayerHooks, StartUpInstallsTheTeamAiOfThePlayerStates) {
    AI::PLAYERS_setTeamAi(nullptr);
    EXPECT_EQ(dynamic_cast<AI::TeamAiForPlayers*>(&AI::PLAYERS_teamAi()), nullptr);
    FLOW_installLayerHooks();
    EXPECT_NE(dynamic_cast<AI::TeamAiForPlayers*>(&AI::PLAYERS_teamAi()), nullptr);
}

} // namespace
