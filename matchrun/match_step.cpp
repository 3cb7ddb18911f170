/*
 * Advances the match in steps of whole ticks. MATCH_step applies the holds and the match-ended
 * flag, then MATCH_tick turns fixed-point time into ticks and runs animation, control, ball,
 * officials, team AI, player states, collisions and statistics in a fixed order. The stages
 * communicate mainly through MatchState and the ball record, so moving one changes what the later
 * ones see. The regions of control are too spread over steps, one diagram at a time, unless a full
 * rebuild is requested. An optional probe brackets pieces of the step, and hooks can replace the
 * ball update or follow the statistics.
 */
#include "matchrun/match_step.h"

#include "anim/anim_services.h"
#include "audio/crowd/crowd_excitement.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "teamai/human/controller.h"
#include "teamai/human/sniper.h"
#include "teamai/pass/regions.h"
#include "teamai/team_services.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/difficulty.h"
#include "match/hud_feed.h"
#include "match/match_services.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/rules_clock.h"
#include "system/settings_database.h"

namespace match_step_detail {

// Either hook may be null; MATCH_tick tests each before calling it.
struct Hooks {
    AI::BallOverrideHook ballOverride;
    AI::AfterStatsHook afterStats;
};
Hooks g_hooks;
// Builds of side 0, side 1 and the combined diagram, in the order REGION_buildCount takes its
// kind.
int g_buildCounts[3];
const AI::MatchStepProbe* g_probe = nullptr;

// Runs one piece of the step, timed when a probe is set.
template <typename F> inline void piece(int id, F&& run) {
    // The pointer is copied first, so enter and leave reach the same probe even if the piece
    // itself sets another.
    const AI::MatchStepProbe* const probe = g_probe;
    if (probe && probe->enter) probe->enter(id);
    run();
    if (probe && probe->leave) probe->leave();
}

// Phases in which the regions of control are kept up to date step by step.
bool isRegionPhase(int phase) {
    // Phase 7 and those from 12 up are left out; MATCH_tick requests a full rebuild while in them.
    return (phase >= 0 && phase <= 6) || (phase >= 8 && phase <= 11);
}

// The goalkeeper of a side as the region schedule takes him.
AI::MatchPlayer* sideKeeper(int side) {
    return AI::MATCH_team(side).goalkeeper;
}

} // namespace match_step_detail

namespace AI {

void MATCH_setStepHooks(BallOverrideHook ballOverride, AfterStatsHook afterStats,
                        HudPersonLookupHook hudPersonLookup) {
    match_step_detail::g_hooks = {ballOverride, afterStats};
    HUDFEED_setPersonLookup(hudPersonLookup);
}

int MATCH_getGameSpeed() {
    // Read twice per driver call: the two settings are looked up only after the store changed.
    static CachedIntSetting turboMode("AI_UNLOCK/TURBO_MODE");
    static CachedIntSetting gameSpeed("OPTIONS/GAME_SPEED");
    const int base = MATCH_state().baseGameSpeed;
    // Turbo wins over the speed option. With a base of 50 it gives 70; otherwise option 0 gives
    // 47, options 2 and 3 give 53, and anything else 50.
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
    // A presentation hold stops everything, the HUD countdown included, except in practice with a
    // script hold. After the match has ended the countdown still runs, but no tick does.
    if ((ms.holdFlags & HOLD_PRESENTATION) &&
        !(ms.practiceMode != 0 && (ms.holdFlags & HOLD_SCRIPT)))
        return;
    HUDFEED_countDown();
    if (ms.rulesFlags & RULESF_MATCH_ENDED) return;
    // The low eight bits are dropped, not carried over: 0x10080 becomes 0x10000. A step below
    // 0x100, or a negative one, runs no tick.
    const int32_t whole = static_cast<int32_t>(static_cast<uint32_t>(step) & ~0xFFu);
    if (whole > 0) MATCH_tick(whole);
}

void MATCH_stepCharacterAnimations() {
    const MatchState& ms = MATCH_state();
    // A scripted scene animates the referee and linesmen even where the settings switch them off.
    const bool scene = (ms.holdFlags & HOLD_SCRIPT) != 0;
    using match_step_detail::piece;
    if (const MatchStepProbe* probe = match_step_detail::g_probe; probe && probe->stepBegins)
        probe->stepBegins(static_cast<float>(ms.stepTicks));
    piece(STEPPIECE_ANIMATION, [&] {
        PLAYER_beginBodiesStep(static_cast<float>(ms.stepTicks));
        ANIM_beginStep(static_cast<float>(ms.stepTicks), scene || ms.refereeEnabled,
                       scene || ms.linesmenEnabled);
    });
}

void MATCH_checkContactDue() {
    MatchPlayer* contact = nullptr;
    int contactTick = 0;
    if (!PLAYER_getPlannedContact(&contact, &contactTick) || !contact) return;
    MATCH_judgeContactDue(contact, contactTick, PLAYER_teamHasPendingContact(contact));
}

// Every step computes in plain IEEE single and double arithmetic (SSE2, no contraction), so no
// precision switching is needed for all machines to agree.
void MATCH_tick(int32_t step) {
    using match_step_detail::piece;
    MatchState& ms = MATCH_state();

    // Everything written since the last step (controller states, seeds, bindings) runs first.
    AICMD_write(AICMD_END_FRAME, nullptr, 0);

    // Time is 16.16 fixed point. A remainder of 0x8000 plus a step of 0x14000 makes 0x1C000: one
    // tick runs and 0xC000 waits for the next call. When no whole tick is due, the sum is kept and
    // only the commands above have been run.
    ms.stepAccum += static_cast<uint32_t>(step);
    const uint32_t whole = ms.stepAccum >> 16;
    if (whole == 0) return;
    ms.stepAccum -= whole << 16;
    ms.stepTicks = static_cast<int32_t>(whole);

    MATCH_stepCharacterAnimations();

    ms.tick += ms.stepTicks;
    // Can pass zero when a step covers several ticks: 1 less 2 leaves -1.
    if (ms.refereeCountdown > 0) ms.refereeCountdown -= ms.stepTicks;
    ms.stepParity ^= 1;
    ms.stepTarget = nullptr;

    piece(STEPPIECE_TEAM_AI, [] { CONTROL_tick(); });

    bool ballOverridden = false;
    // When the hook returns true it has taken over the ball for this step, so the contact
    // resolution further down is skipped as well.
    if (match_step_detail::g_hooks.ballOverride && match_step_detail::g_hooks.ballOverride())
        ballOverridden = true;
    else
        BALL_update();

    REFEREE_tick();
    LINESMEN_tick();
    OFFICIAL_updateAnimation();

    BallState& ball = BALL_get();
    // Possession by a goalkeeper is not counted. MATCH_startPeriod sets the count back to zero.
    if (ms.phase == PHASE_IN_PLAY && ball.owner && !PLAYER_isGoalkeeper(ball.owner))
        ms.ownerPossessionTicks += ms.stepTicks;

    piece(STEPPIECE_TEAM_AI, [&] { TEAMSHAPE_tick(ms.phase); });

    if (match_step_detail::isRegionPhase(ms.phase)) {
        REGION_updateForStep(step);
        HUDFEED_refreshTeammateIndicators();
    } else {
        // The diagrams are not updated in these phases, so the first step back in a region phase
        // has to rebuild all three.
        ms.regionRebuildAll = 1;
    }

    if (ms.phase == PHASE_IN_PLAY) piece(STEPPIECE_TEAM_AI, [] { POSITION_tickWithSwitching(); });

    piece(STEPPIECE_PLAYER_STATES, [] { WALLPASS_tick(); });

    if (PASS_isSniperModeActive()) {
        MatchPlayer* toucher = ball.lastToucher;
        // Sniper mode lasts only while its holder is the last player to have touched the ball.
        if (!toucher || toucher != PASS_getSniperHolder()) PASS_endSniperMode();
    }

    DIFFICULTY_tick();
    piece(STEPPIECE_PLAYER_STATES, [] { EVALBALL_tick(); });

    // Each stage finishes for both sides before the next begins, so side 0's player states do not
    // run ahead of side 1's team AI and animation.
    for (int side = 0; side < 2; ++side)
        piece(STEPPIECE_TEAM_AI, [side] { TEAM_tick(side); });
    for (int side = 0; side < 2; ++side)
        piece(STEPPIECE_ANIMATION, [side] { TEAM_updatePlayerAnimation(side); });
    for (int side = 0; side < 2; ++side)
        piece(STEPPIECE_PLAYER_STATES, [side] { TEAM_runPlayerStates(side); });
    for (int side = 0; side < 2; ++side)
        piece(STEPPIECE_COLLISIONS, [side] { TEAM_collidePlayers(side); });

    // Judged after player states and collisions, so that it sees the planned contact as they left
    // it.
    if (ms.phase == PHASE_IN_PLAY) MATCH_checkContactDue();

    if (!ballOverridden) BALL_resolvePlayerContacts();

    piece(STEPPIECE_CPU_MANAGER, [] { CPUTEAM_tick(); });

    for (int side = 0; side < 2; ++side) {
        TeamRecord& team = MATCH_team(side);
        const int sheetFormation = TEAMSHEET_formationId(side);
        // The sheet is applied only when its formation differs from the team's. As this follows
        // the CPU manager, a change he makes to the sheet takes effect in the same step.
        if (sheetFormation != team.formationId) {
            team.formationId = sheetFormation;
            TEAM_applySheetFormation(side);
        }
    }

    // The flag is a one-time request, cleared once the difficulty classes have been recomputed.
    if (ms.holdFlags & HOLD_DIFFICULTY) {
        RULES_pendingRestartCounters[0] = 0;
        RULES_pendingRestartCounters[1] = 0;
        TEAM_recomputeDifficultyClass(0);
        TEAM_recomputeDifficultyClass(1);
        ms.holdFlags &= ~static_cast<uint32_t>(HOLD_DIFFICULTY);
    }

    if (ball.owner) {
        const int side = PLAYER_sideOf(ball.owner);
        // With the ball loose, the side that last had it stays the possessing side.
        if (side == 0 || side == 1) ms.possessingSide = side;
    }

    {
        // A loose ball is credited to its previous owner. Side 2 with index -1 stands for no
        // usable holder, so the time is still passed on without a player.
        MatchPlayer* holder = ball.owner ? ball.owner : ball.previousOwner;
        int side = 2;
        int index = -1;
        if (holder) {
            side = PLAYER_sideOf(holder);
            index = PLAYER_indexOf(holder);
            if (side != 0 && side != 1) {
                side = 2;
                index = -1;
            }
        }
        STATS_countZoneTime(ms.stepTicks, side, index, static_cast<int>(ball.position.z));
    }

    HUDFEED_tickStatsBanner(ms.stepTicks);
    POSSESSION_update();
    if (match_step_detail::g_hooks.afterStats) match_step_detail::g_hooks.afterStats();
    POWERBAR_updateHud();
}

void REGION_setStepUpdates(int on) {
    MatchState& ms = MATCH_state();
    ms.regionStepUpdates = on ? 1 : 0;
    // Switching on drops a pending full rebuild, so the one-per-step rotation carries on from the
    // current count.
    if (on) ms.regionRebuildAll = 0;
}

void REGION_rebuildAll() {
    // The sides must be built first, since the combined diagram takes the keepers they return. The
    // braces guarantee that side 0 is built before side 1.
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
    // The count goes up before it is used, so from zero the order is side 1, combined, side 0, and
    // each diagram is renewed every third step. A full rebuild also uses up a count.
    switch (ms.regionStepCount % 3) {
    case 0:
        REGION_buildSide0();
        break;
    case 1:
        REGION_buildSide1();
        break;
    default: {
        MatchPlayer* const keepers[2] = {match_step_detail::sideKeeper(0),
                                         match_step_detail::sideKeeper(1)};
        REGION_buildCombined(keepers);
        break;
    }
    }
}

// The diagrams themselves belong to team AI's region geometry; a build that used no goalkeeper
// returns the side's own.
MatchPlayer* REGION_buildSide0() {
    ++match_step_detail::g_buildCounts[0];
    MatchPlayer* keeper = nullptr;
    match_step_detail::piece(STEPPIECE_REGIONS, [&] { keeper = REGION_rebuildSide0(); });
    return keeper ? keeper : match_step_detail::sideKeeper(0);
}

MatchPlayer* REGION_buildSide1() {
    ++match_step_detail::g_buildCounts[1];
    MatchPlayer* keeper = nullptr;
    match_step_detail::piece(STEPPIECE_REGIONS, [&] { keeper = REGION_rebuildSide1(); });
    return keeper ? keeper : match_step_detail::sideKeeper(1);
}

void REGION_buildCombined(MatchPlayer* const keepers[2]) {
    ++match_step_detail::g_buildCounts[2];
    match_step_detail::piece(STEPPIECE_REGIONS, [keepers] { REGION_rebuildCombined(keepers); });
}

void MATCH_setStepProbe(const MatchStepProbe* probe) {
    // The pointer is kept, not the contents, so the probe must outlive its use here; null ends the
    // timing.
    match_step_detail::g_probe = probe;
}

int REGION_buildCount(int kind) {
    return kind >= 0 && kind < 3 ? match_step_detail::g_buildCounts[kind] : 0;
}

void REGION_resetCounts() {
    // Leaves regionStepCount alone, so clearing the counts does not disturb the rotation.
    for (int& count : match_step_detail::g_buildCounts)
        count = 0;
}

} // namespace AI
