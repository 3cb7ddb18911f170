// The presentation as the game flow sees it.
#pragma once
#include <cstdint>

// 16.16: the replay manager's playback speed while a replay plays back, otherwise 1.0.
int32_t PRES_getReplaySpeed();
