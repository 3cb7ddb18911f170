// The simulation step: the gate that holds it, and the one fixed order in which every part of
// the match world is updated each step. Replays and lockstep network play rely on every machine
// running exactly this order with the same inputs.
#pragma once
#include <cstdint>

namespace AI {

// One step: step is 16.16 (0x10000 one whole step); timeScale is informational.
void MATCH_step(int32_t step, int32_t timeScale);
// The step proper (only from MATCH_step).
void MATCH_tick(int32_t step);
// The contact-due rule of the step (ball in play): the player whose planned touch on the ball is
// less than 20 ticks away, while his side has a contact pending, is judged for offside.
void MATCH_checkContactDue();
// Steps per second: the base rate, +20 with "AI_UNLOCK/TURBO_MODE", else by "OPTIONS/GAME_SPEED"
// (0: -3, 2 or 3: +3).
int MATCH_getGameSpeed();

using BallOverrideHook = bool (*)();
using AfterStatsHook = void (*)();
using HudPersonLookupHook = int (*)(int side, int playerId);
void MATCH_setStepHooks(BallOverrideHook ballOverride, AfterStatsHook afterStats,
                        HudPersonLookupHook hudPersonLookup);
HudPersonLookupHook MATCH_getHudPersonLookup();

void MATCH_stepCharacterAnimations();

// Regions of control: one diagram set rebuilt per step in turn, all of them on request.
void REGION_updateForStep(int32_t step);
void REGION_setStepUpdates(int on);
void REGION_rebuildAll();
struct MatchPlayer;
MatchPlayer* REGION_buildSide0();
MatchPlayer* REGION_buildSide1();
void REGION_buildCombined(MatchPlayer* const keepers[2]);
// Diagram builds made so far, by kind (0 side 0, 1 side 1, 2 combined); for the schedule's tests.
int REGION_buildCount(int kind);
void REGION_resetCounts();

} // namespace AI
