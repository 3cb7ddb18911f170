// Blocks: a defender in front of a player about to kick throws himself into the ball's path
// with the block clip (lookup column 17) whose contact point lies nearest the kick's line.
#pragma once

namespace AI {

struct MatchPlayer;

// The block clips, made at match start and freed at its end.
void TACKLE_createBlockSet();
void TACKLE_destroyBlockSet();
// Whether the player started a block. allowFlagged admits the clips kept for when they are asked
// for; fixedKick takes the kick as 8 ticks away along the kicker's way to the ball; ignoreHeight
// skips the height test.
bool TACKLE_tryBlock(MatchPlayer* player, bool allowFlagged, bool fixedKick, bool ignoreHeight);
// 4, 3, 2 or 1 ticks by his marking class (poor to excellent).
int TACKLE_blockReactionTicks(const MatchPlayer* player);
// In state 6 playing a block clip.
bool TACKLE_isBlocking(const MatchPlayer* player);
// False when a team-mate (other than the first of the on-pitch list) is blocking.
bool TACKLE_noTeammateBlocking(const MatchPlayer* player);

} // namespace AI
