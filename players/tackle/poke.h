// State 33, the poke tackle: a lunge that stabs the ball away from its carrier (or from a loose
// dribble) at the moment it comes within reach. The lunge is planned against the ball's predicted
// path: among the poke groups of the bank (contact timing groups of lookup column 16 with flag 8)
// the one whose starting run matches the defender's and whose foot meets the ball is chosen, with
// the tick of the contact and the spot from which the lunge must start. The plan doubles as a
// query for the team AI: could this player poke the ball from the carrier?
#pragma once

#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Controller;
class Sequence;
class SequenceInstanceRef;
struct ChooseArgs;
} // namespace Animation

namespace AI {

struct MatchPlayer;

constexpr int TACKLE_POKE_STATE = 33;
// The planning horizon when the whole window is searched.
constexpr int TACKLE_POKE_HORIZON = 100;

// False in state 33; otherwise plans a poke (the whole horizon with fullWindow, else up to the
// ball's next touch) and, when asked, writes the planned contact tick. Whether a poke exists.
bool PLAYER_tryAvoidTackle(MatchPlayer* player, int* outContactTick, bool fullWindow);
// The planning. A second request in the same tick returns the stored answer.
bool TACKLE_planPoke(MatchPlayer* player, bool fullWindow);
// Ticks until the ball's next touch (the dribbler's next touch, or the next planned contact of a
// loose ball); the whole horizon when neither is known.
int TACKLE_ticksToNextTouch();
// Starts a poke tackle when allowed and possible; whether it started.
bool TACKLE_startPoke(MatchPlayer* player);
// The row-33 handler.
int TACKLE_updatePoke(MatchPlayer* player);
// The meeting with the victim during the lunge; false when the poker himself was knocked off
// balance (he then reacts in state 34).
bool TACKLE_checkPokeContact(MatchPlayer* player);
// The ball is poked: its owner loses it, it is kicked on, the victim gets out of the way.
void TACKLE_winPokedBall(MatchPlayer* player);
void TACKLE_pokeBall(MatchPlayer* player);
// The chance (percent) that a poke is spoiled so that it misses; 0 or less never spoils.
int TACKLE_pokeMissChance(const MatchPlayer* player);
// Rolls that chance; a spoiled poke lands three frames early or turned 30 degrees off.
void TACKLE_maybeSpoilPoke(MatchPlayer* player);
// The lunge's end (its clip's follow-on chooser; user: his pitch slot): in state 33 he leaves at
// his next tick, turning back to the ball with a transition clip or running on in his move group;
// in any other state the ending clip's own follow-on plays.
Animation::SequenceInstanceRef TACKLE_onPokeClipEnd(Animation::Controller* controller,
                                                    const Animation::SequenceInstanceRef& current,
                                                    Animation::ChooseArgs* args, int32_t user);
// Where the poke group's foot is at the frame: distance from the root, heading relative to the
// facing, height. False when the group gives no reach there.
bool TACKLE_pokeReach(const Animation::Sequence* group, int frame, float* distance, float* heading,
                      float* height);

} // namespace AI
