// The injury a career or story match leaves a player with: a type and a number of days out drawn
// for its severity, unless the situation being played has fixed that player's injury in advance.
#pragma once

struct InjuryRecord {
    // 0 minor, 1 moderate, 2 severe; any other value counts as severe.
    int severity = 0;
    // Minor 0-7, moderate 18-25, severe 38-41.
    int injuryType = 0;
    // At least 7.
    int daysOut = 0;

    InjuryRecord(int severity, int playerId);
};

// The first of the situation's scripted injuries ("SITUATION/NUM_FUTURE_INJURIES" entries) that
// names the player; false when none does.
bool SITUATION_findFutureInjury(int playerId, int* entry);
