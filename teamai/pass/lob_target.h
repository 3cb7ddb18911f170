// Where a lob to a receiver lands and how long it flies: beside the point where he stops, far
// enough to miss him and beyond him in the lob's own direction.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Writes the target (y = 0), the flight ticks and whether the pass is poor on every path; false
// when no lob with the chosen apex comes down at the target (the caller then times the ball
// itself).
bool PASS_findLobTarget(const MatchPlayer* passer, const MatchPlayer* receiver, float direction,
                        Vector3* outTarget, int* outTicks, bool* outPoor);

} // namespace AI
