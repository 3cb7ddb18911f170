// The simulation step: the gate that holds it, and the one fixed order in which every part of
// the match world is updated each step. Replays and lockstep network play rely on every machine
// running exactly this order with the same inputs. The step calls the match engine, the player
// states, team AI, human control, the animation system and the crowd directly.
#pragma once
#include <cstdint>

#include "match/hud_feed.h"

namespace AI {

// One step: step is 16.16 (0x10000 one whole step); timeScale is informational.
void MATCH_step(int32_t step, int32_t timeScale);
// The step proper (only from MATCH_step).
void MATCH_tick(int32_t step);
// The contact-due rule of the step (ball in play) applied to the players' planned contact.
void MATCH_checkContactDue();
// Steps per second: the base rate, +20 with "AI_UNLOCK/TURBO_MODE", else by "OPTIONS/GAME_SPEED"
// (0: -3, 2 or 3: +3).
int MATCH_getGameSpeed();

// The outer flow's share of the step (installed by flow before a match; null: none): a replay or
// scene that moves the ball itself, what runs after the statistics, and the HUD's person table.
using BallOverrideHook = bool (*)();
using AfterStatsHook = void (*)();
void MATCH_setStepHooks(BallOverrideHook ballOverride, AfterStatsHook afterStats,
                        HudPersonLookupHook hudPersonLookup);

void MATCH_stepCharacterAnimations();

// A benchmark's watch on the step (null, the game's case: nothing is watched): `stepBegins` as a
// step's bodies begin (the commands written since the step before have run), `enter` before a
// piece of the step runs and `leave` after it. Set it only between steps; any member may be null.
enum MatchStepPiece {
    STEPPIECE_ANIMATION = 1,
    STEPPIECE_PLAYER_STATES,
    STEPPIECE_TEAM_AI,
    STEPPIECE_REGIONS,
    STEPPIECE_COLLISIONS,
    STEPPIECE_CPU_MANAGER,
};
struct MatchStepProbe {
    void (*stepBegins)(float stepTicks);
    void (*enter)(int piece);
    void (*leave)();
};
void MATCH_setStepProbe(const MatchStepProbe* probe);

// Regions of control: one diagram set rebuilt per step in turn, all of them on request (team AI's
// region geometry builds them).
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
