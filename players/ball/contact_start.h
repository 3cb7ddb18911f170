// Meeting the ball with a contact animation: whether a candidate can reach the ball at its
// contact frame, and starting it (the touch planned at the contact frame, sub-state 2 or 4 of
// ball control). The choice among the bank's volleys and headers for a request is the contact
// choice; callers may also pass the record to try.
#pragma once

#include "platform/math_types.h"

namespace Animation {
struct ContactAttempt;
struct ContactRecord;
} // namespace Animation

namespace AI {

struct MatchPlayer;

// The heading the attempt's contact directions are relative to: the bearing of the ball for a
// standing animation, else his travel direction minus the animation's own travel.
float CONTACT_referenceHeading(const MatchPlayer* player, const Animation::ContactAttempt& attempt);
// The contact choice for ball control's pending request (the reach test lives with the choice).
bool CONTACT_choose(MatchPlayer* player, Animation::ContactAttempt* attempt);
// Steers the player's root over the frames so that it stands at root when the record's animation
// reaches its touch, counting the animation's own travel in.
void CONTACT_moveRootToTouch(MatchPlayer* player, const Animation::ContactRecord& record, float ref,
                             const Vector3& root, int frames);
// Starts the attempt's animation; false when an earlier planned touch of another player stands.
bool CONTACT_start(MatchPlayer* player, Animation::ContactAttempt* attempt);

} // namespace AI
