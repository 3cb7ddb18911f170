/*
 * Carries leftover ticks from call to call, pays them out as whole seconds of both the period and
 * the match, and applies a stamina event to both sides for each one. Once the period's length is
 * reached, the periodTimeUp latch keeps event 108 to a single firing, while event 49 can repeat.
 */
#include "match/rules_clock.h"

#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "system/settings_database.h"

namespace AI {

int RULES_ticksPerSecond() {
    static CachedIntSetting turbo("UNLOCKABLES/TURBO_MODE");
    return turbo.Get() != 0 ? 70 : 50;
}

void RULES_tickClock(int ticks) {
    static CachedIntSetting clockOption("OPTIONS/CLOCK");
    static CachedIntSetting neverending("NEVERENDING_GAME");
    MatchState& ms = MATCH_state();
    if (ms.rulesFlags & (RULESF_CLOCK_STOPPED | RULESF_CLOCK_HELD | RULESF_MATCH_ENDED)) return;
    if ((ms.rulesFlags & RULESF_BALL_DEAD) && clockOption.Get() == 1) return;
    ms.periodSubTicks += ticks;
    // Every game second takes the whole threshold, so the turbo setting slows the clock for the
    // whole match and not only for its first second.
    const int threshold = RULES_ticksPerSecond();
    // The remainder is kept for the next call: at a threshold of 50, 48 stored ticks plus 5 give
    // one second and leave 3.
    while (ms.periodSubTicks >= threshold) {
        ms.periodSubTicks -= threshold;
        ++ms.periodSeconds;
        ++ms.gameSeconds;
        TEAM_applyStaminaEvent(0, STAMINA_SECOND);
        TEAM_applyStaminaEvent(1, STAMINA_SECOND);
    }
    if (ms.periodSeconds < ms.periodLength) return;
    if (!ms.periodTimeUp) {
        ms.periodTimeUp = 1;
        ms.rulesFlags |= RULESF_PERIOD_OVER;
        MatchEventRecord record = {};
        record.words[5] = ms.possessingSide;
        MatchEventBus::Fire(108, &record);
    }
    if (neverending.Get() == 0 && (ms.practiceMode == 0 || ms.practiceMode == 2))
        MatchEventBus::Fire(49);
}

} // namespace AI
