#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "match/event_bus.h"

namespace event_bus_test {

struct Call {
    int handler;
    int id;
    const void* payload;
    unsigned char bytes[8];
};

std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
}

template <int N> void handler(int id, const void* payload) {
    Call call{N, id, payload, {}};
    if (payload) std::memcpy(call.bytes, payload, sizeof(call.bytes));
    calls().push_back(call);
}

class EventBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MatchEventBus::Clear();
        calls().clear();
    }
    void TearDown() override { MatchEventBus::Clear(); }
};

TEST_F(EventBusTest, HandlersRunInSubscriptionOrderAndAnEighthIsRefused) {
    MatchEventHandler handlers[] = {&handler<0>, &handler<1>, &handler<2>, &handler<3>,
                                    &handler<4>, &handler<5>, &handler<6>, &handler<7>};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(MatchEventBus::Subscribe(50, 0, handlers[i]), 1);
    EXPECT_EQ(MatchEventBus::Subscribe(50, 0, handlers[7]), 0);
    // A handler already in the row is not added twice; the larger size stays.
    EXPECT_EQ(MatchEventBus::Subscribe(50, 8, handlers[3]), 1);
    EXPECT_EQ(MatchEventBus::Subscribe(50, 4, handlers[3]), 1);
    EXPECT_EQ(MatchEventBus::HandlerCount(50), 7);
    EXPECT_EQ(MatchEventBus::PayloadSize(50), 8);

    const int32_t payload[2] = {11, 22};
    MatchEventBus::Fire(50, payload);
    ASSERT_EQ(calls().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(calls()[i].handler, i);
        EXPECT_EQ(calls()[i].id, 50);
        EXPECT_EQ(calls()[i].payload, payload); // the poster's own record
    }
}

TEST_F(EventBusTest, PayloadSizeIsCappedAndOnlyThatMuchIsCopied) {
    EXPECT_EQ(MatchEventBus::Subscribe(2, 150, &handler<0>), 1);
    EXPECT_EQ(MatchEventBus::PayloadSize(2), 100);
    // A 100-byte record: copying the asked-for 150 bytes would read past it (the sanitizer
    // build catches that).
    unsigned char record[100];
    std::memset(record, 7, sizeof(record));
    MatchEventBus::Fire(2, record);
    ASSERT_EQ(calls().size(), 1u);
}

// A post without a payload never hands an earlier post's data to handlers that registered a size;
// an id without a size gets null.
TEST_F(EventBusTest, PayloadLessPostsHandZerosNotStaleData) {
    MatchEventBus::Subscribe(3, 8, &handler<0>);
    MatchEventBus::Subscribe(4, 8, &handler<1>);
    MatchEventBus::Subscribe(5, 0, &handler<2>);
    const unsigned char secret[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MatchEventBus::Fire(3, secret);
    MatchEventBus::Fire(4);
    MatchEventBus::Fire(5);
    ASSERT_EQ(calls().size(), 3u);
    ASSERT_NE(calls()[1].payload, nullptr);
    const unsigned char zeros[8] = {};
    EXPECT_EQ(0, std::memcmp(calls()[1].bytes, zeros, 8));
    EXPECT_EQ(calls()[2].payload, nullptr);
}

TEST_F(EventBusTest, IdsOutsideTheTableAreRefusedAndReachNobody) {
    for (int id : {-1, 201, 100000}) {
        EXPECT_EQ(MatchEventBus::Subscribe(id, 4, &handler<0>), 0) << id;
        MatchEventBus::Fire(id, nullptr);
        MatchEventBus::Fire(id, &id);
    }
    EXPECT_EQ(MatchEventBus::Subscribe(200, 4, &handler<0>), 1);
    EXPECT_EQ(MatchEventBus::Subscribe(0, 4, nullptr), 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(EventBusTest, ClearEmptiesEveryRowAndSubscribingStartsAgain) {
    MatchEventBus::Subscribe(30, 8, &handler<0>);
    MatchEventBus::Subscribe(30, 8, &handler<1>);
    MatchEventBus::Clear();
    MatchEventBus::Fire(30, nullptr);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(MatchEventBus::PayloadSize(30), 0);
    EXPECT_EQ(MatchEventBus::Subscribe(30, 0, &handler<1>), 1);
    EXPECT_EQ(MatchEventBus::HandlerCount(30), 1);
    MatchEventBus::Fire(30, nullptr);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].handler, 1);
}

TEST_F(EventBusTest, CommentaryCueAndValueEventCarryTheirPayloads) {
    struct Seen {
        CommentaryCuePayload cue;
        int32_t value;
    };
    static Seen seen;
    MatchEventBus::Subscribe(180, 12, [](int, const void* p) { std::memcpy(&seen.cue, p, 12); });
    MatchEventBus::Subscribe(186, 4, [](int, const void* p) { std::memcpy(&seen.value, p, 4); });
    MatchEventBus::FireCommentaryCue(22, 7, -3);
    MatchEventBus::FireEvent186(41);
    EXPECT_EQ(seen.cue.cueId, 22);
    EXPECT_EQ(seen.cue.object, 7);
    EXPECT_EQ(seen.cue.value, -3);
    EXPECT_EQ(seen.value, 41);
}

} // namespace event_bus_test

namespace event_bus_test {

// A post shorter than the size its id's handlers registered (a player handle to an id that
// another listener registered at the full event record) hands them the post padded with zeros,
// never what lies beyond the poster's record; the sanitizer catches a read past it.
TEST_F(EventBusTest, AShortPostIsPaddedToTheRegisteredSize) {
    static unsigned char seen[68];
    MatchEventBus::Subscribe(97, 68, [](int, const void* payload) {
        std::memcpy(seen, payload, sizeof seen);
    });
    std::memset(seen, 0xAB, sizeof seen);
    const int32_t handle = 13;
    MatchEventBus::Fire(97, &handle, int(sizeof handle));
    int32_t first = 0;
    std::memcpy(&first, seen, sizeof first);
    EXPECT_EQ(first, 13);
    for (size_t i = sizeof handle; i < sizeof seen; ++i)
        ASSERT_EQ(seen[i], 0) << i;

    struct Short {
        int32_t a, b;
    } record{7, 8};
    std::memset(seen, 0xAB, sizeof seen);
    MatchEventBus::Fire(97, &record); // a record posts with its own size
    std::memcpy(&first, seen + 4, sizeof first);
    EXPECT_EQ(first, 8);
    EXPECT_EQ(seen[8], 0);
}

} // namespace event_bus_test
