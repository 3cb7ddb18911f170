// The ball-contact animations the player states try against the ball's path (volleys, headers,
// touch passes and the two-player contests), summarised once at match start-up.
#pragma once
#include "anim/bank/contact_record.h"

namespace AI {

// Sets indexed by the direction class of the ball or the opponent: 0 front, 1 behind, 2 left,
// 3 right.
constexpr int CONTACT_DIRECTIONS = 4;
constexpr int CONTACT_SINGLES = 39;
constexpr int CONTACT_TABLE_ENTRIES = 8 * CONTACT_DIRECTIONS + CONTACT_SINGLES;

struct ContactAnimationTable {
    Animation::ContactRecord twoPlayerHeader[CONTACT_DIRECTIONS];
    Animation::ContactRecord headerFall[CONTACT_DIRECTIONS];
    Animation::ContactRecord headerLost[CONTACT_DIRECTIONS];
    Animation::ContactRecord headerLostStumble[CONTACT_DIRECTIONS];
    Animation::ContactRecord headerLostFall[CONTACT_DIRECTIONS];
    Animation::ContactRecord trapLost[CONTACT_DIRECTIONS];
    Animation::ContactRecord trapLostStumble[CONTACT_DIRECTIONS];
    Animation::ContactRecord trapLostFall[CONTACT_DIRECTIONS];
    // In the order of CONTACT_singleName.
    Animation::ContactRecord singles[CONTACT_SINGLES];
};

// Fills every entry from the main bank (a name the bank lacks leaves its entry at the defaults).
void LoadContactAnimations();
// Empties every entry: the records point into the bank they were loaded from, which goes with the
// players' animation controllers.
void ClearContactAnimations();
const ContactAnimationTable& CONTACT_table();
// The name of single record i, and the index of a name (-1 when it is none of them).
const char* CONTACT_singleName(int i);
int CONTACT_singleIndex(const char* name);
// The single record of that name; null when it is none of them.
const Animation::ContactRecord* CONTACT_single(const char* name);

} // namespace AI
