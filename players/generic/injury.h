// Injuries after tackles and fouls, and the states that play out a fall or an action before the
// player returns to play (6 playing out an action, 7 falling).
#pragma once

namespace AI {

struct MatchPlayer;

enum InjuryType : int {
    INJURY_NONE = 0,
    INJURY_WINDED = 1,
    INJURY_INJURED = 2,
};

// What a tackle does to its victim: nothing, winded or injured. Location (0 lower, 1 upper
// body) and severity (1-3) are written where given.
int INJURY_rollForTackle(const MatchPlayer* tackler, const MatchPlayer* victim, int* location,
                         int* severity);
// Applies an injury (tackles, situations). A side takes at most 3 injuries unless forced.
void INJURY_apply(int type, MatchPlayer* player, int location, int severity, int value, bool force);
// The same from a foul report, never forced; the incident is logged with the match minute.
void INJURY_applyFromFoul(int type, MatchPlayer* player, int location, int severity);

// States 6 and 7: argument 1 is the number of ticks to play out; in state 7 argument 2 is the
// number of ticks before his body is solid again.
int STATE_playOut(MatchPlayer* player);

} // namespace AI
