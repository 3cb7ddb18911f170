// The rules clock: turns ticks into seconds of the running period, posts event 108 when the
// period's length is reached, and ends the period once its added time is played too. At the end
// of the last period it ends the match (rules flags 0x20 | 0x10, exit code 2); otherwise it halts
// the step (0x20) so the match control starts the next period.
#pragma once

namespace AI {
void RULES_tickClock();
// True when the match is over after a period of this kind ended and nextPeriod is the index of
// the period that would follow.
bool RULES_isLastPeriod(int periodKind, int nextPeriod);
} // namespace AI
