// The rules clock: turns ticks into seconds of the running period, posts event 108 when the
// period's length is reached and, from then on, event 49 at every call, on which the referee
// decides whether play goes on or the period ends (match/rules/).
#pragma once

namespace AI {
// Advances the clock by a number of ticks (1 from the referee tick each step). Nothing while the
// clock is stopped or held, nor while the ball is dead with "OPTIONS/CLOCK" 1.
void RULES_tickClock(int ticks = 1);
// Ticks of one game second: 50, or 70 with "UNLOCKABLES/TURBO_MODE".
int RULES_ticksPerSecond();
} // namespace AI
