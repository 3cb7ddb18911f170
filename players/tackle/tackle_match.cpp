/*
 * Builds the match-long data of the challenge states, records first, and at the end releases the
 * block set before the jostling, reversing their set-up order.
 */
#include "players/tackle/tackle_match.h"

#include "players/tackle/block.h"
#include "players/tackle/jostle.h"
#include "players/tackle/paired_challenge.h"
#include "players/tackle/tackle_records.h"

namespace AI {

void TACKLE_initForMatch() {
    TACKLE_resetRecords();
    TACKLE_initJostling();
    TACKLE_initPairedChallenges();
    TACKLE_createBlockSet();
}

void TACKLE_shutdownForMatch() {
    TACKLE_destroyBlockSet();
    TACKLE_shutdownJostling();
}

} // namespace AI
