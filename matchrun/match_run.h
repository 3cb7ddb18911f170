// The match's run from entry to shut-down: the start-up at match entry, the set-up of a match and
// of each period, the match's listeners and the shut-down. They place the teams and reset team AI,
// human control, the player states, the animation system and the crowd directly; the match
// engine's own share stays in match/ (match_setup.h).
#pragma once
#include <cstddef>

namespace AI {

// Initialisation at match entry: the character objects a, b, c for the animation start-up, an
// unused 0, the stadium or advertising-board number, the online flag, and the animation list read
// ahead (last, of lastSize bytes, or null; the animation start-up owns and frees it).
void MATCH_init(const void* a, const void* b, const void* c, int unused, int stadium, int online,
                void* last, size_t lastSize = 0);
void MATCH_setup();
void MATCH_startPeriod();
void MATCH_shutdown();
// The match's built-in listeners on the event bus (the crowd, the officials, the players' turns),
// at match entry.
void MATCH_registerListeners();

} // namespace AI
