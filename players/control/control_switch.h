// Control switching: when a human-controlled player can no longer usefully be controlled, his
// controller moves to the best team-mate; the team-mate in a direction at a preferred distance;
// and how long a player needs to turn and run to a point.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// 0 no switch for this player, 1 a team-mate was chosen (control moved when doIt), 2 nobody but
// the player himself qualifies.
int CONTROL_switchToBest(MatchPlayer* player, bool doIt);
// Modes 0-5 and 7 (row 1 with 4 x mode7Distance as the preferred distance); null when nobody
// qualifies.
MatchPlayer* PLAYER_findTeammateInDirection(MatchPlayer* player, const Vector3& from,
                                            float direction, int mode, float mode7Distance,
                                            bool anyDirection);
float PLAYER_estimateTurnAndRunTime(float distance, float targetHeading, float currentHeading,
                                    float speed, float topSpeed);

} // namespace AI
