/*
 * A tackle roll always comes back as 0 with zeroed details, and applying an injury changes
 * nothing.
 */
#include "players/player_injury.h"

namespace AI {

int INJURY_rollForTackle(MatchPlayer*, MatchPlayer*, int* location, int* severity) {
    if (location) *location = 0;
    if (severity) *severity = 0;
    return 0;
}

void INJURY_apply(int, MatchPlayer*, int, int, int, bool) {}

void INJURY_applyFromFoul(int, MatchPlayer*, int, int) {}

} // namespace AI
