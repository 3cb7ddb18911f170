// The world update of each frame: records follow substitutions and swaps in the same frame,
// "DISABLE_PLAYERS" hides the people but not the ball, and the clock panel shows only when the
// options, the match kind, the phase and the play mode all allow it.
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_state.h"
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_update.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Player id on each slot of each side. The people hooks and wuTestEntry read it at call time, so
// writing here is enough to change the line-up.
int gWuTestIds[2][11];

// The handle is the address of the slot's id, cast to a player pointer, so it names a slot and not
// a person. It may go back through wuTestIdOf or be compared, but must not be used as a real
// player. A side or index out of range gives null.
AI::MatchPlayer* wuTestPlayerAt(int side, int index) {
    if (side < 0 || side > 1 || index < 0 || index > 10) return nullptr;
    return reinterpret_cast<AI::MatchPlayer*>(&gWuTestIds[side][index]);
}
// Undoes the cast of wuTestPlayerAt and reads the id now on the slot; a null handle gives 0.
int wuTestIdOf(const AI::MatchPlayer* p) {
    return p ? *reinterpret_cast<const int*>(p) : 0;
}
// Compares handles, not ids, so the keeper's role stays with slot 0 whoever stands there.
int wuTestRoleOf(const AI::MatchPlayer* p) {
    // Slot 0 of each side keeps goal.
    for (int side = 0; side < 2; ++side)
        if (p == wuTestPlayerAt(side, 0)) return 0;
    return 5;
}

// Builds the entry from the id now on the slot, so a refill after a change gives the new name: 999
// on slot 4 becomes "P999".
bool wuTestEntry(int side, int slot, MatchSetupPersonEntry* e) {
    *e = MatchSetupPersonEntry{};
    e->playerId = gWuTestIds[side][slot];
    std::snprintf(e->name, sizeof e->name, "P%d", e->playerId);
    e->position = slot == 0 ? 0 : 5;
    e->heightCm = 178;
    e->weightKg = 72;
    return true;
}

// Lookups that find nothing: -1, 0, false or an empty string, so the tests need no data tables.
const MatchSetupTables kWuNoTables = {
    [](int) { return -1; },
    [](int) { return -1; },
    [](int, int, MatchSetupKitRow*, int) { return 0; },
    [](const char*, const char*, int) { return -1; },
    [](const char*, int) { return -1; },
    [](int, int) { return 0; },
    [](int, int*) { return false; },
    [](int, char* out, int) { out[0] = 0; },
};

class WorldUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        MATCHSETUP_resetForTests();
        // Ids run 1 to 11 and 101 to 111, unique and never 0, which rebinding does not accept as a
        // player.
        for (int side = 0; side < 2; ++side)
            for (int slot = 0; slot < 11; ++slot)
                gWuTestIds[side][slot] = side * 100 + slot + 1;
        AI::MatchPeopleHooks people{};
        people.playersOnPitch = [](int) { return 11; };
        people.playerAt = wuTestPlayerAt;
        people.idOf = wuTestIdOf;
        people.roleOf = wuTestRoleOf;
        AI::MATCH_setPeopleHooks(&people);
        static const MatchSetupPeople kPeople = {[](int) { return 11; }, wuTestEntry,
                                                 [](int) { return 0; }};
        MATCHSETUP_setPeople(&kPeople);
        MATCHSETUP_setTables(&kWuNoTables);
        SettingsDatabase::Instance().SetInt("FEATURE_INGAME_LINESMEN_ENABLED", 1);
        SettingsDatabase::Instance().SetInt("FEATURE_INGAME_REFEREE_ENABLED", 1);
        // The hooks, people, tables and settings above come first so that these setup calls
        // already find them.
        MATCHSETUP_initWorldKits();
        MATCHSETUP_initWorld();
    }
    void TearDown() override {
        AI::MATCH_setPeopleHooks(nullptr);
        MATCHSETUP_setPeople(nullptr);
        MATCHSETUP_setTables(nullptr);
        MATCHSETUP_resetForTests();
        MatchEventBus::Clear();
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
    }
};

TEST_F(WorldUpdate, ASubstitutionRebindsTheRecordsInTheSameFrame) {
    MATCHSETUP_updateWorld();
    EXPECT_EQ(gWVWorld.player[4].nPlayerId, 5);
    EXPECT_EQ(gWVWorld.player[4].bOnField, 1);

    // Player 5 goes off for player 999; players 2 and 3 swap places.
    gWuTestIds[0][4] = 999;
    std::swap(gWuTestIds[0][2], gWuTestIds[0][3]);
    // Records 2 and 3 first find their players on each other's slots. Record 4 then finds player 5
    // nowhere, so the side is numbered 0 to 10 again, and records 2, 3 and 4, whose ids no longer
    // fit their slots, are refilled.
    MATCHSETUP_updateWorld();
    const WVPlayer& in = gWVWorld.player[4];
    EXPECT_EQ(in.nPlayerId, 999);
    EXPECT_STREQ(in.szJerseyName, "P999");
    EXPECT_EQ(in.bOnField, 1);
    // Every record of the side now holds the player on its slot.
    for (int r = 0; r < 11; ++r)
        EXPECT_EQ(gWVWorld.player[r].nPlayerId, gWuTestIds[0][gWVWorld.player[r].nSlot]) << r;
    EXPECT_EQ(gWVWorld.player[11].nPlayerId, 101);

    // A keeper sent off and replaced in goal by an outfield player: refilled with gloves.
    gWuTestIds[1][0] = gWuTestIds[1][7];
    gWuTestIds[1][7] = 777;
    // Slot 0 now holds 108 and player 101 is gone, so the side is renumbered and record 11
    // refilled as keeper; record 18 takes 777.
    MATCHSETUP_updateWorld();
    const WVPlayer& keeper = gWVWorld.player[11];
    EXPECT_EQ(keeper.nPlayerId, 108);
    EXPECT_EQ(keeper.bGoalkeeper, 1);
    EXPECT_EQ(keeper.bGlovesEnabled, 1);
    EXPECT_EQ(keeper.nKitIndex, WV_KIT_AWAYGOALIE);
}

TEST_F(WorldUpdate, DisablePlayersHidesPeopleNotTheBall) {
    SettingsDatabase::Instance().SetInt("DISABLE_PLAYERS", 1);
    // With no replay view hooked up each position is the origin, inside the x limit, so the
    // setting alone takes people off.
    MATCHSETUP_updateWorld();
    for (int i = 0; i < kWVPersonCount; ++i)
        EXPECT_EQ(gWVWorld.player[i].bOnField, 0) << i;
    EXPECT_EQ(gWVWorld.ball.bRender, 1);
    // bOnField is worked out afresh on each update, so clearing the setting is enough to bring
    // people back.
    SettingsDatabase::Instance().SetInt("DISABLE_PLAYERS", 0);
    MATCHSETUP_updateWorld();
    for (int i = 0; i < kWVPersonCount; ++i)
        EXPECT_EQ(gWVWorld.player[i].bOnField, 1) << i;
}

// The hook below is a lambda without captures, so its answer has to come from a global.
int gWuTestPlayMode = 0;

TEST_F(WorldUpdate, TheClockPanelShowsOnlyInANormalMatchThatAllowsIt) {
    static const WorldUpdateHooks kHooks = {[] { return gWuTestPlayMode; },
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};
    MATCHSETUP_setWorldUpdateHooks(&kHooks);
    struct Case {
        int indicators, timeDisplay, matchKind, phase, playMode;
        int shown;
    };
    // Each later row changes one column of the first, so a failure points at a single condition.
    const Case cases[] = {
        {1, 1, 0, AI::PHASE_IN_PLAY, 0, 1},  {1, 1, 0, AI::PHASE_THROW_IN, 0, 1},
        {1, 1, 1, AI::PHASE_IN_PLAY, 0, 0},  // a practice kind
        {1, 1, 12, AI::PHASE_IN_PLAY, 0, 0}, // a set-play practice kind
        {0, 1, 0, AI::PHASE_IN_PLAY, 0, 0},  {1, 0, 0, AI::PHASE_IN_PLAY, 0, 0},
        {1, 1, 0, AI::PHASE_KICK_OFF, 0, 0}, {1, 1, 0, AI::PHASE_IN_PLAY, 3, 0}, // paused
    };
    for (const Case& c : cases) {
        SettingsDatabase::Instance().SetInt("OPTIONS/VISUALINDICATORS", c.indicators);
        SettingsDatabase::Instance().SetInt("OPTIONS/TIMEDISPLAY", c.timeDisplay);
        AI::MATCH_resetState();
        AI::MATCH_state().practiceMode = c.matchKind;
        AI::MATCH_state().phase = c.phase;
        gWuTestPlayMode = c.playMode;
        MATCHSETUP_updateWorld();
        EXPECT_EQ(gWVWorld.hud.bShowRadar, c.shown)
            << "indicators " << c.indicators << " time " << c.timeDisplay << " kind " << c.matchKind
            << " phase " << c.phase << " mode " << c.playMode;
        // The pop-ups, the controlled players' markers among them, follow the option.
        EXPECT_EQ(gWVWorld.hud.bPopups, c.indicators);
    }
    MATCHSETUP_setWorldUpdateHooks(nullptr);
    AI::MATCH_resetState();
}

} // namespace
