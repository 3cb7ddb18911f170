/*
 * Picks a random free outfield slot by starting at a random one and stepping round, and marks it
 * in `taken`, so neither pass picks that slot again.
 */
#include "pres/sequence/casting.h"

#include "system/game_random.h"

namespace PRES {

bool SEQ_castFirstPass(bool taken[2][11], const int playerCount[2], int side, int* slot) {
    const int n = playerCount[side] > 11 ? 11 : playerCount[side];
    // A side with no outfield player (a goalkeeper alone, or nobody) has nothing to choose from.
    if (n < 2) return false;
    int s = 1 + static_cast<int>(GAMERAND_next() % static_cast<uint32_t>(n - 1));
    for (int tries = 0; tries < 15; ++tries) {
        if (!taken[side][s]) {
            taken[side][s] = true;
            *slot = s;
            return true;
        }
        s = (s + 1) % n;
        if (s == 0) s = 1;
    }
    return false;
}

bool SEQ_castSecondPass(bool taken[2][11], int* side, int* slot) {
    int s = 1 + static_cast<int>(GAMERAND_next() % 10u);
    for (int tries = 1; taken[*side][s]; ++tries) {
        if (tries == 30) return false;
        // A side has 10 outfield slots, so 15 tries have covered them all before the switch;
        // `side` tells the caller which side the slot belongs to.
        if (tries == 15) *side = 1 - *side;
        s = (s + 1) % 11;
        if (s == 0) s = 1;
    }
    taken[*side][s] = true;
    *slot = s;
    return true;
}

} // namespace PRES
