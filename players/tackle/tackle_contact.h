// Meetings of two bodies in a challenge: each player's balance, whether the challenge is a foul,
// and state 34, in which the loser of a meeting (or a player getting out of the way of one)
// sidesteps, stumbles or falls, waits and turns back to the ball.
#pragma once
#include <cstdint>

#include "players/tackle/tackle_records.h"

namespace AI {

struct MatchPlayer;

// The player's balance result 0-3 in a meeting with the other.
int TACKLE_rollBalance(const MatchPlayer* player, const MatchPlayer* other);
// Fills the record; with noFoul set it never says foul.
void TACKLE_fillContact(TackleContact* record, MatchPlayer* challenger, MatchPlayer* target,
                        int contactBone, bool noFoul);
// The challenger's tackling class and the angle decide; a chance of 0 never fouls and 100
// always does.
bool TACKLE_rollFoul(const MatchPlayer* challenger, bool fromBehind);
// Into state 34 with the mode (0 avoid, 1 react to a contact) and record (may be null); nothing
// when he is in it already or holds the ball for a restart not yet taken.
void TACKLE_startReaction(MatchPlayer* player, MatchPlayer* opponent, int mode,
                          const TackleContact* record);
void TACKLE_beginReaction(MatchPlayer* player);
const Animation::Sequence* TACKLE_chooseStumbleAnimation(MatchPlayer* player);
const Animation::Sequence* TACKLE_findReactionAnimation(uint32_t flags, int column,
                                                        const MatchPlayer* player,
                                                        const MatchPlayer* opponent);
bool TACKLE_isAvoidPathClear(const Animation::Sequence* candidate, const MatchPlayer* player,
                             const MatchPlayer* opponent);
// The row-34 handler.
int TACKLE_updateReaction(MatchPlayer* player);
void TACKLE_checkAvoidContact(MatchPlayer* player);

} // namespace AI
