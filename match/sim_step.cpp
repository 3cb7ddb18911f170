/*
 * Advances the match by one driver step. MATCH_step decides whether time may pass and hands a
 * fixed-point step to MATCH_tick, which turns it into whole ticks and runs ball, officials, teams,
 * rules and statistics in a fixed order over the shared match and ball state. The order matters,
 * since later stages read what earlier ones left behind. Regions of control are rebuilt in turns,
 * one part per step, unless a full rebuild is pending.
 */
#include "match/sim_step.h"

#include "match/aicmd.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/difficulty.h"
#include "match/hud_feed.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/rules_clock.h"
#include "match/match_hooks.h"
#include "system/settings_database.h"

namespace sim_step_detail {

// All three are null until MATCH_setStepHooks is called. The tick tests the first two before
// calling them; the third is only handed back by its getter.
struct Hooks {
    AI::BallOverrideHook ballOverride;
    AI::AfterStatsHook afterStats;
    AI::HudPersonLookupHook hudPersonLookup;
};
Hooks g_hooks;
// Builds per kind: 0 and 1 for the two sides, 2 for the combined one.
int g_buildCounts[3];

// Phases in which the regions of control are kept up to date step by step.
bool isRegionPhase(int phase) {
    // Phase 7 and anything outside 0 to 11 fall out, and MATCH_tick then asks for a full rebuild
    // instead.
    return (phase >= 0 && phase <= 6) || (phase >= 8 && phase <= 11);
}

// The goalkeeper of a side as the region schedule takes him.
AI::MatchPlayer* sideKeeper(int side) {
    return AI::MATCH_team(side).goalkeeper;
}

} // namespace sim_step_detail

namespace AI {

// Replaces all three hooks together, so a null argument removes the one set before.
void MATCH_setStepHooks(BallOverrideHook ballOverride, AfterStatsHook afterStats,
                        HudPersonLookupHook hudPersonLookup) {
    sim_step_detail::g_hooks = {ballOverride, afterStats, hudPersonLookup};
}

HudPersonLookupHook MATCH_getHudPersonLookup() {
    return sim_step_detail::g_hooks.hudPersonLookup;
}

int MATCH_getGameSpeed() {
    // Read twice per driver call: the two settings are looked up only after the store changed.
    static CachedIntSetting turboMode("AI_UNLOCK/TURBO_MODE");
    static CachedIntSetting gameSpeed("OPTIONS/GAME_SPEED");
    const int base = MATCH_state().baseGameSpeed;
    // Turbo outranks the speed option. With a base of 30 it gives 50; without it, option 0 gives
    // 27, options 2 and 3 give 33, and other values leave 30.
    if (turboMode.Get() != 0) return base + 20;
    switch (gameSpeed.Get()) {
    case 0:
        return base - 3;
    case 2:
    case 3:
        return base + 3;
    default:
        return base;
    }
}

void MATCH_step(int32_t step, int32_t /*timeScale*/) {
    MatchState& ms = MATCH_state();
    // A presentation hold freezes everything below, the HUD countdown included, except in practice
    // mode while a script hold is set too.
    if ((ms.holdFlags & HOLD_PRESENTATION) &&
        !(ms.practiceMode != 0 && (ms.holdFlags & HOLD_SCRIPT)))
        return;
    HUDFEED_countDown();
    // Tested after the countdown, so HUD timers still run down once the match has ended.
    if (ms.rulesFlags & RULESF_MATCH_ENDED) return;
    // Clears the low 8 bits of the 16.16 step: 0x18080 becomes 0x18000, and a step below 0x100
    // becomes 0 and runs no tick. The bits cut off are not carried over.
    const int32_t whole = static_cast<int32_t>(static_cast<uint32_t>(step) & ~0xFFu);
    if (whole > 0) MATCH_tick(whole);
}

// Needs stepTicks already set for this step. A script hold animates referee and linesmen even
// where they are disabled.
void MATCH_stepCharacterAnimations() {
    const MatchState& ms = MATCH_state();
    const bool scene = (ms.holdFlags & HOLD_SCRIPT) != 0;
    MATCH_playerStateHooks().beginBodiesStep(static_cast<float>(ms.stepTicks));
    MATCH_animHooks().beginStep(static_cast<float>(ms.stepTicks), scene || ms.refereeEnabled,
                                scene || ms.linesmenEnabled);
}

void MATCH_checkContactDue() {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    MatchPlayer* contact = nullptr;
    int contactTick = 0;
    if (!MATCH_playerStateHooks().plannedContact(&contact, &contactTick) || !contact) return;
    // A touch planned for the launch tick or before it is the kick that launched the ball (the
    // passer's own), not a contact still to come: judging it would end the offside snapshot
    // that very kick has just taken.
    if (contactTick <= ball.path.launchTick) return;
    // With tick 500 and a launch at 480, planned ticks 481 to 519 pass. The ball must also have
    // been launched after tick 30.
    if (contactTick < ms.tick + 20 && ball.path.launchTick > 30 &&
        MATCH_playerStateHooks().teamHasPendingContact(contact))
        MATCH_onBallContactDue(contact);
}

// Every step computes in plain IEEE single and double arithmetic (SSE2, no contraction), so no
// precision switching is needed for all machines to agree.
void MATCH_tick(int32_t step) {
    MatchState& ms = MATCH_state();

    // Everything written since the last step (controller states, seeds, bindings) runs first.
    AICMD_write(AICMD_END_FRAME, nullptr, 0);

    // The upper 16 bits are whole ticks and the fraction stays for the next call. Steps of 0x18000
    // from an empty accumulator give 1 tick with 0x8000 left, then 2 ticks with nothing left. A
    // call that yields no whole tick ends here, its commands already flushed.
    ms.stepAccum += static_cast<uint32_t>(step);
    const uint32_t whole = ms.stepAccum >> 16;
    if (whole == 0) return;
    ms.stepAccum -= whole << 16;
    ms.stepTicks = static_cast<int32_t>(whole);

    MATCH_stepCharacterAnimations();

    ms.tick += ms.stepTicks;
    if (ms.refereeCountdown > 0) ms.refereeCountdown -= ms.stepTicks;
    ms.stepParity ^= 1;
    ms.stepTarget = nullptr;

    MATCH_teamHooks().controlTick();

    // A hook returning true replaces the ball update and also suppresses the contact resolution
    // further down, so both must follow the same flag.
    bool ballOverridden = false;
    if (sim_step_detail::g_hooks.ballOverride && sim_step_detail::g_hooks.ballOverride())
        ballOverridden = true;
    else
        BALL_update();

    REFEREE_tick();
    LINESMEN_tick();
    OFFICIAL_updateAnimation();

    BallState& ball = BALL_get();
    // Time on the ball counts only for outfield owners in open play.
    if (ms.phase == PHASE_IN_PLAY && ball.owner &&
        !MATCH_teamHooks().playerIsGoalkeeper(ball.owner))
        ms.ownerPossessionTicks += ms.stepTicks;

    MATCH_teamHooks().teamShapeTick(ms.phase);

    if (sim_step_detail::isRegionPhase(ms.phase)) {
        REGION_updateForStep(step);
        HUDFEED_refreshTeammateIndicators();
    } else {
        // The regions go stale in these phases, so the first update after them rebuilds everything
        // at once.
        ms.regionRebuildAll = 1;
    }

    if (ms.phase == PHASE_IN_PLAY) MATCH_teamHooks().positionTickWithSwitching();

    MATCH_playerStateHooks().wallPassTick();

    // The mode lasts only while its starter is the last to have touched the ball; no toucher at
    // all ends it too.
    if (MATCH_teamHooks().sniperModeActive()) {
        MatchPlayer* toucher = ball.lastToucher;
        if (!toucher || toucher != MATCH_teamHooks().sniperStarter())
            MATCH_teamHooks().endSniperMode();
    }

    DIFFICULTY_tick();
    MATCH_playerStateHooks().evalBallTick();

    // Separate loops let both sides finish one stage before either begins the next, so collisions
    // see the states of both teams already run.
    for (int side = 0; side < 2; ++side)
        MATCH_teamHooks().teamTick(side);
    for (int side = 0; side < 2; ++side)
        MATCH_teamHooks().updatePlayerAnimation(side);
    for (int side = 0; side < 2; ++side)
        MATCH_teamHooks().runPlayerStates(side);
    for (int side = 0; side < 2; ++side)
        MATCH_teamHooks().collidePlayers(side);

    if (ms.phase == PHASE_IN_PLAY) MATCH_checkContactDue();

    if (!ballOverridden) BALL_resolvePlayerContacts();

    MATCH_teamHooks().cpuTeamTick();

    for (int side = 0; side < 2; ++side) {
        TeamRecord& team = MATCH_team(side);
        const int sheetFormation = MATCH_teamHooks().sheetFormationId(side);
        // The new id is stored along with the call, so the formation is applied once per change
        // and not on every tick.
        if (sheetFormation != team.formationId) {
            team.formationId = sheetFormation;
            MATCH_teamHooks().applySheetFormation(side);
        }
    }

    // A one-time request: the flag is cleared once both sides are recomputed.
    if (ms.holdFlags & HOLD_DIFFICULTY) {
        RULES_pendingRestartCounters[0] = 0;
        RULES_pendingRestartCounters[1] = 0;
        MATCH_teamHooks().recomputeDifficultyClass(0);
        MATCH_teamHooks().recomputeDifficultyClass(1);
        ms.holdFlags &= ~static_cast<uint32_t>(HOLD_DIFFICULTY);
    }

    // With a loose ball the side that last owned it stays recorded.
    if (ball.owner) {
        const int side = MATCH_teamHooks().playerSideOf(ball.owner);
        if (side == 0 || side == 1) ms.possessingSide = side;
    }

    {
        // A loose ball is credited to its previous owner. Side 2 with index -1 stands for nobody,
        // also when the holder belongs to neither side.
        MatchPlayer* holder = ball.owner ? ball.owner : ball.previousOwner;
        int side = 2;
        int index = -1;
        if (holder) {
            side = MATCH_teamHooks().playerSideOf(holder);
            index = MATCH_teamHooks().playerIndexOf(holder);
            if (side != 0 && side != 1) {
                side = 2;
                index = -1;
            }
        }
        STATS_countZoneTime(ms.stepTicks, side, index, static_cast<int>(ball.position.z));
    }

    HUDFEED_tickStatsBanner(ms.stepTicks);
    MATCH_trackPossession();
    if (sim_step_detail::g_hooks.afterStats) sim_step_detail::g_hooks.afterStats();
    POWERBAR_updateHud();
}

void REGION_setStepUpdates(int on) {
    MatchState& ms = MATCH_state();
    ms.regionStepUpdates = on ? 1 : 0;
    // Switching on drops a pending full rebuild, so the next step continues the rotation.
    if (on) ms.regionRebuildAll = 0;
}

void REGION_rebuildAll() {
    // Braced initialisers run left to right, so side 0 is built before side 1, and both before the
    // combined build that takes their keepers.
    MatchPlayer* keepers[2] = {REGION_buildSide0(), REGION_buildSide1()};
    REGION_buildCombined(keepers);
}

void REGION_updateForStep(int32_t /*step*/) {
    MatchState& ms = MATCH_state();
    if (!ms.regionStepUpdates) return;
    ++ms.regionStepCount;
    if (ms.regionRebuildAll) {
        ms.regionRebuildAll = 0;
        REGION_rebuildAll();
        return;
    }
    // Spreads the work over three steps: count 3 builds side 0, 4 side 1, 5 the combined regions.
    // A full rebuild also advances the count.
    switch (ms.regionStepCount % 3) {
    case 0:
        REGION_buildSide0();
        break;
    case 1:
        REGION_buildSide1();
        break;
    default: {
        // Neither side is built in this step, so the keepers come from the team records.
        MatchPlayer* const keepers[2] = {sim_step_detail::sideKeeper(0),
                                         sim_step_detail::sideKeeper(1)};
        REGION_buildCombined(keepers);
        break;
    }
    }
}

// The diagrams themselves belong to team AI's region geometry; without it a build only returns
// the side's goalkeeper.
MatchPlayer* REGION_buildSide0() {
    // Counted before the hook runs, so a build is counted even when the hook returns no keeper.
    ++sim_step_detail::g_buildCounts[0];
    MatchPlayer* keeper = MATCH_teamHooks().regionRebuildSide0();
    return keeper ? keeper : sim_step_detail::sideKeeper(0);
}

MatchPlayer* REGION_buildSide1() {
    ++sim_step_detail::g_buildCounts[1];
    MatchPlayer* keeper = MATCH_teamHooks().regionRebuildSide1();
    return keeper ? keeper : sim_step_detail::sideKeeper(1);
}

void REGION_buildCombined(MatchPlayer* const keepers[2]) {
    ++sim_step_detail::g_buildCounts[2];
    MATCH_teamHooks().regionRebuildCombined(keepers);
}

int REGION_buildCount(int kind) {
    return kind >= 0 && kind < 3 ? sim_step_detail::g_buildCounts[kind] : 0;
}

void REGION_resetCounts() {
    for (int& count : sim_step_detail::g_buildCounts)
        count = 0;
}

} // namespace AI
