// The events of a story match that starts part-way (cards and goals already given), listed per
// side for the pre-match screen in the order of their minutes.
#pragma once
#include "system/string.h"

enum SituationEventKind : int {
    SITUATION_EVENT_END = 0, // also a card of another colour; ends a list
    SITUATION_EVENT_YELLOW = 1,
    SITUATION_EVENT_RED = 2,
    SITUATION_EVENT_GOAL = 3,
};

struct SituationEvent {
    int kind = SITUATION_EVENT_END;
    SYSTEM::STRING text;
    int minute = 0;
};

// Exchanges two records whole.
void RECORDSORT_swap(SituationEvent* a, SituationEvent* b);
// The game's sort exchanges records through this.
inline void swap(SituationEvent& a, SituationEvent& b) {
    RECORDSORT_swap(&a, &b);
}
// Orders [first, end) by minute, earliest first, by the game's quick sort (not stable).
void SortSituationEvents(SituationEvent* first, SituationEvent* end);
