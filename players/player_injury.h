// Injuries from challenges: the roll a tackle makes on its victim and the application of an
// injury. Least bodies until injuries are built: nobody is hurt.
#pragma once

namespace AI {

struct MatchPlayer;

// 0 nothing, 1 winded, 2 injured; the location and severity when asked (either may be null).
int INJURY_rollForTackle(MatchPlayer* tackler, MatchPlayer* victim, int* location, int* severity);
void INJURY_apply(int type, MatchPlayer* player, int location, int severity, int incident,
                  bool force);
void INJURY_applyFromFoul(int type, MatchPlayer* player, int location, int severity);

} // namespace AI
