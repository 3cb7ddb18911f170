/*
 * Sorts a list of events by minute through SORT_run, using the ByMinute order and a record swap
 * that ignores null pointers and a record paired with itself.
 */
#include "career/situation_events.h"

#include "gamedb/sort_run.h"

namespace situation_events_detail {

struct ByMinute {
    // Positive when a comes first: minutes 10 and 30 give 1, equal minutes give 0.
    int sign(const SituationEvent& a, const SituationEvent& b) const {
        return (b.minute > a.minute) - (b.minute < a.minute);
    }
};

} // namespace situation_events_detail

void RECORDSORT_swap(SituationEvent* a, SituationEvent* b) {
    if (!a || !b || a == b) return;
    const int kind = a->kind, minute = a->minute;
    a->kind = b->kind;
    a->minute = b->minute;
    b->kind = kind;
    b->minute = minute;
    a->text.swap(b->text);
}

void SortSituationEvents(SituationEvent* first, SituationEvent* end) {
    if (!first || !end || end <= first) return;
    SORT_run(first, end, situation_events_detail::ByMinute{});
}
