// First-touch placement: where a trap or a touch in stride sends the ball. A direction close to
// the one the player wants that leads away from nearby opponents, and a distance at which he,
// running on at his own pace, collects the ball again at a sensible ball speed; each possible
// point rated as a through pass seen from the player himself.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct PassTargetCandidate;

struct FirstTouchChoice {
    float direction; // turns
    float distance;  // from the ball's present position to where he collects it
    float ticks;     // from now until he gets there
    float rating;    // 0..7.5
};

FirstTouchChoice TOUCH_chooseFirstTouch(const MatchPlayer* player, float wantedDirection,
                                        float defaultDirection, float delayTicks,
                                        const Vector3& meetPoint, float startSpeed, bool longTouch);
// base + o for o in [lo, hi] (steps of 1/360 turn) best avoiding the opponents near origin, with a
// slight preference for `preferred`; 0 (and clearance 0) when none scores. Not wrapped.
float TOUCH_findClearDirection(const MatchPlayer* player, const Vector3& origin, float base,
                               float lo, float hi, float preferred, float* outClearance);
void TOUCH_evaluatePoint(const MatchPlayer* player, const Vector3& ballPosition,
                         PassTargetCandidate* candidate);
float TOUCH_rateForwardPush(float angle, float distance);

} // namespace AI
