// Casting a clip's actors that no name or role placed: a random free outfield player.
#pragma once

namespace PRES {

// The first pass: a free outfield slot (1..n-1) of the actor's own side, n being that side's
// player count, tried 15 times. False when none was found (the second pass decides).
bool SEQ_castFirstPass(bool taken[2][11], const int playerCount[2], int side, int* slot);
// The second pass: any free outfield slot 1..10, switching to the other side after 15 tries.
// False after 30 tries: the clip keeps only the actors before this one.
bool SEQ_castSecondPass(bool taken[2][11], int* side, int* slot);

} // namespace PRES
