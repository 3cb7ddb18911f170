#include "match/rules_clock.h"

#include "match/event_bus.h"
#include "match/match_hooks.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "system/settings_database.h"

namespace rules_clock_detail {
// "NEVERENDING_GAME" (the never-ending soak match): no period ends by time. Read when a period's
// time runs up, not on every step.
bool gNeverending = false;
} // namespace rules_clock_detail

namespace AI {

bool RULES_isLastPeriod(int periodKind, int nextPeriod) {
    if (nextPeriod < 0 || nextPeriod >= PERIOD_COUNT) return true;
    switch (periodKind) {
    case 0:
        return false; // first half: the second follows
    case 2:
    case 3:
        // A tie goes on (extra time, golden goal or shoot-out as the table says).
        return MATCH_state().goals[0] != MATCH_state().goals[1];
    default:
        return true; // 1: last period whatever the score; 4: the shoot-out
    }
}

void RULES_tickClock() {
    MatchState& ms = MATCH_state();
    if (!(ms.rulesFlags & RULESF_CLOCK_RUNNING) || (ms.rulesFlags & RULESF_MATCH_ENDED)) return;
    ms.periodSubTicks += ms.stepTicks;
    while (ms.periodSubTicks >= 50) {
        ms.periodSubTicks -= 50;
        ++ms.periodSeconds;
        ++ms.gameSeconds;
    }
    if (!ms.periodTimeUp && ms.periodSeconds >= ms.periodLength) {
        ms.periodTimeUp = 1;
        ms.rulesFlags |= RULESF_PERIOD_OVER;
        MatchEventRecord record = {};
        record.words[5] = ms.possessingSide;
        MatchEventBus::Fire(108, &record);
        rules_clock_detail::gNeverending =
            SettingsDatabase::Instance().GetInt("NEVERENDING_GAME") != 0;
    }
    // The period ends when the clock has run its minutes and the added time beyond them.
    int regular = 0;
    int added = 0;
    MATCH_getClock(&regular, &added);
    const int minutes = MATCH_periodTable().rows[ms.period].minutes;
    const bool over = minutes > 0 && ms.periodLength > 0
                          ? ms.periodTimeUp && added >= ms.addedSeconds
                          : ms.periodTimeUp;
    if (!over || rules_clock_detail::gNeverending) return;
    ms.holdFlags |= HOLD_HALF_ENDED;
    ms.rulesFlags &= ~static_cast<uint32_t>(RULESF_CLOCK_RUNNING);
    ms.rulesFlags |= RULESF_MATCH_ENDED;
    if (RULES_isLastPeriod(ms.periodKind, ms.nextPeriod)) {
        ms.rulesFlags |= RULESF_FULL_TIME;
        MATCH_flowHooks().fullTime();
    }
}

} // namespace AI
