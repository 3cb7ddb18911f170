// The clock the animated environment (nets, rain, flags, particles) follows: the loop's tick, 60
// a second, in live play and the replay's playback time while a replay plays.
#pragma once
#include <cstdint>

// The loop's tick through the installed hook; without one, the match's time in sixtieths, so a
// headless match moves its nets and rain on the simulation's clock.
int32_t RMENV_tick();
bool RMENV_replayPlaying();
// The replay's playback time in sixtieths (0 without a replay).
float RMENV_replayTime();
