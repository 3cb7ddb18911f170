// Meeting the ball with a contact animation: whether a candidate can reach the ball at its
// contact frame, and starting it (the touch planned at the contact frame, sub-state 2 or 4 of
// ball control). The choice among the bank's volleys and headers for a request is the contact
// choice; until it is built it finds nothing, and callers pass the record to try.
#pragma once

namespace Animation {
struct ContactAttempt;
}

namespace AI {

struct MatchPlayer;

struct ContactReach {
    float ballHeight;
    float turn;
    float speedChange;
};

// The heading the attempt's contact directions are relative to: the bearing of the ball for a
// standing animation, else his travel direction minus the animation's own travel.
float CONTACT_referenceHeading(const MatchPlayer* player, const Animation::ContactAttempt& attempt);
bool CONTACT_reachTest(const MatchPlayer* player, const Animation::ContactAttempt& attempt,
                       bool ignoreHeight, ContactReach* out, int extraTicks);
bool CONTACT_reachWithVariant(const MatchPlayer* player, Animation::ContactAttempt* attempt);
bool CONTACT_choose(MatchPlayer* player, Animation::ContactAttempt* attempt);
// Starts the attempt's animation; false when an earlier planned touch of another player stands.
bool CONTACT_start(MatchPlayer* player, Animation::ContactAttempt* attempt);

} // namespace AI
