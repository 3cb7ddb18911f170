// The pre-match list of a situation's events, ordered by minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "career/situation_events.h"

namespace situation_events_test {

std::vector<SituationEvent> events(const std::vector<int>& minutes) {
    std::vector<SituationEvent> out(minutes.size());
    for (size_t i = 0; i < minutes.size(); ++i) {
        out[i].minute = minutes[i];
        out[i].kind = int(i % 3) + 1;
        out[i].text = std::to_string(i).c_str();
    }
    return out;
}

// Every length across the switch from selection to partition, with repeated minutes: each list
// comes out in minute order with every record whole (its kind and text travel with its minute).
TEST(SituationEvents, ListsOfAnyLengthComeOutInMinuteOrderWithRecordsWhole) {
    std::mt19937 random(124);
    for (int n = 0; n <= 40; ++n) {
        std::vector<int> minutes(static_cast<size_t>(n), 0);
        for (int& m : minutes)
            m = int(random() % 12);
        std::vector<SituationEvent> list = events(minutes);
        SortSituationEvents(list.data(), list.data() + list.size());
        std::vector<int> seen(static_cast<size_t>(n), 0);
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) {
                ASSERT_LE(list[i - 1].minute, list[i].minute) << "n " << n << " at " << i;
            }
            const int original = std::stoi(list[i].text.c_str());
            ASSERT_EQ(list[i].minute, minutes[size_t(original)]) << "n " << n;
            ASSERT_EQ(list[i].kind, original % 3 + 1) << "n " << n;
            ++seen[size_t(original)];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n) << "n " << n;
    }
}

TEST(SituationEvents, ShortRunsTakeTheEarliestOfEqualMinutesFirst) {
    std::vector<SituationEvent> list = events({50, 30, 30, 10, 30});
    SortSituationEvents(list.data(), list.data() + list.size());
    std::string order;
    for (const SituationEvent& e : list)
        order += e.text.c_str();
    EXPECT_EQ(order, "31240");
}

} // namespace situation_events_test
